#pragma once

#include "text/types.h"

namespace qm::text {

// Markers may write a double quote as this placeholder, so that a marker holding
// quotes can be written as a plain literal.
Text QuotePlaceholder();

// The text between the first left marker found from `start` (1-based byte position)
// and the next right marker after it; empty when either is missing. Matches begin only
// on character boundaries. An empty left marker matches at the start position, an
// empty right marker right after the left one (so the result is empty).
Text TextBetween(const Text& text, const Text& left, const Text& right, int start = 1, bool ignoreCase = false);

}  // namespace qm::text
