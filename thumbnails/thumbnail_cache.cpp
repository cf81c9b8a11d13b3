#include "thumbnails/thumbnail_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "thumbnails/file_uri.h"
#include "thumbnails/picture_decode.h"
#include "thumbnails/png_text.h"
#include "thumbnails/png_write.h"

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

fs::path Absolute(const fs::path& file)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(file, error);
    return (error ? file : absolute).lexically_normal();
}

std::string SystemError(const std::string& what, int error)
{
    return what + "（" + std::strerror(error) + "）";
}

// The picture's text chunks when they say it belongs to `uri` at `mtime`.
std::optional<PngText> MatchingText(const fs::path& png, const std::string& uri, std::int64_t mtime,
                                    const std::set<std::string>& wanted)
{
    std::optional<PngText> text = ReadPngText(png, wanted);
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

// The cache's folders are private to the user (0700), as the standard asks.
bool MakePrivateFolders(const fs::path& root, const fs::path& below, std::string& error)
{
    std::error_code failure;
    fs::create_directories(root.parent_path(), failure);
    fs::path folder = root;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = SystemError("无法创建文件夹 " + folder.string(), errno);
        return false;
    }
    for (const fs::path& part : below) {
        folder /= part;
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = SystemError("无法创建文件夹 " + folder.string(), errno);
            return false;
        }
    }
    return true;
}

// Writes the PNG whole or not at all: to a temporary beside it (0600), renamed over it.
bool WriteAtomically(const std::string& png, const fs::path& destination, const fs::path& root, std::string& error)
{
    const std::string pattern = destination.string() + ".XXXXXX";
    std::string temporary = pattern;
    int fd = mkstemp(temporary.data());
    if (fd < 0 && errno == ENOENT) {
        if (!MakePrivateFolders(root, destination.parent_path().lexically_relative(root), error)) {
            return false;
        }
        // A failed mkstemp may have filled in the pattern.
        temporary = pattern;
        fd = mkstemp(temporary.data());
    }
    if (fd < 0) {
        error = SystemError("无法写入缩略图", errno);
        return false;
    }
    const char* data = png.data();
    std::size_t left = static_cast<std::size_t>(png.size());
    bool written = fchmod(fd, 0600) == 0;
    while (written && left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        data += n > 0 ? n : 0;
        left -= n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    const int writeError = errno;
    if (close(fd) != 0 && written) {
        written = false;
    }
    if (!written || rename(temporary.c_str(), destination.c_str()) != 0) {
        error = SystemError("无法写入缩略图", written ? errno : writeError);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

struct PictureFile {
    std::string_view bytes;  // in the reading thread's buffer, until its next read
    std::int64_t mtime = 0;
    std::uint64_t size = 0;
};

// Each worker reads every picture into the same buffer: a fresh one for each would be
// zero-filled and faulted in page by page, a tenth of the time of making a thumbnail.
// Read rather than mapped: a file cut short under a mapping would kill the process.
class ReadBuffer {
public:
    char* Reserve(std::size_t size)
    {
        if (size > capacity_ || (capacity_ > Kept && size <= Kept)) {
            capacity_ = std::max<std::size_t>(size, 1);
            data_ = std::make_unique_for_overwrite<char[]>(capacity_);
        }
        return data_.get();
    }

private:
    static constexpr std::size_t Kept = 8 << 20;  // more is given back after a large picture
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
};

// The picture's bytes with the time and size of exactly what was read.
std::optional<PictureFile> ReadPicture(const fs::path& path, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError("无法读取图片", errno);
        return std::nullopt;
    }
    struct stat status {};
    PictureFile picture;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "不是普通文件";
        close(fd);
        return std::nullopt;
    }
    picture.mtime = status.st_mtim.tv_sec;
    picture.size = static_cast<std::uint64_t>(status.st_size);
    thread_local ReadBuffer buffer;
    char* data = buffer.Reserve(picture.size);
    std::size_t done = 0;
    while (done < picture.size) {
        const ssize_t n = read(fd, data + done, picture.size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = SystemError("无法读取图片", errno);
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    picture.bytes = std::string_view(data, done);
    return picture;
}

}  // namespace

// A normal thumbnail made from a current large one (ours or another program's): a 256 px
// PNG shrinks in a fraction of the time a full-size JPEG decodes, and `quillmere
// thumbnails` leaves only large ones, so the grid's first screen would otherwise wait for
// the pictures themselves.
bool ThumbnailCache::FromLarge(const fs::path& picture, const std::string& uri, std::int64_t mtime, std::uint64_t size,
                               Outcome& outcome)
{
    const fs::path large = PathFor(picture, Flavor::Large);
    const std::optional<PngText> text = MatchingText(large, uri, mtime, {KeyUri, KeyMTime, KeyWidth, KeyHeight});
    QImage image;
    if (!text || !image.load(QString::fromStdString(large.string()), "PNG")) {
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
    if (png.empty() || !WriteAtomically(png, outcome.thumbnail, root_, outcome.reason)) {
        outcome.reason.clear();
        return false;  // made from the picture instead
    }
    outcome.status = Outcome::Made;
    outcome.image = image;
    return true;
}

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
    return root_ / "fail" / (std::string("quillmere-") + QM_VERSION) / ThumbnailFileName(FileUri(Absolute(file)));
}

bool ThumbnailCache::IsCurrent(const fs::path& file, Flavor flavor) const
{
    const fs::path picture = Absolute(file);
    struct stat status {};
    if (stat(picture.c_str(), &status) != 0) {
        return false;
    }
    return MatchingText(PathFor(picture, flavor), FileUri(picture), status.st_mtim.tv_sec, {KeyUri, KeyMTime})
        .has_value();
}

Outcome ThumbnailCache::Get(const fs::path& file, Flavor flavor)
{
    return Obtain(file, flavor, true);
}

Outcome ThumbnailCache::Ensure(const fs::path& file, Flavor flavor)
{
    return Obtain(file, flavor, false);
}

Outcome ThumbnailCache::Obtain(const fs::path& file, Flavor flavor, bool readCurrent)
{
    Outcome outcome;
    const fs::path picture = Absolute(file);
    struct stat status {};
    if (stat(picture.c_str(), &status) != 0) {
        outcome.reason = SystemError("无法读取图片", errno);
        return outcome;
    }
    const std::string uri = FileUri(picture);
    const std::string name = ThumbnailFileName(uri);
    outcome.thumbnail = root_ / FlavorFolder(flavor) / name;
    if (MatchingText(outcome.thumbnail, uri, status.st_mtim.tv_sec, {KeyUri, KeyMTime})) {
        outcome.status = Outcome::Current;
        // A thumbnail whose image does not load is made again below.
        if (!readCurrent || outcome.image.load(QString::fromStdString(outcome.thumbnail.string()), "PNG")) {
            return outcome;
        }
    }
    const fs::path failure = FailurePathFor(picture);
    if (const std::optional<PngText> failed =
            MatchingText(failure, uri, status.st_mtim.tv_sec, {KeyUri, KeyMTime, KeyReason})) {
        const auto reason = failed->find(KeyReason);
        outcome.status = Outcome::Broken;
        outcome.reason = reason != failed->end() ? reason->second : "图片已损坏";
        outcome.thumbnail = failure;
        return outcome;
    }

    if (flavor == Flavor::Normal
        && FromLarge(picture, uri, status.st_mtim.tv_sec, static_cast<std::uint64_t>(status.st_size), outcome)) {
        return outcome;
    }

    // A file larger than any picture the program saves is not read into memory at all.
    Decoded decoded;
    std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    std::string mtime = std::to_string(status.st_mtim.tv_sec);
    if (size > LargestPictureBytes) {
        decoded.error = TooLargeFileReason();
    } else {
        std::optional<PictureFile> read = ReadPicture(picture, outcome.reason);
        if (!read) {
            outcome.status = Outcome::Failed;
            return outcome;
        }
        decoded = DecodeScaled(read->bytes, FlavorPixels(flavor));
        size = read->size;
        mtime = std::to_string(read->mtime);
    }
    if (decoded.image.isNull()) {
        outcome.status = Outcome::Broken;
        outcome.reason = decoded.error;
        outcome.thumbnail = failure;
        QImage mark(1, 1, QImage::Format_ARGB32);
        mark.fill(Qt::transparent);
        const std::string png = EncodePng(
            mark, {{KeyUri, uri}, {KeyMTime, mtime}, {KeyReason, decoded.error}, {"Software", SoftwareName()}});
        std::string error;
        // Without the entry the picture is only tried again next time; it is broken either way.
        WriteAtomically(png, failure, root_, error);
        return outcome;
    }
    outcome.image = decoded.image;
    const std::string png = EncodePng(decoded.image, {{KeyUri, uri},
                                                      {KeyMTime, mtime},
                                                      {"Thumb::Size", std::to_string(size)},
                                                      {KeyWidth, std::to_string(decoded.size.width())},
                                                      {KeyHeight, std::to_string(decoded.size.height())},
                                                      {"Software", SoftwareName()}});
    if (png.empty()) {
        outcome.status = Outcome::Failed;
        outcome.reason = "无法编码缩略图";
    } else if (!WriteAtomically(png, outcome.thumbnail, root_, outcome.reason)) {
        outcome.status = Outcome::Failed;
    } else {
        outcome.status = Outcome::Made;
    }
    return outcome;
}

}  // namespace qm::thumbnails
