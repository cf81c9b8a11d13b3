#include "thumbnails/thumbnail_cache.h"

#include <QCryptographicHash>
#include <QImageReader>
#include <QUrl>

#include <cstdlib>
#include <utility>

namespace qm::thumbnails {

std::filesystem::path DefaultCacheRoot()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache) {
        return std::filesystem::path(cache) / "thumbnails";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".cache" / "thumbnails";
}

ThumbnailCache::ThumbnailCache(std::filesystem::path root)
    : root_(std::move(root))
{
}

std::filesystem::path ThumbnailCache::PathFor(const std::filesystem::path& file, Flavor flavor) const
{
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
    const QByteArray md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();
    return root_ / (flavor == Flavor::Large ? "large" : "normal") / (md5.toStdString() + ".png");
}

Outcome ThumbnailCache::Get(const std::filesystem::path& file, Flavor flavor)
{
    const int edge = flavor == Flavor::Large ? 256 : 128;
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > edge || size.height() > edge)) {
        reader.setScaledSize(size.scaled(edge, edge, Qt::KeepAspectRatio));
    }
    Outcome outcome;
    outcome.image = reader.read();
    if (outcome.image.isNull()) {
        outcome.status = Outcome::Broken;
        outcome.reason = reader.errorString().toStdString();
        return outcome;
    }
    outcome.status = Outcome::Made;
    return outcome;
}

bool ThumbnailCache::IsCurrent(const std::filesystem::path&, Flavor) const
{
    return false;
}

}  // namespace qm::thumbnails
