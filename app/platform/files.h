#pragma once

#include <string>

#include "text/types.h"

namespace qm::platform {

using text::Bytes;
using text::Text;

// Outcome of a file-system call; callers that follow the original ignore it, the
// run's failure list reads it.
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

// Creates or replaces the whole file. The bytes go to a temporary file in the same
// folder, which then replaces the target at once: an interrupted write never leaves a
// truncated file in place of a good one. Empty bytes give an empty file.
IoResult WriteWholeFile(const Text& path, const Bytes& bytes);

// Creates one folder; an existing folder is no error, and the temporary files that
// processes no longer running left in it are removed. A trailing separator is allowed.
IoResult CreateFolder(const Text& path);

}  // namespace qm::platform
