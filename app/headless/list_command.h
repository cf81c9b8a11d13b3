#pragma once

#include <ostream>

#include "app/headless/command_line.h"

namespace qm::headless {

// Loads one list and prints it on `out` in UTF-8: a table with the window's columns,
// aligned for a terminal, or one JSON object per element with the members as the site
// names them. Returns an ExitStatus; a list that could not be loaded is told on `err`.
int RunList(const ListCommand& command, std::ostream& out, std::ostream& err);

}  // namespace qm::headless
