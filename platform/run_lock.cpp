#include "platform/run_lock.h"
#include "reasons/reasons.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace qm::platform {
namespace {

// Whether the descriptor is still the file at `path`: a holder removes the file as it lets
// go, and a lock won on a file already removed guards nothing.
bool IsFileAt(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

pid_t ReadHolder(int fd)
{
    // The holder writes its number right after it won the lock; a reader that came in
    // between waits a moment rather than name nobody.
    for (int attempt = 0; attempt < 5; ++attempt) {
        char buffer[32];
        const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
        pid_t pid = 0;
        if (n > 0) {
            std::from_chars(buffer, buffer + n, pid);
        }
        if (pid > 0) {
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

bool WriteHolder(int fd)
{
    const std::string pid = std::to_string(getpid()) + "\n";
    return ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

std::string Reason(const std::filesystem::path& path, int error)
{
    return path.string() + ": " + reasons::ErrnoReason(error);
}

}  // namespace

RunLock::Result RunLock::Acquire(const std::filesystem::path& outputRoot)
{
    const std::filesystem::path path = outputRoot / FileName;
    // Bounded: each retry means another run released the tree in between.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            return Unavailable{Reason(path, errno)};
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                const pid_t holder = ReadHolder(fd);
                close(fd);
                return HeldBy{holder};
            }
            close(fd);
            return Unavailable{Reason(path, error)};
        }
        if (!IsFileAt(fd, path)) {
            close(fd);
            continue;
        }
        if (!WriteHolder(fd)) {
            const int error = errno;
            close(fd);
            return Unavailable{Reason(path, error)};
        }
        return RunLock(fd, path);
    }
    return Unavailable{Reason(path, EAGAIN)};
}

RunLock::RunLock(int fd, std::filesystem::path path)
    : fd_(fd)
    , path_(std::move(path))
{
}

RunLock::RunLock(RunLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , path_(std::move(other.path_))
{
}

RunLock& RunLock::operator=(RunLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

RunLock::~RunLock()
{
    Release();
}

void RunLock::Release()
{
    if (fd_ < 0) {
        return;
    }
    // Removed while still held, so no other run can have locked this file meanwhile; a
    // file someone else put at the path since is theirs and stays.
    if (IsFileAt(fd_, path_)) {
        unlink(path_.c_str());
    }
    close(fd_);
    fd_ = -1;
}

}  // namespace qm::platform
