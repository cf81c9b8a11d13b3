#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "text/types.h"

namespace qm::platform {

using text::Bytes;
using text::Text;

// Outcome of a file-system call; the run's failure list reads it.
struct IoResult {
    bool ok = true;
    std::string reason;  // errno text when not ok
    explicit operator bool() const { return ok; }
};

// The program writes paths as "\\"-separated GBK texts. On disk they are UTF-8 with "/",
// split only at character boundaries (a GBK trail byte may equal "\\"). A component
// longer than the file system allows is shortened on a character boundary, keeping its
// extension. The run directory's own text maps back to its exact bytes on disk.
std::string ToLinuxPath(const Text& path);
// A path already on disk needs no conversion; this keeps one from being taken for a text.
std::string ToLinuxPath(const std::filesystem::path&) = delete;

// One path component on disk from a GBK name that holds no separator (SafeName has seen
// to that): UTF-8, shortened like ToLinuxPath's components.
std::string PathComponent(const Text& name);

// The routines below take paths as they are on disk. A GBK text is no such path: the
// deleted overloads keep one from slipping in through std::string's conversion.
// Below the run's output tree (contained_path.h) they follow no link: a link where a
// folder belongs fails the call with that reason, and a link at a file's own name is
// replaced by a write and not read through.

// Where a downloaded file came from, kept with the file so that a later run can ask the
// server whether it changed: the file's time is the server's, and the origin (an opaque
// text of the caller's) sits in an extended attribute of the file's own inode, so that
// any other write to the path (which replaces the inode) drops it.
struct FileStamp {
    std::optional<std::time_t> modified;  // becomes the file's modification time
    std::string origin;
};

// Creates or replaces the whole file. The bytes go to a temporary file in the same
// folder, which then replaces the target at once: an interrupted write never leaves a
// truncated file in place of a good one. Empty bytes give an empty file. A stamp is
// applied to the temporary file first; a file system without extended attributes
// simply keeps no origin.
IoResult WriteWholeFile(const std::filesystem::path& path, const Bytes& bytes, const FileStamp* stamp = nullptr);
// Puts a stamp on an open file (its time, its origin). Best effort: without them, a later
// run simply asks for the whole file.
void ApplyStamp(int fd, const FileStamp& stamp);
IoResult WriteWholeFile(const std::string&, const Bytes&, const FileStamp* = nullptr) = delete;

// The stamp of an existing file written with one; nothing for a file without an origin.
std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path);
std::optional<FileStamp> ReadFileStamp(const std::string&) = delete;

// The whole content of a file; nothing when it cannot be read.
std::optional<Bytes> ReadWholeFile(const std::filesystem::path& path);
std::optional<Bytes> ReadWholeFile(const std::string&) = delete;

// Creates one folder; an existing folder is no error, and the temporary files that
// processes no longer running left in it are removed. A trailing separator is allowed.
IoResult CreateFolder(const std::filesystem::path& path);
IoResult CreateFolder(const std::string&) = delete;

// Removes a folder if it is empty; a folder that is not is left as it is.
IoResult RemoveEmptyFolder(const std::filesystem::path& path);

}  // namespace qm::platform
