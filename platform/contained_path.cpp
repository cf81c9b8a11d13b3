/*
 * Decides whether a path lies below the contained root and opens it by one of two routes
 * accordingly. The decision compares normalized components in memory. Below the root, a descriptor
 * on the root is opened first and the rest is reached relative to it without following links;
 * elsewhere the system resolves the folders on the way as usual. The result of an opened parent
 * must be checked before its folder and name are used together in the *at() calls, which then act
 * on the very folder that was opened.
 */
#include "platform/contained_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/run_directory.h"
#include "reasons/reasons.h"

namespace qm::platform {
namespace {

// Opened only to name a folder to the *at() calls: no read permission is needed, as for the
// plain paths these calls replace.
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool IsLink(int folder, const std::string& name)
{
    struct stat info {};
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// A failed call that wanted a folder at `name`: with O_NOFOLLOW a link there fails it (ELOOP,
// ENOTDIR, or EEXIST for mkdirat), and the reason names the link rather than that errno.
IoResult FolderFailure(int folder, const std::string& name, int error, const std::string& shown)
{
    // The fstatat in IsLink may change errno, which is why the caller's value comes in as an
    // argument.
    if (IsLink(folder, name)) {
        return IoResult{false, reasons::Render(reasons::Kind::LinkWhereFolderBelongs, {.path = shown})};
    }
    return IoResult{false, reasons::ErrnoReason(error)};
}

// The components of `path` below `root`, or nothing when it is not strictly below.
std::optional<std::vector<std::string>> ComponentsBelow(const std::filesystem::path& root,
                                                        const std::filesystem::path& path)
{
    // Normalizing is purely textual: '..' is folded before the comparison and the disk is not
    // consulted. With root /r/T, the path /r/T/a/../b/ gives {b}, /r/T/../x is not below, and
    // /r/Tx/b fails because whole components are compared.
    const std::filesystem::path base = root.lexically_normal();
    const std::filesystem::path full = path.lexically_normal();
    auto at = full.begin();
    for (const auto& part : base) {
        if (part.empty()) {
            continue;  // the root's own trailing separator
        }
        if (at == full.end() || *at != part) {
            return std::nullopt;
        }
        ++at;
    }
    std::vector<std::string> below;
    for (; at != full.end(); ++at) {
        if (!at->empty()) {
            below.push_back(at->native());
        }
    }
    // The root itself leaves no components and so counts as not below.
    if (below.empty()) {
        return std::nullopt;
    }
    return below;
}

}  // namespace

std::filesystem::path ContainedRoot()
{
    return std::filesystem::path(RunDirectoryOnDisk()) / ContainedRootName;
}

bool IsContained(const std::filesystem::path& path)
{
    return ComponentsBelow(ContainedRoot(), path).has_value();
}

OpenedFile OpenRegularFile(const std::filesystem::path& path)
{
    const auto failed = [](std::string problem) { return OpenedFile{UniqueFd(), {}, std::move(problem)}; };
    if (path.native().find('\0') != std::string::npos) {
        return failed(reasons::ErrnoReason(EINVAL));
    }
    const std::filesystem::path root = ContainedRoot();
    if (const auto below = ComponentsBelow(root, path)) {
        const FileDescriptor folder(open(root.c_str(), FolderFlags));
        if (!folder) {
            return failed(reasons::ErrnoReason(errno));
        }
        std::filesystem::path relative;
        for (const std::string& part : *below) {
            relative /= part;
        }
        return OpenRegularBelow(folder.Get(), relative);
    }
    OpenedFile opened;
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is then taken with fstat from the
    // descriptor, so it describes the file really opened.
    opened.fd = UniqueFd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!opened.fd || fstat(opened.fd.Get(), &opened.info) != 0) {
        return failed(reasons::ErrnoReason(errno));
    }
    if (!S_ISREG(opened.info.st_mode)) {
        return failed(reasons::Render(reasons::Kind::NotRegularFile));
    }
    return opened;
}

IoResult OpenedParent::FailureOfName(int error) const
{
    return noFollow ? FolderFailure(folder.Get(), name, error, shown) : IoResult{false, reasons::ErrnoReason(error)};
}

OpenedParent OpenParentFolder(const std::filesystem::path& path)
{
    OpenedParent opened;
    std::string text = path.native();
    // A NUL inside a name would cut the path short and reach some other file.
    if (text.find('\0') != std::string::npos) {
        opened.result = IoResult{false, reasons::ErrnoReason(EINVAL)};
        return opened;
    }
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }

    const std::filesystem::path root = ContainedRoot();
    const auto below = ComponentsBelow(root, text);
    if (!below) {
        // The cases are: a/b gives folder a and name b; x gives folder . and name x; /x gives
        // folder / and name x; / alone gives folder / and name . for itself.
        const std::size_t slash = text.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
        opened.name = slash == std::string::npos ? text : text == "/" ? "." : text.substr(slash + 1);
        opened.folder = FileDescriptor(open(folder.c_str(), FolderFlags));
        if (!opened.folder) {
            opened.result = IoResult{false, reasons::ErrnoReason(errno)};
        }
        return opened;
    }

    opened.noFollow = true;
    opened.folder = FileDescriptor(open(root.c_str(), FolderFlags));
    if (!opened.folder) {
        opened.result = IoResult{false, reasons::ErrnoReason(errno)};
        return opened;
    }
    for (std::size_t i = 0; i + 1 < below->size(); ++i) {
        const std::string& part = (*below)[i];
        opened.shown += opened.shown.empty() ? part : "/" + part;
        // O_NOFOLLOW covers just the last component of a path, hence one openat per component. For
        // {a, b, c}, a is opened from the root and b from a, leaving c as the name.
        FileDescriptor next(openat(opened.folder.Get(), part.c_str(), FolderFlags | O_NOFOLLOW));
        if (!next) {
            // The reason is worked out while the parent folder is still open; dropping the folder
            // afterwards leaves no usable descriptor in a failed result.
            opened.result = FolderFailure(opened.folder.Get(), part, errno, opened.shown);
            opened.folder = FileDescriptor();
            return opened;
        }
        opened.folder = std::move(next);
    }
    opened.name = below->back();
    opened.shown += opened.shown.empty() ? opened.name : "/" + opened.name;
    return opened;
}

}  // namespace qm::platform
