#pragma once

#include <cstddef>
#include <string_view>

namespace qm::headless {

// Columns a UTF-8 text takes on a terminal: wide and fullwidth East Asian characters two,
// combining marks and control characters none, everything else one. A byte that does not
// start a valid sequence counts as one column.
std::size_t DisplayWidth(std::string_view utf8);

// The longest beginning of the text, in whole characters, that fits in `columns`.
std::string_view FitToWidth(std::string_view utf8, std::size_t columns);

}  // namespace qm::headless
