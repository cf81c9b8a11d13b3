#pragma once

#include <string>

namespace qm::test {

// A chain of `depth` folders below `base`, each named `step`, with a file at its bottom.
// Made and removed through descriptors: its paths may be longer than any system call takes.
void MakeFolderChain(const std::string& base, int depth, const std::string& step, const std::string& leaf,
                     const std::string& content);
// Removes a folder with everything in it, however deep (TempDir's removal stops at PATH_MAX).
void RemoveDeepTree(const std::string& folder);

}  // namespace qm::test
