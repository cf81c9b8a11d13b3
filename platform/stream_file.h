#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/contained_path.h"
#include "platform/files.h"

namespace qm::platform {

// A file written piece by piece as its bytes arrive. The bytes go to a temporary file in
// the target's folder, named as WriteWholeFile names its own (".qmtmp-<pid>-<n>"), so that
// what a killed run leaves is cleared the same way; only Place puts it under the target's
// name, at once. Dropped unplaced, it removes the temporary. Below the run's tree no link
// is followed, as for WriteWholeFile.
class StreamFile {
public:
    StreamFile() = default;
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;
    ~StreamFile();

    // Creates the temporary beside `target`, or in the folder `aside` when one is given
    // (a folder on the same file system that Place renames out of).
    IoResult Open(const std::filesystem::path& target, const std::filesystem::path& aside = {});
    IoResult Write(const void* data, std::size_t size);
    // Applies the stamp, closes the temporary and renames it onto the target; on failure
    // the temporary is gone and the target as it was.
    IoResult Place(const FileStamp* stamp);
    // Removes the temporary; nothing happens to the target.
    void Discard();

    bool IsOpen() const { return static_cast<bool>(file_); }

private:
    FileDescriptor folder_;  // holds the temporary
    FileDescriptor file_;
    std::string temporary_;
    std::string name_;
    std::filesystem::path target_;  // when the temporary is aside: opened again at Place
};

}  // namespace qm::platform
