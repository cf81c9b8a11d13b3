/*
 * Turns the raw arguments into views, tells main() whether a command or a missing display is at
 * hand, and runs the command that was named. RunHeadless parses once into a Command variant, hands
 * the alternative it holds to the matching function and collects a single status. Whichever branch
 * ran, stdout is flushed before the status is returned or the process ends by a signal.
 */
#include "app/headless/headless.h"

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "app/headless/command_line.h"
#include "app/headless/download_command.h"
#include "app/headless/exit_status.h"
#include "app/headless/list_command.h"
#include "app/headless/messages.h"
#include "app/headless/safe_text.h"
#include "app/headless/stop_signals.h"

namespace qm::headless {
namespace {

// Leaves out argv[0]. The views point into argv and copy no text, so they last only as long as
// argv does.
std::vector<std::string_view> Arguments(int argc, char** argv)
{
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

// An empty value counts as unset: DISPLAY= is the same as no DISPLAY.
bool Unset(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
}

}  // namespace

bool IsHeadless(int argc, char** argv)
{
    return IsHeadless(Arguments(argc, argv));
}

bool MissingDisplay(int argc, char** argv)
{
    for (const std::string_view argument : Arguments(argc, argv)) {
        if (argument == "-platform" || argument.starts_with("-platform=")) {
            return false;
        }
    }
    // QT_QPA_PLATFORM is tested for presence alone, so even an empty value makes the answer false.
    return Unset("DISPLAY") && Unset("WAYLAND_DISPLAY") && std::getenv("QT_QPA_PLATFORM") == nullptr;
}

int RunHeadless(int argc, char** argv, const std::function<void()>& chooseRunDirectory,
                const ThumbnailMaker& makeThumbnails)
{
    const Command command = ParseCommandLine(Arguments(argc, argv));
    int status = ExitOk;
    if (std::holds_alternative<HelpCommand>(command)) {
        std::cout << HelpText();
    } else if (std::holds_alternative<VersionCommand>(command)) {
        std::cout << VersionText() << '\n';
    } else if (const auto* usage = std::get_if<UsageError>(&command)) {
        std::cerr << "quillmere：" << SafeForTerminal(usage->message) << '\n'
                  << (usage->showUsage ? HelpText() : std::string("用法见 quillmere --help\n"));
        status = ExitUsage;
    } else if (const auto* list = std::get_if<ListCommand>(&command)) {
        status = RunList(*list, std::cout, std::cerr);
    } else if (const auto* download = std::get_if<DownloadCommand>(&command)) {
        status = RunDownload(*download, chooseRunDirectory);
    } else if (const auto* thumbnails = std::get_if<ThumbnailsCommand>(&command)) {
        status = RunThumbnails(*thumbnails, chooseRunDirectory, makeThumbnails);
    }
    std::cout.flush();
    // The flush has to come first, since a signal's default action leaves buffered output
    // unwritten. A status of 130 ends the process by signal 2, while 0 to 5 are returned as they
    // are.
    if (status > ExitSignalBase) {
        EndBySignal(status - ExitSignalBase);
    }
    return status;
}

}  // namespace qm::headless
