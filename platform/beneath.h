#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qm::platform {

// Owns one file descriptor; closes it when dropped.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : fd_(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : fd_(other.Release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int Get() const { return fd_; }
    int Release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A descriptor with what fstat said of it, or why there is none (UTF-8, empty on success).
struct OpenedFile {
    UniqueFd fd;
    struct stat info {};
    std::string problem;
};

// A folder by its path, for the *at() calls and for reading its entries. The folder and its
// parents may be links (a user may put the tree on another disk that way); only what lies
// below it is held to the rules of OpenRegularBelow.
OpenedFile OpenFolder(const std::filesystem::path& folder);

// `relative` below the folder held by `folderFd`, opened for reading. A tree that others can
// write to may hold a link, a FIFO or a device where a picture was: no link is followed in
// any component, nothing outside the folder is reached ('..', an absolute path), and the open
// never blocks. Anything but a regular file is closed and `problem` says what it was.
OpenedFile OpenRegularBelow(int folderFd, const std::filesystem::path& relative);
// Tests: open one component at a time, as on a kernel without openat2.
void UseComponentOpensForTests(bool on);

// Up to `count` bytes at `offset` of the file on `fd` into `into`, through pread (the file's
// own offset neither used nor moved): fewer only where the file ends or a read fails.
std::size_t ReadAt(int fd, void* into, std::size_t count, std::uint64_t offset);

// The whole file on `fd`, read from its start whatever its offset, at most `cap` bytes: a
// longer file gives a problem and no bytes.
struct WholeFile {
    std::string bytes;
    std::string problem;
};
WholeFile ReadWhole(int fd, std::uint64_t cap);

}  // namespace qm::platform
