#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qm::platform {

// What the walk tells: every regular file, and every folder it could not read, by their
// paths relative to the root. `reason` is UTF-8.
struct TreeVisitor {
    std::function<void(const std::filesystem::path& relative)> file;
    std::function<void(const std::filesystem::path& relative, const std::string& reason)> unreadable;
};

// Walks every folder below `root`, as the program treats its own output tree: hidden entries
// (a run's unfinished bodies and early answers) are passed over, and links are never
// followed, as the downloads never follow them. The root and its parents may be links.
//
// Anyone who can write to the tree decides its shape, so the walk's cost does not grow with
// it: it holds the root and the current folder open and nothing else, goes back up through
// "..", and keeps the names on the current path and a few thousand of the subfolders next
// to walk, whatever the depth and width. A folder it cannot read is named to
// `unreadable` and passed over; the walk goes on. Returns an empty text, or why the root
// itself could not be read.
std::string ForEachFileBelow(const std::filesystem::path& root, const TreeVisitor& visitor);
// The same below a folder already open (for reading), so that what is walked and what is
// opened afterwards relative to that descriptor are the same folder.
std::string ForEachFileBelow(int rootFd, const TreeVisitor& visitor);

}  // namespace qm::platform
