#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <variant>

namespace qm::platform {

// One run per output tree: a run holds an exclusive flock on `<output root>/.quillmere.lock`
// for its whole length, with its process number written inside so that a second run can
// say who holds the tree. The lock dies with the process, so a killed run never leaves
// the tree locked; a clean release also removes the file.
class RunLock {
public:
    static constexpr const char* FileName = ".quillmere.lock";

    // Another process holds the tree; pid is 0 when it had not yet written its number.
    struct HeldBy {
        pid_t pid = 0;
    };
    // The lock file could not be made or locked (a read-only or missing folder): why.
    struct Unavailable {
        std::string reason;
    };
    using Result = std::variant<RunLock, HeldBy, Unavailable>;

    // Takes the lock of the tree at `outputRoot` (which must exist) without waiting.
    static Result Acquire(const std::filesystem::path& outputRoot);

    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

    const std::filesystem::path& Path() const { return path_; }

private:
    RunLock(int fd, std::filesystem::path path);
    void Release();

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace qm::platform
