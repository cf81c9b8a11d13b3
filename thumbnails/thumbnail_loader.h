#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "thumbnails/thumbnail_cache.h"

namespace qm::thumbnails {

class WorkQueue;

// Thumbnails for a view: a pool of workers (one per core) on a ThumbnailCache reads or
// makes them, the requests marked visible first, and the answers come as signals on the
// loader's own thread, so the thread that shows them never decodes. Each request is
// answered once, by ready() or broken() (a thumbnail made but not kept, as in a cache that
// cannot be written, still comes by ready()); a request for a picture and flavour already
// waiting or under way joins it and shares its answer.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // `workers` 0 means one per core.
    explicit ThumbnailLoader(std::filesystem::path root = DefaultCacheRoot(), QObject* parent = nullptr,
                             unsigned workers = 0);
    // Waiting requests go unanswered; those under way are stopped (a decode within a row of
    // blocks), so a closing window does not wait for pictures it will not show.
    ~ThumbnailLoader() override;

    // `file` is a path as on disk (UTF-8).
    void Request(const QString& file, Flavor flavor, bool visible);
    // These go to the front of the queue, in this order.
    void SetVisible(const QStringList& files);
    // Drops the waiting requests (they are not answered); those under way still are.
    void Clear();

signals:
    void ready(const QString& file, qm::thumbnails::Flavor flavor, const QImage& thumbnail);
    // `tooLarge`: the picture is whole but decoding it would cost more than the decode budget.
    void broken(const QString& file, const QString& reason, bool tooLarge);

private:
    void Answer(const QString& file, Flavor flavor, const Outcome& outcome);

    ThumbnailCache cache_;
    std::mutex mutex_;
    std::set<std::pair<QString, Flavor>> pending_;  // waiting or under way
    // Last: its workers are joined before anything they use goes.
    std::unique_ptr<WorkQueue> queue_;
};

}  // namespace qm::thumbnails
