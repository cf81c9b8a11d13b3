#pragma once

#include <QImage>
#include <QMetaType>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace qm::thumbnails {

enum class Flavor {
    Normal,  // 128 px, in normal/
    Large,   // 256 px, in large/
    XLarge,  // 512 px, in x-large/
};

// The longest side of a flavour's thumbnails.
int FlavorPixels(Flavor flavor);
// The smallest flavour whose thumbnails cover `pixels` device pixels; the largest when none does.
Flavor FlavorCovering(int pixels);

// $XDG_CACHE_HOME/thumbnails, else ~/.cache/thumbnails.
std::filesystem::path DefaultCacheRoot();

// "Quillmere <version>": the Software key of our thumbnails.
std::string SoftwareName();

struct Outcome {
    enum Status {
        Current,        // a thumbnail was there and still matches the file (ours or another program's)
        Made,           // made now
        Broken,         // the picture does not decode; a failure entry says so (made now or before)
        TooLarge,       // decoding the picture would cost more than the whole decode budget
        Stopped,        // the stop came before the thumbnail was made
        Failed,         // the picture could not be read, or is no regular file
        CacheUnusable,  // the thumbnail was made (in `image`) but the cache cannot take it
    } status = Failed;
    QImage image;        // the thumbnail; null unless current, made or unusable, and after Ensure when current
    std::string reason;  // why not made (UTF-8); for CacheUnusable, the folder and why
    std::filesystem::path thumbnail;  // the PNG that holds it (the failure entry when broken)
};

// A picture the caller has opened (a regular file, checked below the folder it lies in) and
// the path its thumbnail is named by. The descriptor stays the caller's.
struct OpenPicture {
    std::filesystem::path path;
    int fd = -1;
};

// The freedesktop thumbnail cache: a PNG per picture and size, named by the MD5 of the
// picture's file:// address, and current while its Thumb::URI and Thumb::MTime match the
// picture. A picture that does not decode gets an entry under fail/quillmere-<version>/
// instead and is not tried again until it changes. Thumbnails that another program made
// are taken as they are. Thread-safe: every call works on the file system only, and
// writes go to a temporary renamed into place, so concurrent makers of one thumbnail
// leave a whole file. The cache's own files are opened relative to its folders, without
// following a link or waiting on a pipe; only its root and the root's parents may be links.
class ThumbnailCache {
public:
    explicit ThumbnailCache(std::filesystem::path root = DefaultCacheRoot());

    const std::filesystem::path& Root() const { return root_; }
    // The thumbnail's name for a picture (relative names are taken from the current folder).
    std::filesystem::path PathFor(const std::filesystem::path& file, Flavor flavor) const;
    // Where the picture's failure entry goes.
    std::filesystem::path FailurePathFor(const std::filesystem::path& file) const;

    // The current thumbnail, read, or one made now (or the picture's failure). A path is
    // opened here as platform::OpenRegularFile opens it (below the output root no link is
    // followed on the way); an OpenPicture is read as it is.
    Outcome Get(const std::filesystem::path& file, Flavor flavor, std::stop_token stop = {});
    Outcome Get(const OpenPicture& picture, Flavor flavor, std::stop_token stop = {});
    // The same, without reading a current thumbnail's image: what filling the cache needs.
    Outcome Ensure(const std::filesystem::path& file, Flavor flavor, std::stop_token stop = {});
    Outcome Ensure(const OpenPicture& picture, Flavor flavor, std::stop_token stop = {});
    // Whether a current thumbnail is there; reads its text chunks only.
    bool IsCurrent(const std::filesystem::path& file, Flavor flavor) const;

    // Removes the temporaries of ours older than `age` that an interrupted run left in the
    // cache's folders; the number removed.
    int RemoveStaleTemporaries(std::chrono::seconds age = std::chrono::minutes(10)) const;

private:
    Outcome Opened(const std::filesystem::path& file, Flavor flavor, std::stop_token stop, bool readCurrent);
    Outcome Obtain(const OpenPicture& picture, Flavor flavor, std::stop_token stop, bool readCurrent);
    // Makes the normal thumbnail by shrinking a current large one; false when there is none.
    bool FromLarge(const std::string& uri, std::int64_t mtime, std::uint64_t size, Outcome& outcome);

    std::filesystem::path root_;
};

}  // namespace qm::thumbnails

Q_DECLARE_METATYPE(qm::thumbnails::Flavor)
