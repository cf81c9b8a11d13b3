/*
 * Carries one file from its first byte to its final name: Open, then Write as often as needed,
 * then Place or Discard. Open keeps the descriptor of the folder that holds the temporary, and
 * later steps rename or remove it relative to that descriptor. A failed Write leaves the temporary
 * for Discard or the destructor, while a failed Place discards it itself. An empty temporary_
 * means there is nothing left to unlink.
 */
#include "platform/stream_file.h"
#include "reasons/reasons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace qm::platform {
namespace {

constexpr const char* TemporaryPrefix = ".qmtmp-";
IoResult Failure(int error)
{
    return IoResult{false, reasons::ErrnoReason(error)};
}

}  // namespace

StreamFile::~StreamFile()
{
    Discard();
}

IoResult StreamFile::Open(const std::filesystem::path& target, const std::filesystem::path& aside)
{
    // A file-size limit must fail this one write, not end the whole program.
    static std::once_flag ignoreFileSizeSignal;
    std::call_once(ignoreFileSizeSignal, [] { std::signal(SIGXFSZ, SIG_IGN); });

    // An earlier file not yet placed is dropped first, so one object can serve several files in
    // turn.
    Discard();
    // The aside folder itself, opened as the parent of a name inside it.
    OpenedParent parent = OpenParentFolder(aside.empty() ? target : aside / TemporaryPrefix);
    if (!parent.result) {
        return parent.result;
    }
    // Left empty when the temporary sits beside the target; Place then renames within folder_ to
    // name_.
    target_ = aside.empty() ? std::filesystem::path() : target;
    // Its own counter: a name WriteWholeFile took meanwhile only makes this one try the next.
    static std::atomic<unsigned> counter{0};
    // Process 4321 with the counter at 7 tries ".qmtmp-4321-7"; O_EXCL refuses a taken name with
    // EEXIST, and the next round tries 8.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = TemporaryPrefix + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
        FileDescriptor fd(
            openat(parent.folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            folder_ = std::move(parent.folder);
            file_ = std::move(fd);
            temporary_ = std::move(temporary);
            name_ = std::move(parent.name);
            return {};
        }
        if (errno != EEXIST) {
            return Failure(errno);
        }
    }
    return Failure(EEXIST);
}

IoResult StreamFile::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    // write() may take fewer bytes than asked, so the rest is offered again from where it stopped.
    while (size > 0) {
        const ssize_t n = write(file_.Get(), bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Failure(errno);
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

IoResult StreamFile::Place(const FileStamp* stamp)
{
    if (stamp != nullptr) {
        ApplyStamp(file_.Get(), *stamp);
    }
    // Closed before the rename, so that an error reported only at close still leaves the target
    // untouched.
    if (close(file_.Release()) != 0) {
        // Saved first, because the calls inside Discard may overwrite errno.
        const int error = errno;
        Discard();
        return Failure(error);
    }
    // A link standing at the target is replaced, never followed.
    if (target_.empty()) {
        if (renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), name_.c_str()) != 0) {
            const int error = errno;
            Discard();
            return Failure(error);
        }
    } else {
        const OpenedParent parent = OpenParentFolder(target_);
        if (!parent.result) {
            Discard();
            return parent.result;
        }
        if (renameat(folder_.Get(), temporary_.c_str(), parent.folder.Get(), parent.name.c_str()) != 0) {
            const int error = errno;
            Discard();
            return Failure(error);
        }
    }
    // The temporary name no longer exists, so a later Discard must not unlink it.
    temporary_.clear();
    folder_ = FileDescriptor();
    return {};
}

void StreamFile::Discard()
{
    file_ = FileDescriptor();
    if (!temporary_.empty() && folder_) {
        unlinkat(folder_.Get(), temporary_.c_str(), 0);
    }
    temporary_.clear();
    folder_ = FileDescriptor();
    target_.clear();
}

}  // namespace qm::platform
