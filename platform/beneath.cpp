/*
 * Opens a folder, then regular files below it without following any link on the way, and reads
 * them by offset. The relative path is first split and checked as text; then openat2 resolves it
 * in one call, or, where that call cannot serve, a walk opens one component at a time under the
 * same no-link rule. The file type is checked on the open descriptor, so the answer holds for the
 * very file handed back. Failures come back as a problem text instead of an exception, and
 * descriptors are held by an owner that closes them on each return path.
 */
#include "platform/beneath.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <linux/openat2.h>
#include <utility>
#include <vector>

#include "reasons/reasons.h"

namespace qm::platform {
namespace {

// O_NONBLOCK keeps a FIFO or a device from holding the open; reads of a regular file ignore it.
constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
// With O_PATH, O_NOFOLLOW alone would open the link itself; O_DIRECTORY makes that fail, since a
// link is not a directory.
constexpr int StepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Only a caller's own mistake gives a path that leaves the folder: no reason a person meets.
constexpr const char* OutsideProblem = "不在文件夹之内";

// Set once the kernel has said it has no openat2, so later opens go straight to the fallback.
std::atomic<bool> noOpenat2{false};
// Both flags are read and written relaxed: neither publishes other data, and a thread that sees an
// old value merely tries the other way of opening.
std::atomic<bool> componentsForTests{false};

std::string KindProblem(mode_t mode)
{
    const char* kind = S_ISDIR(mode)    ? "文件夹"
                       : S_ISFIFO(mode) ? "管道"
                       : S_ISCHR(mode)  ? "字符设备"
                       : S_ISBLK(mode)  ? "块设备"
                       : S_ISSOCK(mode) ? "套接字"
                       : S_ISLNK(mode)  ? "链接"
                                        : "未知类型";
    return reasons::Render(reasons::Kind::NotRegularFile) + "（" + kind + "）";
}

OpenedFile Failed(std::string problem)
{
    OpenedFile opened;
    opened.problem = std::move(problem);
    return opened;
}

// Names the first link on the path, which openat2 refused without saying where. Only the
// wording depends on it; nothing is opened by these names.
std::string LinkProblem(int folderFd, const std::vector<std::string>& parts)
{
    std::string prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        prefix += (i == 0 ? "" : "/") + parts[i];
        struct stat info {};
        // Prefixes grow from the left, so the first hit is the outermost link. For a/b/c with b a
        // link, a passes and a/b is reported as a link where a folder belongs; if only c is a
        // link, it is the file itself that is reported.
        if (fstatat(folderFd, prefix.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            return i + 1 == parts.size() ? reasons::Render(reasons::Kind::IsLink)
                                         : reasons::Render(reasons::Kind::LinkWhereFolderBelongs, {.path = prefix});
        }
    }
    // Reached when no link is found any more, for instance because the path changed after the open
    // was refused.
    return reasons::Render(reasons::Kind::IsLink);
}

// The components below the folder, or a problem when the path would leave it.
bool SplitBelow(const std::filesystem::path& relative, std::vector<std::string>& parts, std::string& problem)
{
    if (relative.empty()) {
        problem = reasons::ErrnoReason(ENOENT);
        return false;
    }
    // c_str() would end at an embedded NUL, so the kernel would see a shorter path than the one
    // checked here.
    if (relative.native().find('\0') != std::string::npos) {
        problem = reasons::ErrnoReason(EINVAL);
        return false;
    }
    if (relative.is_absolute()) {
        problem = OutsideProblem;
        return false;
    }
    for (const auto& part : relative) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") {
            continue;
        }
        // Refused wherever it stands, even in a/../b, which would stay inside. The component walk
        // relies on this, because it passes names to openat without another check.
        if (name == "..") {
            problem = OutsideProblem;
            return false;
        }
        parts.push_back(name);
    }
    // A path such as "." names the folder itself, so it is reported as a folder and not as a
    // missing file.
    if (parts.empty()) {
        problem = KindProblem(S_IFDIR);
        return false;
    }
    return true;
}

// One component at a time, for kernels without openat2: every step refuses a link.
int OpenByComponents(int folderFd, const std::vector<std::string>& parts, std::string& problem)
{
    UniqueFd held;
    int at = folderFd;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        UniqueFd next(openat(at, parts[i].c_str(), StepFlags));
        if (!next) {
            // Saved at once, because the fstatat below may overwrite errno.
            const int error = errno;
            struct stat info {};
            // The open fails alike for a link and for a plain file in a folder's place, so a
            // second look is needed to tell them apart. It affects only the message.
            const bool link = fstatat(at, parts[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            problem = link ? LinkProblem(folderFd, parts) : reasons::ErrnoReason(error);
            return -1;
        }
        // Closes the previous step's folder, which is no longer needed now that next has been
        // opened relative to it. held keeps at valid for the next round.
        held = std::move(next);
        at = held.Get();
    }
    const int fd = openat(at, parts.back().c_str(), ReadFlags | O_NOFOLLOW);
    if (fd < 0) {
        problem = errno == ELOOP ? reasons::Render(reasons::Kind::IsLink) : reasons::ErrnoReason(errno);
    }
    return fd;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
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

int UniqueFd::Release()
{
    return std::exchange(fd_, -1);
}

// Links in the folder's own path are followed; the no-link rule starts below it. The descriptor
// returned serves as folderFd for the opens below.
OpenedFile OpenFolder(const std::filesystem::path& folder)
{
    if (folder.native().find('\0') != std::string::npos) {
        return Failed(reasons::ErrnoReason(EINVAL));
    }
    OpenedFile opened;
    opened.fd = UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.fd) {
        return Failed(reasons::ErrnoReason(errno));
    }
    if (fstat(opened.fd.Get(), &opened.info) != 0) {
        return Failed(reasons::ErrnoReason(errno));
    }
    return opened;
}

OpenedFile OpenRegularBelow(int folderFd, const std::filesystem::path& relative)
{
    std::vector<std::string> parts;
    std::string problem;
    if (!SplitBelow(relative, parts, problem)) {
        return Failed(std::move(problem));
    }

    int fd = -1;
    if (!noOpenat2.load(std::memory_order_relaxed) && !componentsForTests.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = ReadFlags;
        // A link anywhere on the path fails with ELOOP, and a path that would leave the folder
        // fails with EXDEV; both are turned into their own messages below.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        do {
            fd = static_cast<int>(syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how));
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOSYS) {
                // This branch and the next leave fd at -1, which sends the call on to the
                // component walk instead of failing.
                noOpenat2.store(true, std::memory_order_relaxed);
            } else if (error == ENAMETOOLONG) {
                // A path longer than the kernel takes at once: its components are not.
            } else if (error == ELOOP) {
                return Failed(LinkProblem(folderFd, parts));
            } else if (error == EXDEV) {
                return Failed(OutsideProblem);
            } else {
                return Failed(reasons::ErrnoReason(error));
            }
        }
    }
    if (fd < 0) {
        fd = OpenByComponents(folderFd, parts, problem);
        if (fd < 0) {
            return Failed(std::move(problem));
        }
    }

    OpenedFile opened;
    // Owned before the checks that follow, so their early returns close it.
    opened.fd = UniqueFd(fd);
    if (fstat(fd, &opened.info) != 0) {
        return Failed(reasons::ErrnoReason(errno));
    }
    // The open itself also succeeds on folders and can succeed on pipes or devices, so the type is
    // settled here.
    if (!S_ISREG(opened.info.st_mode)) {
        return Failed(KindProblem(opened.info.st_mode));
    }
    return opened;
}

void UseComponentOpensForTests(bool on)
{
    componentsForTests.store(on, std::memory_order_relaxed);
}

// Fills as much of count as it can, going on after short reads: if 6 of 10 bytes arrive, the next
// read asks for 4 at offset + 6. A result below count means the end of the file or an error. The
// descriptor's own position is neither used nor moved.
std::size_t ReadAt(int fd, void* into, std::size_t count, std::uint64_t offset)
{
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// On failure problem is set and bytes is empty, so a partly read file is never returned as a whole
// one.
WholeFile ReadWhole(int fd, std::uint64_t cap)
{
    WholeFile whole;
    struct stat info {};
    // The size is only a hint for an early refusal and for reserving memory. A file that reports
    // 0, or a failed fstat, still goes through the loop, which enforces the cap by itself.
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > cap) {
            whole.problem = reasons::Render(reasons::Kind::LargerThanBytes, {.number = cap});
            return whole;
        }
        whole.bytes.reserve(size);
    }
    // One byte past the cap tells a file that grew beyond it from one that ends there.
    char buffer[65536];
    std::uint64_t offset = 0;
    for (;;) {
        // Cannot wrap below zero: the loop returns as soon as offset exceeds cap.
        const std::uint64_t room = cap - offset;
        // With a cap of 10 the first read asks for 11 bytes. If 10 arrive, room is 0 and the next
        // read asks for 1: getting nothing means the file fits, getting a byte means it is too
        // large.
        const std::size_t want = room < sizeof buffer ? static_cast<std::size_t>(room) + 1 : sizeof buffer;
        const ssize_t got = pread(fd, buffer, want, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            whole.problem = reasons::ErrnoReason(errno);
            whole.bytes.clear();
            return whole;
        }
        if (got == 0) {
            return whole;
        }
        offset += static_cast<std::uint64_t>(got);
        if (offset > cap) {
            whole.problem = reasons::Render(reasons::Kind::LargerThanBytes, {.number = cap});
            whole.bytes.clear();
            whole.bytes.shrink_to_fit();
            return whole;
        }
        whole.bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace qm::platform
