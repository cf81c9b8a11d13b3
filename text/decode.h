#pragma once

#include "text/types.h"

namespace qm::text {

// Undoes URL encoding: "%" with up to two hex digits (read the way C's "%x" reads
// them) and "+" for a space. With utf8 the decoded bytes are read as UTF-8 and
// converted to GBK. The result ends at the first zero byte, so "%00" ends it.
Text UrlDecode(const Text& text, bool utf8);

// Every backslash becomes "%", then "%uXXXX" and "%XX" are decoded exactly as
// JavaScript's unescape() does; any other "%" stays as it is.
Text DecodeUnicodeEscapes(const Text& text);

}  // namespace qm::text
