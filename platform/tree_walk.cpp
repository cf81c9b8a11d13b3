#include "platform/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <utility>
#include <vector>

#include "platform/beneath.h"
#include "reasons/reasons.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Owns one open folder stream (and with it one descriptor).
class Folder {
public:
    Folder() = default;
    explicit Folder(DIR* dir)
        : dir_(dir)
    {
    }
    Folder(Folder&& other) noexcept
        : dir_(std::exchange(other.dir_, nullptr))
    {
    }
    Folder& operator=(Folder&& other) noexcept
    {
        std::swap(dir_, other.dir_);
        return *this;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (dir_ != nullptr) {
            closedir(dir_);
        }
    }

    DIR* Get() const { return dir_; }
    int Fd() const { return dirfd(dir_); }
    explicit operator bool() const { return dir_ != nullptr; }

private:
    DIR* dir_ = nullptr;
};

// The subfolders a level has yet to walk are read a batch at a time, so that a folder of N
// subfolders costs N / batch passes over its listing rather than N; the batches of all levels
// together stay within a fixed number of names, so depth cannot make them grow.
constexpr std::size_t BatchNames = 256;
constexpr std::size_t HeldNamesBudget = 4096;

// A folder on the way down, remembered by name and identity so that the walk can climb back,
// with the next of its subfolders to walk.
struct Level {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> pending;  // largest first: the next one is at the back
    bool more = false;                 // subfolders past the batch wait for another pass
    std::string last;                  // the subfolder taken last
};

struct Opened {
    Folder folder;
    struct stat info {};
    int error = 0;
};

Opened OpenAt(int at, const char* name)
{
    Opened opened;
    UniqueFd fd(openat(at, name, FolderFlags));
    if (!fd || fstat(fd.Get(), &opened.info) != 0) {
        opened.error = errno;
        return opened;
    }
    DIR* dir = fdopendir(fd.Get());
    if (dir == nullptr) {
        opened.error = errno;
        return opened;
    }
    fd.Release();
    opened.folder = Folder(dir);
    return opened;
}

bool Same(const struct stat& info, dev_t device, ino_t inode)
{
    return info.st_dev == device && info.st_ino == inode;
}

// One pass over a folder's entries: the regular files go to `file` when it is given, and the
// first `limit` subfolders after `after` (by bytes) go to the level's batch. `error` is set
// when the listing broke off.
void Scan(const Folder& folder, const std::string* after, const std::function<void(const std::string&)>* file,
          std::size_t limit, Level& level, int& error)
{
    rewinddir(folder.Get());
    std::vector<std::string> batch;  // smallest first while it fills
    level.more = false;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder.Get());
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name.empty() || name.front() == '.') {
            continue;  // hidden, and "." and ".."
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(folder.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone since it was listed
            }
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_REG) {
            if (file != nullptr) {
                (*file)(std::string(name));
            }
            continue;
        }
        if (type != DT_DIR || (after != nullptr && name <= *after)) {
            continue;
        }
        if (batch.size() == limit) {
            level.more = true;
            if (name >= batch.back()) {
                continue;
            }
            batch.pop_back();
        }
        batch.insert(std::upper_bound(batch.begin(), batch.end(), name), std::string(name));
    }
    level.pending.assign(batch.rbegin(), batch.rend());
}

// The names of the levels below the root, up to `count` levels of `path`, joined.
std::string Joined(const std::vector<Level>& path, std::size_t count)
{
    std::string joined;
    for (std::size_t i = 1; i < count; ++i) {
        joined += (i == 1 ? "" : "/") + path[i].name;
    }
    return joined;
}

fs::path Below(const std::string& prefix, const std::string& name)
{
    return prefix.empty() ? fs::path(name) : fs::path(prefix + "/" + name);
}

}  // namespace

std::string ForEachFileBelow(const fs::path& root, const TreeVisitor& visitor)
{
    const OpenedFile rootFolder = OpenFolder(root);
    if (!rootFolder.fd) {
        return rootFolder.problem;
    }
    return ForEachFileBelow(rootFolder.fd.Get(), visitor);
}

std::string ForEachFileBelow(int rootFd, const TreeVisitor& visitor)
{
    struct stat rootInfo {};
    if (fstat(rootFd, &rootInfo) != 0) {
        return reasons::ErrnoReason(errno);
    }
    const auto unreadable = [&visitor](const fs::path& relative, int error) {
        if (visitor.unreadable) {
            visitor.unreadable(relative,
                               error > 0 ? reasons::ErrnoReason(error) : reasons::Render(reasons::Kind::FolderMoved));
        }
    };

    Opened start = OpenAt(rootFd, ".");
    if (!start.folder) {
        return reasons::ErrnoReason(start.error);
    }
    Folder current = std::move(start.folder);
    // The root, then the folders below it down to the current one.
    std::vector<Level> path{Level{"", rootInfo.st_dev, rootInfo.st_ino, {}, false, {}}};
    std::string prefix;  // the current folder's path relative to the root
    std::size_t held = 0;
    const std::function<void(const std::string&)> file = [&visitor, &prefix](const std::string& name) {
        if (visitor.file) {
            visitor.file(Below(prefix, name));
        }
    };
    // Reads the current folder's next batch; files only on the first pass.
    const auto scan = [&](bool first) {
        Level& level = path.back();
        const std::size_t room = held < HeldNamesBudget ? HeldNamesBudget - held : 0;
        int error = 0;
        Scan(current, first ? nullptr : &level.last, first ? &file : nullptr,
             std::clamp<std::size_t>(room, 1, BatchNames), level, error);
        held += level.pending.size();
        if (error != 0) {
            unreadable(prefix.empty() ? fs::path(".") : fs::path(prefix), error);
        }
    };

    scan(true);
    for (;;) {
        Level& level = path.back();
        if (level.pending.empty() && level.more) {
            scan(false);
            continue;
        }
        if (!level.pending.empty()) {
            level.last = std::move(level.pending.back());
            level.pending.pop_back();
            --held;
            const std::string& name = level.last;
            Opened child = OpenAt(current.Fd(), name.c_str());
            if (!child.folder) {
                // Gone since it was listed is no fault of the tree's; say every other.
                if (child.error != ENOENT) {
                    unreadable(Below(prefix, name), child.error);
                }
                continue;
            }
            prefix = std::string(Below(prefix, name).native());
            path.push_back({name, child.info.st_dev, child.info.st_ino, {}, false, {}});
            current = std::move(child.folder);
            scan(true);
            continue;
        }
        if (path.size() == 1) {
            return {};
        }

        // Back up to the parent, to go on with its batch.
        path.pop_back();
        prefix = Joined(path, path.size());
        Opened parent = OpenAt(current.Fd(), "..");
        if (!parent.folder || !Same(parent.info, path.back().device, path.back().inode)) {
            // Moved away meanwhile, or not searchable: go down again from the root by name,
            // as far as the same folders are still there.
            parent = OpenAt(rootFd, ".");
            std::size_t reached = 1;
            while (parent.folder && reached < path.size()) {
                Opened step = OpenAt(parent.folder.Fd(), path[reached].name.c_str());
                if (!step.folder || !Same(step.info, path[reached].device, path[reached].inode)) {
                    break;
                }
                parent = std::move(step);
                ++reached;
            }
            if (!parent.folder) {
                return reasons::ErrnoReason(parent.error);
            }
            if (reached < path.size()) {
                unreadable(Joined(path, reached + 1), 0);
                for (std::size_t i = reached; i < path.size(); ++i) {
                    held -= path[i].pending.size();
                }
                path.resize(reached);
                prefix = Joined(path, path.size());
            }
        }
        current = std::move(parent.folder);
    }
}

}  // namespace qm::platform
