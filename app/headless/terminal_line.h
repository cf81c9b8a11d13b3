#pragma once

#include <ostream>
#include <string>

namespace qm::headless {

// One line of progress on a terminal, redrawn in place and cut to the terminal's width;
// whatever else is printed takes it away first (Clear). Not thread-safe: callers lock.
class TerminalLine {
public:
    explicit TerminalLine(std::ostream& out)
        : out_(out)
    {
    }

    // Draws `line` over the one shown, unless it is the same.
    void Draw(const std::string& line);
    // Takes the line away, if one is shown.
    void Clear();

private:
    std::ostream& out_;
    std::string shown_;  // empty when none
};

}  // namespace qm::headless
