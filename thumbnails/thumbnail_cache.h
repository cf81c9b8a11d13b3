#pragma once

#include <QImage>

#include <filesystem>
#include <string>

namespace qm::thumbnails {

// The two sizes file managers share: 128 and 256 pixels on the longer side.
enum class Flavor { Normal, Large };

// $XDG_CACHE_HOME/thumbnails.
std::filesystem::path DefaultCacheRoot();

struct Outcome {
    enum Status { Current, Made, Broken, Failed } status = Failed;
    QImage image;
    std::string reason;
    std::filesystem::path thumbnail;
};

// For now this only scales at decode time; nothing is kept on disk.
class ThumbnailCache {
public:
    explicit ThumbnailCache(std::filesystem::path root = DefaultCacheRoot());

    std::filesystem::path PathFor(const std::filesystem::path& file, Flavor flavor) const;
    Outcome Get(const std::filesystem::path& file, Flavor flavor);
    bool IsCurrent(const std::filesystem::path& file, Flavor flavor) const;

private:
    std::filesystem::path root_;
};

}  // namespace qm::thumbnails
