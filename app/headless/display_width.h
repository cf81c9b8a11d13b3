#pragma once

#include <cstddef>
#include <string_view>

namespace qm::headless {

// The well-formed UTF-8 sequence at `at`: its length, with its code point in `value`; 0 when
// there is none (a stray byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& value);

// Columns a UTF-8 text takes on a terminal: wide and fullwidth East Asian characters two,
// combining marks and control characters none, everything else one. A byte that does not
// start a well-formed sequence counts as one column.
std::size_t DisplayWidth(std::string_view utf8);

// The longest beginning of the text, in whole characters, that fits in `columns`.
std::string_view FitToWidth(std::string_view utf8, std::size_t columns);

}  // namespace qm::headless
