#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "text/types.h"

namespace qm::transfer {

// Where a file goes, as it is on disk (UTF-8 components).
using FilePath = std::filesystem::path;

// How one file the steps asked for ended.
enum class FileStatus {
    Written,  // a good answer's body is on disk
    Kept,     // the server said 304, or a text file was already there: the file stays
    Failed,   // nothing was written; the reason says why
    Missing,  // a numbered picture that does not exist: the expected end of a series
    Stopped,  // dropped because the run was asked to stop: nothing written, no failure
};

struct FileOutcome {
    FileStatus status = FileStatus::Failed;
    std::filesystem::path path;  // on disk (UTF-8); empty for a page or list fetch
    text::Text url;              // empty for a text file or folder the run made itself
    std::string reason;          // why it failed
    std::uint64_t bytes = 0;     // body bytes written
};

// Told of every file in the order the steps asked for them (Opened is called on the
// asking thread, in program order) and of how each ended (Settled, from any thread,
// in any order). A run's progress reporting rests on this pairing: a caption that
// follows a file in the steps must wait until that file has settled.
class FileObserver {
public:
    virtual ~FileObserver() = default;
    virtual std::uint64_t Opened() = 0;
    virtual void Settled(std::uint64_t ticket, FileOutcome outcome) = 0;
};

}  // namespace qm::transfer
