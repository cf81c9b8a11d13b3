#pragma once

#include <string_view>

#include "text/types.h"

namespace qm::http {

// Cookies travel as text: pairs "name=value" joined by "; ", no attributes kept.

// When line is a "Set-Cookie" response header line (name and case exact), appends its
// cookie pair and "; " to returnedCookies; other lines change nothing.
void CollectCookieLine(std::string_view line, text::Text& returnedCookies);

// CollectCookieLine for every line of the raw response headers ("\r\n" line ends).
void CollectCookies(const text::Text& responseHeaders, text::Text& returnedCookies);

// After the last line: drops the final "; ", then, when mergeCookies is set and
// sendCookies is not empty, merges the cookies sent (old) with those collected (new).
void FinishCookies(text::Text& returnedCookies, const text::Text& sendCookies, bool mergeCookies);

// The part of a pair before its first "=" (the whole pair without one), spaces trimmed.
text::Text CookieName(std::string_view pair);

// The new pairs in their order, then the old pairs whose names the new text does not
// set. Pairs ending in "=deleted" are left out, and a pair repeated word for word is
// kept once.
text::Text MergeCookieTexts(const text::Text& oldText, const text::Text& newText);

}  // namespace qm::http
