#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace qm::app {

// Owns one descriptor; closes it when dropped.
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

struct OpenedFile {
    UniqueFd fd;
    struct stat info {};
    std::string problem;  // why there is no descriptor (UTF-8); empty on success
};

// A folder by its path; it and its parents may be links.
OpenedFile OpenFolder(const std::filesystem::path& folder);
// A regular file below the folder, opened without following a link in any component,
// without leaving the folder and without blocking.
OpenedFile OpenRegularBelow(int folderFd, const std::filesystem::path& relative);

struct WholeFile {
    std::string bytes;
    std::string problem;
};
// At most `cap` bytes of the file from its start; a longer file gives a problem and no bytes.
WholeFile ReadWhole(int fd, std::uint64_t cap);

}  // namespace qm::app
