/*
 * Turns GBK path texts into on-disk names, and reads, writes, creates and removes files and
 * folders there. The calls that change the disk get the parent folder as an open descriptor from
 * OpenParentFolder and then act on a single name relative to it, while the reading calls choose
 * their route by IsContained. A write goes through a temporary name that carries the process id,
 * and CreateFolder uses that id to recognise what dead processes left behind. The name built in
 * WriteWholeFile and the pattern parsed by TemporaryOwner must therefore change together.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/contained_path.h"
#include "platform/run_directory.h"
#include "text/codepage.h"
#include "text/gbk.h"
#include "reasons/reasons.h"

namespace qm::platform {
namespace {

constexpr std::size_t MaxNameBytes = 255;
constexpr std::string_view TemporaryPrefix = ".qmtmp-";
constexpr std::size_t MaxExtensionBytes = 32;
constexpr const char* OriginAttribute = "user.quillmere.origin";

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Shortens a UTF-8 name to the file system's limit, cutting the stem on a character
// boundary and keeping a short extension.
std::string FitName(std::string name)
{
    if (name.size() <= MaxNameBytes) {
        return name;
    }
    std::string extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= MaxExtensionBytes) {
        extension = name.substr(dot);
    }
    // The cut moves back while it points at a UTF-8 continuation byte. For 100 three-byte
    // characters plus ".jpg" (304 bytes) it starts at 255 - 4 = 251, inside the character that
    // begins at 249, so it stops at 249 and the result has 253 bytes.
    std::size_t cut = MaxNameBytes - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return name.substr(0, cut) + extension;
}

IoResult Failure(int error)
{
    return IoResult{false, reasons::ErrnoReason(error)};
}

bool WriteAll(int fd, const Bytes& bytes)
{
    // One write may take fewer bytes than asked: if 4 of 10 are taken, the next call starts at
    // byte 4 with 6 left. Empty input makes no call and succeeds. On false, errno still holds the
    // write's error for the caller.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Whether `name` is exactly ".qmtmp-<pid>-<counter>", and the pid it names.
std::optional<pid_t> TemporaryOwner(std::string_view name)
{
    if (!name.starts_with(TemporaryPrefix)) {
        return std::nullopt;
    }
    name.remove_prefix(TemporaryPrefix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view pid = name.substr(0, dash);
    const std::string_view counter = name.substr(dash + 1);
    const auto allDigits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // At most nine digits keeps the value within a 32-bit pid, so the conversion cannot overflow.
    // ".qmtmp-412-7" gives 412, while ".qmtmp-412-7-1" is refused because its counter part "7-1"
    // is not all digits.
    if (!allDigits(pid) || pid.size() > 9 || !allDigits(counter)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Removes the temporary files that a process killed in mid-write left in the folder. A
// file belongs to the process named in it; one that is still running (another copy of
// the program writing here) keeps its files. Only a regular file of that exact name is
// removed, by its name in this very folder: a link named like one is left alone, and so
// is whatever it points to.
void RemoveStaleTemporaries(int folder)
{
    // The folder comes in as an O_PATH descriptor, which cannot be listed, so "." is opened again
    // for reading. After fdopendir succeeds the listing owns this descriptor and closedir closes
    // it; it is closed by hand just when fdopendir fails.
    const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) {
        return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(fdopendir(readable), closedir);
    if (!listing) {
        close(readable);
        return;
    }
    const pid_t self = getpid();
    while (const dirent* entry = readdir(listing.get())) {
        const std::optional<pid_t> owner = TemporaryOwner(entry->d_name);
        // This process's own files are skipped because another thread may be writing one. Zero
        // must not reach kill, where it would mean the whole process group.
        if (!owner || *owner <= 0 || *owner == self) {
            continue;
        }
        struct stat info {};
        if (fstatat(readable, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        // Signal 0 sends nothing and just tests for the process. EPERM means that it exists under
        // another user, so ESRCH alone permits the removal.
        if (kill(*owner, 0) != 0 && errno == ESRCH) {
            unlinkat(readable, entry->d_name, 0);
        }
    }
}

}  // namespace

void ApplyStamp(int fd, const FileStamp& stamp)
{
    if (stamp.modified) {
        // UTIME_OMIT leaves the access time as it is; the modification time has whole seconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {*stamp.modified, 0}};
        futimens(fd, times);
    }
    if (!stamp.origin.empty()) {
        fsetxattr(fd, OriginAttribute, stamp.origin.data(), stamp.origin.size(), 0);
    }
}

std::string ToLinuxPath(const Text& path)
{
    std::string out;
    std::string_view rest = path;
    const Text runDirectory = RunDirectory();
    // The character after the prefix must be a separator or the end; otherwise a run directory
    // /data/app would also match /data/app2. The matched text is replaced by the on-disk bytes and
    // not converted back.
    if (!runDirectory.empty() && rest.substr(0, runDirectory.size()) == runDirectory
        && (rest.size() == runDirectory.size() || IsSeparator(rest[runDirectory.size()]))) {
        out = RunDirectoryOnDisk();
        rest.remove_prefix(runDirectory.size());
    }

    std::size_t start = 0;
    std::size_t i = 0;
    auto flush = [&](std::size_t end) {
        // The length limit applies to the converted component: 100 common Chinese characters take
        // 200 bytes in GBK but 300 in UTF-8.
        if (end > start) {
            out += FitName(text::GbkToUtf8(rest.substr(start, end - start)));
        }
    };
    while (i < rest.size()) {
        const std::size_t len = text::GbkCharLength(rest, i);
        // A separator byte counts only as a character of its own, not as the second byte of a
        // longer one. Runs of separators collapse and trailing ones go, so a\\b/ becomes a/b,
        // while a leading one is kept as the root.
        if (len == 1 && IsSeparator(rest[i])) {
            flush(i);
            if (out.empty() || out.back() != '/') {
                out.push_back('/');
            }
            start = i + 1;
        }
        i += len;
    }
    flush(rest.size());
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    return out;
}

std::string PathComponent(const Text& name)
{
    return FitName(text::GbkToUtf8(name));
}

IoResult WriteWholeFile(const std::filesystem::path& path, const Bytes& bytes, const FileStamp* stamp)
{
    // A file-size limit must fail this one write, not end the whole program.
    static std::once_flag ignoreFileSizeSignal;
    std::call_once(ignoreFileSizeSignal, [] { std::signal(SIGXFSZ, SIG_IGN); });

    // A file's name never ends in a separator; the folder opening below would drop it.
    if (!path.native().empty() && path.native().back() == '/') {
        return Failure(EISDIR);
    }
    const OpenedParent parent = OpenParentFolder(path);
    if (!parent.result) {
        return parent.result;
    }
    const int folder = parent.folder.Get();
    // The pid separates processes and the atomic counter separates threads within one. A name can
    // still be taken by a leftover of an earlier process with the same pid; O_EXCL then fails with
    // EEXIST and the next number is tried, up to 100 times.
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary =
            std::string(TemporaryPrefix) + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return Failure(errno);
        }
    }
    if (fd < 0) {
        return Failure(EEXIST);
    }
    if (!WriteAll(fd, bytes)) {
        // Saved first, because close and unlinkat may overwrite errno.
        const int error = errno;
        close(fd);
        unlinkat(folder, temporary.c_str(), 0);
        return Failure(error);
    }
    // Stamping comes after the last byte, since a later write would set the modification time
    // anew.
    if (stamp != nullptr) {
        ApplyStamp(fd, *stamp);
    }
    // Some file systems report a failed write only at close, so this is checked before the good
    // file is replaced.
    if (close(fd) != 0) {
        const int error = errno;
        unlinkat(folder, temporary.c_str(), 0);
        return Failure(error);
    }
    // Within the one folder: a link standing at the target is replaced, never followed.
    if (renameat(folder, temporary.c_str(), folder, parent.name.c_str()) != 0) {
        const int error = errno;
        unlinkat(folder, temporary.c_str(), 0);
        return Failure(error);
    }
    return {};
}

std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path)
{
    const std::string& file = path.native();
    if (file.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // An origin longer than this buffer makes the attribute call fail, which reads as no stamp.
    std::string origin(4096, '\0');
    ssize_t size = 0;
    struct stat info {};
    if (IsContained(path)) {
        // Attribute and time are read through one descriptor, so both belong to the same file even
        // if the path is replaced meanwhile.
        const FileDescriptor fd = OpenRegularFile(path).fd;
        if (!fd) {
            return std::nullopt;
        }
        size = fgetxattr(fd.Get(), OriginAttribute, origin.data(), origin.size());
        fstat(fd.Get(), &info);
    } else {
        size = getxattr(file.c_str(), OriginAttribute, origin.data(), origin.size());
        if (size > 0 && stat(file.c_str(), &info) != 0) {
            return std::nullopt;
        }
    }
    // Missing, unreadable and empty origins all end here. A failed fstat does too, because info
    // starts zeroed and a zero mode is not a regular file.
    if (size <= 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    origin.resize(static_cast<std::size_t>(size));
    return FileStamp{info.st_mtim.tv_sec, std::move(origin)};
}

std::optional<Bytes> ReadWholeFile(const std::filesystem::path& path)
{
    if (path.native().find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const FileDescriptor fd =
        IsContained(path) ? OpenRegularFile(path).fd : FileDescriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    Bytes bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = read(fd.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // What was read so far is dropped, so a caller never takes part of a file for the whole.
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

IoResult CreateFolder(const std::filesystem::path& path)
{
    const OpenedParent parent = OpenParentFolder(path);
    if (!parent.result) {
        return parent.result;
    }
    if (mkdirat(parent.folder.Get(), parent.name.c_str(), 0777) == 0) {
        return {};
    }
    const int error = errno;
    if (error != EEXIST) {
        return Failure(error);
    }
    // EEXIST also arises when a file or link holds the name, so opening it as a folder settles
    // which. Below the contained root a link is refused; elsewhere a link to a folder is accepted.
    const FileDescriptor made(
        openat(parent.folder.Get(), parent.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | parent.NoFollowFlag()));
    if (!made) {
        // The mkdirat error is passed on, since "exists" explains the failure better than the
        // second open's errno.
        return parent.FailureOfName(EEXIST);
    }
    // A run starts by making its folders: the moment to clear what a killed run left.
    RemoveStaleTemporaries(made.Get());
    return {};
}

IoResult RemoveEmptyFolder(const std::filesystem::path& path)
{
    const OpenedParent parent = OpenParentFolder(path);
    if (!parent.result) {
        return parent.result;
    }
    // A link standing at the name is not a folder: unlinkat refuses it with ENOTDIR.
    if (unlinkat(parent.folder.Get(), parent.name.c_str(), AT_REMOVEDIR) != 0) {
        return Failure(errno);
    }
    return {};
}

}  // namespace qm::platform
