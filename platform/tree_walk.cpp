#include "platform/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/beneath.h"
#include "reasons/reasons.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr const char* MovedReason = "读取时被移动或替换";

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

// A folder on the way down, remembered by name and identity so that the walk can climb back.
struct Level {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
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
// first subfolder after `after` (by bytes) is returned. Memory stays one name whatever the
// folder holds. `error` is set when the listing broke off.
std::optional<std::string> Scan(const Folder& folder, const std::string* after,
                                const std::function<void(const std::string&)>* file, int& error)
{
    rewinddir(folder.Get());
    std::optional<std::string> next;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder.Get());
        if (entry == nullptr) {
            error = errno;
            return next;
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
        } else if (type == DT_DIR) {
            if ((after == nullptr || name > *after) && (!next || name < *next)) {
                next = std::string(name);
            }
        }
    }
}

std::string Joined(const std::vector<Level>& path, std::size_t count)
{
    std::string joined;
    for (std::size_t i = 0; i < count; ++i) {
        joined += (i == 0 ? "" : "/") + path[i].name;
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
    OpenedFile rootFolder = OpenFolder(root);
    if (!rootFolder.fd) {
        return rootFolder.problem;
    }
    const auto unreadable = [&visitor](const fs::path& relative, int error) {
        if (visitor.unreadable) {
            visitor.unreadable(relative, error > 0 ? reasons::Render(reasons::KindOfErrno(error),
                                                                     {.number = static_cast<std::uint64_t>(error)})
                                                   : MovedReason);
        }
    };

    Opened start = OpenAt(rootFolder.fd.Get(), ".");
    if (!start.folder) {
        return reasons::Render(reasons::KindOfErrno(start.error), {.number = static_cast<std::uint64_t>(start.error)});
    }
    Folder current = std::move(start.folder);
    std::vector<Level> path;  // the folders below the root down to the current one
    std::string prefix;       // their names joined: the current folder's relative path
    const std::function<void(const std::string&)> file = [&visitor, &prefix](const std::string& name) {
        if (visitor.file) {
            visitor.file(Below(prefix, name));
        }
    };

    int error = 0;
    std::optional<std::string> next = Scan(current, nullptr, &file, error);
    if (error != 0) {
        unreadable(".", error);
    }
    for (;;) {
        if (next) {
            const std::string name = std::move(*next);
            Opened child = OpenAt(current.Fd(), name.c_str());
            if (!child.folder) {
                // Gone since it was listed is no fault of the tree's; say every other.
                if (child.error != ENOENT) {
                    unreadable(Below(prefix, name), child.error);
                }
                error = 0;
                next = Scan(current, &name, nullptr, error);
                continue;
            }
            path.push_back({name, child.info.st_dev, child.info.st_ino});
            prefix = Joined(path, path.size());
            current = std::move(child.folder);
            error = 0;
            next = Scan(current, nullptr, &file, error);
            if (error != 0) {
                unreadable(prefix, error);
            }
            continue;
        }
        if (path.empty()) {
            return {};
        }

        // Back up to the parent, then on to the folder after the one just done.
        std::string done = path.back().name;
        path.pop_back();
        prefix = Joined(path, path.size());
        const dev_t device = path.empty() ? rootFolder.info.st_dev : path.back().device;
        const ino_t inode = path.empty() ? rootFolder.info.st_ino : path.back().inode;
        Opened parent = OpenAt(current.Fd(), "..");
        if (!parent.folder || !Same(parent.info, device, inode)) {
            // Moved away meanwhile, or not searchable: go down again from the root by name,
            // as far as the same folders are still there.
            parent = OpenAt(rootFolder.fd.Get(), ".");
            std::size_t reached = 0;
            while (parent.folder && reached < path.size()) {
                Opened step = OpenAt(parent.folder.Fd(), path[reached].name.c_str());
                if (!step.folder || !Same(step.info, path[reached].device, path[reached].inode)) {
                    break;
                }
                parent = std::move(step);
                ++reached;
            }
            if (!parent.folder) {
                return reasons::Render(reasons::KindOfErrno(parent.error),
                                       {.number = static_cast<std::uint64_t>(parent.error)});
            }
            if (reached < path.size()) {
                unreadable(Joined(path, reached + 1), 0);
                done = path[reached].name;
                path.resize(reached);
                prefix = Joined(path, path.size());
            }
        }
        current = std::move(parent.folder);
        error = 0;
        next = Scan(current, &done, nullptr, error);
        if (error != 0) {
            unreadable(prefix.empty() ? "." : prefix, error);
        }
    }
}

}  // namespace qm::platform
