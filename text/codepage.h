#pragma once

#include <string_view>

#include "text/types.h"

namespace qm::text {

inline constexpr int CodePageGbk = 936;
inline constexpr int CodePageUtf8 = 65001;
// The program always works in GBK, so the system's "ANSI" code page is GBK here.
inline constexpr int CodePageAnsi = CodePageGbk;

// Bytes in a code page to little-endian UTF-16 units, with a terminating zero unit.
// Only the bytes before the first zero byte take part; empty input or an unknown code
// page gives empty bytes. Malformed input becomes U+FFFD, never an error.
Bytes ToWide(const Bytes& bytes, int codePage);
Bytes ToWide(std::string_view bytes, int codePage);

// UTF-16 units (up to the first zero unit) to bytes in a code page, without terminator.
// A character the code page lacks becomes "?".
Bytes WideToBytes(const Bytes& utf16, int codePage);
Text WideToText(const Bytes& utf16, int codePage, bool useCodePage);
Text WideToAnsi(const Bytes& utf16);
Text Utf8ToAnsi(const Bytes& utf8);
Text Utf8ToAnsi(std::string_view utf8);

// The edges of the program: screen, file system and our own UTF-8 source literals.
std::string GbkToUtf8(std::string_view gbk);
Text Gbk(std::string_view utf8Literal);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view bytes);
// A text from outside whose encoding is not known (a server's status phrase), as UTF-8:
// kept when it already is, read as GBK otherwise.
std::string AsUtf8(std::string_view bytes);

}  // namespace qm::text
