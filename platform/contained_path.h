#pragma once

#include <fcntl.h>

#include <filesystem>
#include <string>

#include "platform/beneath.h"
#include "platform/files.h"

namespace qm::platform {

// The tree the program writes below its run directory. A hostile or careless setup may have
// made a folder inside it a link to somewhere else; below this root no link is followed, so
// nothing is written, read or removed outside the tree. The root itself, and what lies above
// it, may be a link: a user may keep the tree on another disk.
inline constexpr const char* ContainedRootName = "王者荣耀";

// RunDirectoryOnDisk() / ContainedRootName, read at each call: tests switch the run directory.
std::filesystem::path ContainedRoot();

// Whether the path lies strictly below ContainedRoot(), compared by components.
bool IsContained(const std::filesystem::path& path);

using FileDescriptor = UniqueFd;

// A regular file by its full path, opened for reading without blocking. Below the contained
// root it is opened by OpenRegularBelow from the root, so that no link on the way is
// followed; elsewhere only a link at its end is refused.
OpenedFile OpenRegularFile(const std::filesystem::path& path);

// The folder that holds a path's last component, open for the *at() calls, and that name.
// Below the contained root the folders were opened one by one from the root without
// following a link, and `noFollow` says to open the last component with O_NOFOLLOW too;
// elsewhere the folder is opened as the system finds it. A trailing separator is allowed.
struct OpenedParent {
    IoResult result;
    FileDescriptor folder;
    std::string name;
    bool noFollow = false;
    std::string shown;  // the name's path from the contained root, for reasons

    // O_NOFOLLOW when the last component must not be followed, else 0.
    int NoFollowFlag() const { return noFollow ? O_NOFOLLOW : 0; }
    // The failure of a call that wanted a folder at the name and failed with `error`; below
    // the contained root a link standing there is the reason.
    IoResult FailureOfName(int error) const;
};
OpenedParent OpenParentFolder(const std::filesystem::path& path);

}  // namespace qm::platform
