#pragma once

#include <string>
#include <string_view>

namespace qm::headless {

// Text from outside (a file name, a server's reason, an argument) made safe to print on a
// terminal as part of one line: C0 and C1 controls, DEL and bytes that are not UTF-8 show
// as \xNN, and the controls that reorder or hide text (the bidirectional marks, embeddings,
// overrides and isolates) as \u{NNNN}. Every other character, Chinese included, stays as it
// is, whatever the locale.
std::string SafeForTerminal(std::string_view text);

}  // namespace qm::headless
