#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/types.h"

namespace qm::json {

// Documents hold Unicode (UTF-8); the program's texts are GBK. These cross the border,
// cutting a text at its first zero byte as every text ends there.
std::string FromGbk(std::string_view gbk);
text::Text ToGbk(std::string_view utf8);

// The code point of the well-formed UTF-8 sequence at s[i]; returns its length.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp);

// Backslashes stored through the text form of the edits are held as U+2400 so that the
// JSON output carries them unescaped; every read turns them back.
inline constexpr std::string_view StoredBackslash = "\xE2\x90\x80";
std::string StoreBackslashes(std::string_view utf8);
void RestoreBackslashes(std::string& utf8);

}  // namespace qm::json
