/*
 * Opens folders and the regular files below them, and reads a file whole up to a limit. Failures
 * come back as text in `problem`, not as exceptions, and an opened descriptor travels in a
 * UniqueFd, so early returns close it.
 */
#include "app/gallery/below_root.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <linux/openat2.h>
#include <utility>

namespace qm::app {
namespace {

OpenedFile Owning(int fd)
{
    OpenedFile opened;
    opened.fd = UniqueFd(fd);
    return opened;
}

OpenedFile Failed(std::string problem)
{
    OpenedFile opened;
    opened.problem = std::move(problem);
    return opened;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    // Without this test, moving an object onto itself would close the descriptor and keep its dead
    // number.
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.Release();
    }
    return *this;
}

UniqueFd::~UniqueFd()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

// The caller must close the result; the -1 left behind keeps the destructor from closing it as
// well.
int UniqueFd::Release()
{
    return std::exchange(fd_, -1);
}

OpenedFile OpenFolder(const std::filesystem::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Failed(std::strerror(errno));
    }
    OpenedFile opened = Owning(fd);
    fstat(fd, &opened.info);
    return opened;
}

OpenedFile OpenRegularBelow(int folderFd, const std::filesystem::path& relative)
{
    open_how how{};
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type is checked only
    // afterwards. O_NOCTTY keeps a terminal from becoming the controlling one.
    how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = -1;
    do {
        fd = static_cast<int>(syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ELOOP comes from the ban on links, EXDEV from a path that leaves the folder, such as
        // "../x".
        return Failed(errno == ELOOP ? "是链接" : errno == EXDEV ? "不在文件夹之内" : std::strerror(errno));
    }
    OpenedFile opened = Owning(fd);
    if (fstat(fd, &opened.info) != 0) {
        return Failed(std::strerror(errno));
    }
    if (!S_ISREG(opened.info.st_mode)) {
        return Failed("不是普通文件");
    }
    return opened;
}

WholeFile ReadWhole(int fd, std::uint64_t cap)
{
    WholeFile whole;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        whole.problem = std::strerror(errno);
        return whole;
    }
    // Checked before the buffer is sized, so a huge file costs no memory.
    if (static_cast<std::uint64_t>(info.st_size) > cap) {
        whole.problem = "文件太大";
        return whole;
    }
    // One byte past the cap tells a file that grew since fstat.
    whole.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    while (got < whole.bytes.size()) {
        // Reads at explicit offsets, so the descriptor's own position neither matters nor moves.
        const ssize_t n = pread(fd, whole.bytes.data() + got, whole.bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            whole = {{}, std::strerror(errno)};
            return whole;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        // With a cap of 10 and a 10-byte file the buffer holds 11: an eleventh byte means the file
        // grew, and everything read is dropped.
        if (got > cap) {
            whole = {{}, "文件太大"};
            return whole;
        }
    }
    // Cuts off the spare byte, and more if the file shrank meanwhile; an empty file gives empty
    // bytes and no problem.
    whole.bytes.resize(got);
    return whole;
}

}  // namespace qm::app
