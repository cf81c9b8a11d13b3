#include "app/headless/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "app/headless/display_width.h"

namespace qm::headless {
namespace {

std::size_t TerminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace

void TerminalLine::Draw(const std::string& line)
{
    if (line == shown_) {
        return;
    }
    // One column spare: a line that fills the terminal exactly wraps on some terminals.
    out_ << '\r' << FitToWidth(line, TerminalColumns() - 1) << "\x1b[K" << std::flush;
    shown_ = line;
}

void TerminalLine::Clear()
{
    if (!shown_.empty()) {
        out_ << "\r\x1b[K" << std::flush;
        shown_.clear();
    }
}

}  // namespace qm::headless
