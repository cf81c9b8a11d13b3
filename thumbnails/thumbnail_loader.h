#pragma once

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "thumbnails/thumbnail_cache.h"

namespace qm::thumbnails {

// Makes thumbnails on a pool of workers, one per core, visible pictures first. Each
// request is answered once, on the loader's thread, by ready() or broken().
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailLoader(std::filesystem::path root = DefaultCacheRoot(), QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    void Request(const QString& file, Flavor flavor, bool visible);
    // The files now on screen go before every other waiting request.
    void SetVisible(const QStringList& files);
    // Drops every request not yet started.
    void Clear();

signals:
    void ready(const QString& file, qm::thumbnails::Flavor flavor, const QImage& thumbnail);
    void broken(const QString& file, const QString& reason);

private:
    struct Job {
        QString file;
        Flavor flavor;
    };
    void RunOne();

    std::filesystem::path root_;
    std::mutex mutex_;
    std::deque<Job> waiting_;
    QThreadPool pool_;
};

}  // namespace qm::thumbnails
