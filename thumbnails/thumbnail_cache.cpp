#include "thumbnails/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <random>
#include <string_view>
#include <utility>

#include "platform/beneath.h"
#include "platform/contained_path.h"
#include "thumbnails/file_uri.h"
#include "thumbnails/picture_decode.h"
#include "thumbnails/png_text.h"
#include "thumbnails/png_write.h"

#include "reasons/reasons.h"

namespace qm::thumbnails {
namespace {

namespace fs = std::filesystem;

const std::string KeyUri = "Thumb::URI";
const std::string KeyMTime = "Thumb::MTime";
const std::string KeyWidth = "Thumb::Image::Width";
const std::string KeyHeight = "Thumb::Image::Height";
// Our own key (extensions start with X-): why a failure entry was made, so that a later
// look at it can still say.
const std::string KeyReason = "X-Quillmere::Reason";
// Our temporaries in the cache's folders start with this; a dot keeps them out of listings.
constexpr std::string_view TemporaryPrefix = ".quillmere-";
// A thumbnail of ours is well under this; a larger file in its place is not read.
constexpr off_t LargestThumbnailBytes = 16 << 20;

using Fd = platform::UniqueFd;

const char* FlavorFolder(Flavor flavor)
{
    switch (flavor) {
    case Flavor::Large:
        return "large";
    case Flavor::XLarge:
        return "x-large";
    case Flavor::Normal:
        break;
    }
    return "normal";
}

std::string FailureFolder()
{
    return std::string("quillmere-") + QM_VERSION;
}

fs::path Absolute(const fs::path& file)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    return (error ? file : absolute).lexically_normal();
}

// "缩略图缓存无法写入：<folder>（文件系统只读）": said once by the command, not per picture.
std::string UnusableReason(const fs::path& folder, int error)
{
    return reasons::Render(reasons::Kind::CacheUnwritable) + "：" + folder.string() + "（" + reasons::ErrnoReason(error) + "）";
}

// A folder of the cache below `parent`, not through a link.
Fd OpenFolderBelow(int parent, const char* name)
{
    return Fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// A file of the cache, when it is a regular one of a thumbnail's size: opened without
// following a link and without waiting on a pipe someone put in its place.
Fd OpenThumbnail(int folder, const std::string& name)
{
    platform::OpenedFile opened = platform::OpenRegularBelow(folder, name);
    if (!opened.fd || opened.info.st_size > LargestThumbnailBytes) {
        return Fd();
    }
    return std::move(opened.fd);
}

// The picture's text chunks when they say it belongs to `uri` at `mtime`.
std::optional<PngText> MatchingText(int fd, const std::string& uri, std::int64_t mtime,
                                    const std::set<std::string>& wanted)
{
    std::optional<PngText> text = ReadPngText(fd, wanted);
    if (!text) {
        return std::nullopt;
    }
    const auto uriEntry = text->find(KeyUri);
    const auto mtimeEntry = text->find(KeyMTime);
    if (uriEntry == text->end() || mtimeEntry == text->end() || uriEntry->second != uri) {
        return std::nullopt;
    }
    // Whole seconds; a writer that adds a fraction still means the same second.
    const std::string& value = mtimeEntry->second;
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end == value.data() || seconds != mtime) {
        return std::nullopt;
    }
    return text;
}

// A thumbnail's image, when it is a whole PNG no larger than its flavour allows: a file in the
// shared cache may claim any size or be cut off, and a thumbnail is small.
QImage LoadThumbnail(int fd, int longest)
{
    char signature[8];
    if (platform::ReadAt(fd, signature, sizeof signature, 0) != sizeof signature
        || std::string_view(signature, sizeof signature) != std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        return {};
    }
    DecodeOptions options;
    options.box = QSize(longest, longest);
    const Decoded decoded = Decode({{}, fd}, options);
    if (decoded.status != Decoded::Whole || std::max(decoded.size.width(), decoded.size.height()) > longest) {
        return {};
    }
    return decoded.image;
}

// The cache's folders are private to the user (0700), as the standard asks. The root and
// its parents may be links (a cache moved to another disk); the folders below may not.
Fd OpenOrMakeFolder(const fs::path& root, const std::vector<std::string>& below, std::string& error)
{
    std::error_code failure;
    fs::create_directories(root.parent_path(), failure);
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        error = UnusableReason(root, errno);
        return Fd();
    }
    Fd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        error = UnusableReason(root, errno);
        return folder;
    }
    fs::path where = root;
    for (const std::string& part : below) {
        where /= part;
        if (mkdirat(folder.Get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = UnusableReason(where, errno);
            return Fd();
        }
        folder = OpenFolderBelow(folder.Get(), part.c_str());
        if (!folder) {
            error = UnusableReason(where, errno);
            return folder;
        }
    }
    return folder;
}

std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    return std::string(TemporaryPrefix) + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-"
           + std::to_string(random() % 1000000);
}

bool WriteAll(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the PNG whole or not at all, as `name` in `folder`. The bytes go to an unnamed file
// (O_TMPFILE) that only gets a name once whole, so a run killed while writing leaves nothing;
// that name is renamed over the thumbnail at once. A file system without unnamed files gets
// a named temporary, which a later run removes if this one cannot.
bool WriteAtomically(const std::string& png, int folder, const std::string& name, const fs::path& where,
                     std::string& error)
{
    const std::string temporary = TemporaryName();
    Fd fd(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    const bool unnamed = static_cast<bool>(fd);
    if (!unnamed) {
        fd = Fd(openat(folder, temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (!fd) {
        error = UnusableReason(where, errno);
        return false;
    }
    bool written = WriteAll(fd.Get(), png);
    if (written && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
        written = linkat(AT_FDCWD, self.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    int writeError = errno;
    if (close(fd.Release()) != 0 && written && !unnamed) {
        written = false;
        writeError = errno;
    }
    if (!written || renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        error = UnusableReason(where, written ? errno : writeError);
        if (written || !unnamed) {
            unlinkat(folder, temporary.c_str(), 0);
        }
        return false;
    }
    return true;
}

// The picture's time and size, from its open descriptor: exactly the file that is read.
struct PictureStatus {
    std::int64_t mtime = 0;
    std::uint64_t size = 0;
};

}  // namespace

int FlavorPixels(Flavor flavor)
{
    switch (flavor) {
    case Flavor::Large:
        return 256;
    case Flavor::XLarge:
        return 512;
    case Flavor::Normal:
        break;
    }
    return 128;
}

Flavor FlavorCovering(int pixels)
{
    for (const Flavor flavor : {Flavor::Normal, Flavor::Large}) {
        if (pixels <= FlavorPixels(flavor)) {
            return flavor;
        }
    }
    return Flavor::XLarge;
}

fs::path DefaultCacheRoot()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        return fs::path(cache) / "thumbnails";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/") / ".cache" / "thumbnails";
}

std::string SoftwareName()
{
    return std::string("Quillmere ") + QM_VERSION;
}

ThumbnailCache::ThumbnailCache(fs::path root)
    : root_(std::move(root))
{
}

fs::path ThumbnailCache::PathFor(const fs::path& file, Flavor flavor) const
{
    return root_ / FlavorFolder(flavor) / ThumbnailFileName(FileUri(Absolute(file)));
}

fs::path ThumbnailCache::FailurePathFor(const fs::path& file) const
{
    return root_ / "fail" / FailureFolder() / ThumbnailFileName(FileUri(Absolute(file)));
}

bool ThumbnailCache::IsCurrent(const fs::path& file, Flavor flavor) const
{
    const fs::path picture = Absolute(file);
    struct stat status {};
    if (stat(picture.c_str(), &status) != 0) {
        return false;
    }
    const Fd root(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd folder = root ? OpenFolderBelow(root.Get(), FlavorFolder(flavor)) : Fd();
    const Fd png = folder ? OpenThumbnail(folder.Get(), ThumbnailFileName(FileUri(picture))) : Fd();
    return png && MatchingText(png.Get(), FileUri(picture), status.st_mtim.tv_sec, {KeyUri, KeyMTime}).has_value();
}

int ThumbnailCache::RemoveStaleTemporaries(std::chrono::seconds age) const
{
    const Fd root(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        return 0;
    }
    const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
    int removed = 0;
    const auto sweep = [&](Fd folder) {
        DIR* listing = folder ? fdopendir(folder.Get()) : nullptr;
        if (listing == nullptr) {
            return;
        }
        // The listing owns the descriptor now.
        folder.Release();
        while (const dirent* entry = readdir(listing)) {
            const std::string_view name = entry->d_name;
            // Ours: the prefix, or the "<md5>.png.XXXXXX" of mkstemp that earlier versions used.
            const bool ours =
                name.starts_with(TemporaryPrefix) || (name.size() == 32 + 4 + 7 && name.substr(32, 5) == ".png.");
            struct stat status {};
            if (ours && fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(status.st_mode) && status.st_mtim.tv_sec < before
                && unlinkat(dirfd(listing), entry->d_name, 0) == 0) {
                ++removed;
            }
        }
        closedir(listing);
    };
    for (const char* flavor : {"normal", "large", "x-large", "xx-large"}) {
        sweep(OpenFolderBelow(root.Get(), flavor));
    }
    const Fd fail = OpenFolderBelow(root.Get(), "fail");
    if (fail) {
        sweep(OpenFolderBelow(fail.Get(), FailureFolder().c_str()));
    }
    return removed;
}

Outcome ThumbnailCache::Get(const fs::path& file, Flavor flavor, std::stop_token stop)
{
    return Opened(file, flavor, std::move(stop), true);
}

Outcome ThumbnailCache::Get(const OpenPicture& picture, Flavor flavor, std::stop_token stop)
{
    return Obtain({Absolute(picture.path), picture.fd}, flavor, std::move(stop), true);
}

Outcome ThumbnailCache::Ensure(const fs::path& file, Flavor flavor, std::stop_token stop)
{
    return Opened(file, flavor, std::move(stop), false);
}

Outcome ThumbnailCache::Ensure(const OpenPicture& picture, Flavor flavor, std::stop_token stop)
{
    return Obtain({Absolute(picture.path), picture.fd}, flavor, std::move(stop), false);
}

Outcome ThumbnailCache::Opened(const fs::path& file, Flavor flavor, std::stop_token stop, bool readCurrent)
{
    const fs::path picture = Absolute(file);
    // Not through a link (on the way too, below the output root), and not waiting on a pipe;
    // the descriptor is all that is read after this.
    const platform::OpenedFile opened = platform::OpenRegularFile(picture);
    if (!opened.fd) {
        Outcome outcome;
        outcome.reason = opened.problem;
        return outcome;
    }
    return Obtain({picture, opened.fd.Get()}, flavor, std::move(stop), readCurrent);
}

// A normal thumbnail made from a current large one (ours or another program's): a 256 px
// PNG shrinks in a fraction of the time a full-size JPEG decodes, and `quillmere
// thumbnails` leaves only large ones, so the grid's first screen would otherwise wait for
// the pictures themselves.
bool ThumbnailCache::FromLarge(const std::string& uri, std::int64_t mtime, std::uint64_t size, Outcome& outcome)
{
    const Fd root(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd folder = root ? OpenFolderBelow(root.Get(), FlavorFolder(Flavor::Large)) : Fd();
    const Fd large = folder ? OpenThumbnail(folder.Get(), ThumbnailFileName(uri)) : Fd();
    if (!large) {
        return false;
    }
    const std::optional<PngText> text = MatchingText(large.Get(), uri, mtime, {KeyUri, KeyMTime, KeyWidth, KeyHeight});
    QImage image;
    if (!text || (image = LoadThumbnail(large.Get(), FlavorPixels(Flavor::Large))).isNull()) {
        return false;
    }
    const QSize shrunk = ThumbnailSize(image.size(), FlavorPixels(Flavor::Normal));
    if (shrunk != image.size()) {
        image = image.scaled(shrunk, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    std::vector<std::pair<std::string, std::string>> keys{{KeyUri, uri},
                                                          {KeyMTime, std::to_string(mtime)},
                                                          {"Thumb::Size", std::to_string(size)}};
    for (const std::string& key : {KeyWidth, KeyHeight}) {
        if (const auto found = text->find(key); found != text->end()) {
            keys.emplace_back(key, found->second);
        }
    }
    keys.emplace_back("Software", SoftwareName());
    const std::string png = EncodePng(image, keys);
    std::string error;
    const Fd normal = png.empty() ? Fd() : OpenOrMakeFolder(root_, {FlavorFolder(Flavor::Normal)}, error);
    if (!normal
        || !WriteAtomically(png, normal.Get(), outcome.thumbnail.filename().string(), outcome.thumbnail.parent_path(),
                            error)) {
        return false;  // made from the picture instead, which says what is wrong with the cache
    }
    outcome.status = Outcome::Made;
    outcome.image = image;
    return true;
}

Outcome ThumbnailCache::Obtain(const OpenPicture& picture, Flavor flavor, std::stop_token stop, bool readCurrent)
{
    Outcome outcome;
    struct stat status {};
    if (fstat(picture.fd, &status) != 0) {
        outcome.reason = reasons::ErrnoReason(errno);
        return outcome;
    }
    if (!S_ISREG(status.st_mode)) {
        outcome.reason = reasons::Render(reasons::Kind::NotRegularFile);
        return outcome;
    }
    const std::int64_t mtime = status.st_mtim.tv_sec;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::string uri = FileUri(picture.path);
    const std::string name = ThumbnailFileName(uri);
    outcome.thumbnail = root_ / FlavorFolder(flavor) / name;

    const Fd root(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Fd folder = root ? OpenFolderBelow(root.Get(), FlavorFolder(flavor)) : Fd();
    if (const Fd current = folder ? OpenThumbnail(folder.Get(), name) : Fd();
        current && MatchingText(current.Get(), uri, mtime, {KeyUri, KeyMTime})) {
        outcome.status = Outcome::Current;
        // A thumbnail whose image does not load is made again below.
        if (!readCurrent || !(outcome.image = LoadThumbnail(current.Get(), FlavorPixels(flavor))).isNull()) {
            return outcome;
        }
    }
    const fs::path failure = FailurePathFor(picture.path);
    const Fd failFolder = root ? OpenFolderBelow(root.Get(), "fail") : Fd();
    const Fd ourFailFolder = failFolder ? OpenFolderBelow(failFolder.Get(), FailureFolder().c_str()) : Fd();
    if (const Fd entry = ourFailFolder ? OpenThumbnail(ourFailFolder.Get(), name) : Fd()) {
        if (const std::optional<PngText> failed =
                MatchingText(entry.Get(), uri, mtime, {KeyUri, KeyMTime, KeyReason})) {
            const auto reason = failed->find(KeyReason);
            outcome.status = Outcome::Broken;
            outcome.reason = reason != failed->end() ? reason->second : reasons::Render(reasons::Kind::PictureCorrupt);
            outcome.thumbnail = failure;
            return outcome;
        }
    }

    if (flavor == Flavor::Normal && FromLarge(uri, mtime, size, outcome)) {
        return outcome;
    }

    // A file larger than any picture the program saves is not read at all.
    Decoded decoded;
    if (size > LargestPictureBytes) {
        decoded.status = Decoded::TooLarge;
        decoded.error = TooLargeFileReason();
    } else {
        DecodeOptions options;
        options.box = QSize(FlavorPixels(flavor), FlavorPixels(flavor));
        options.stop = stop;
        decoded = Decode({{}, picture.fd}, options);
    }
    switch (decoded.status) {
    case Decoded::Whole:
        break;
    case Decoded::Stopped:
        outcome.status = Outcome::Stopped;
        return outcome;
    case Decoded::TooLarge:
        // No failure entry: what is too large depends on the budget of the program that looks.
        outcome.status = Outcome::TooLarge;
        outcome.reason = decoded.error;
        return outcome;
    case Decoded::Broken: {
        outcome.status = Outcome::Broken;
        outcome.reason = decoded.error;
        outcome.thumbnail = failure;
        QImage mark(1, 1, QImage::Format_ARGB32);
        mark.fill(Qt::transparent);
        const std::string png = EncodePng(mark, {{KeyUri, uri},
                                                 {KeyMTime, std::to_string(mtime)},
                                                 {KeyReason, decoded.error},
                                                 {"Software", SoftwareName()}});
        std::string error;
        // Without the entry the picture is only tried again next time; it is broken either way.
        if (const Fd entries = OpenOrMakeFolder(root_, {"fail", FailureFolder()}, error)) {
            WriteAtomically(png, entries.Get(), name, failure.parent_path(), error);
        }
        return outcome;
    }
    }
    outcome.image = decoded.image;
    const std::string png = EncodePng(decoded.image, {{KeyUri, uri},
                                                      {KeyMTime, std::to_string(mtime)},
                                                      {"Thumb::Size", std::to_string(size)},
                                                      {KeyWidth, std::to_string(decoded.size.width())},
                                                      {KeyHeight, std::to_string(decoded.size.height())},
                                                      {"Software", SoftwareName()}});
    if (png.empty()) {
        outcome.status = Outcome::Failed;
        outcome.reason = reasons::Render(reasons::Kind::ThumbnailUnencodable);
        return outcome;
    }
    const Fd into = OpenOrMakeFolder(root_, {FlavorFolder(flavor)}, outcome.reason);
    if (!into || !WriteAtomically(png, into.Get(), name, outcome.thumbnail.parent_path(), outcome.reason)) {
        outcome.status = Outcome::CacheUnusable;
    } else {
        outcome.status = Outcome::Made;
    }
    return outcome;
}

}  // namespace qm::thumbnails
