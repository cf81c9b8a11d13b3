#include "thumbnails/thumbnail_loader.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace qm::thumbnails {

ThumbnailLoader::ThumbnailLoader(std::filesystem::path root, QObject* parent)
    : QObject(parent)
    , root_(std::move(root))
{
    qRegisterMetaType<qm::thumbnails::Flavor>();
    pool_.setObjectName(QStringLiteral("thumbnails"));
}

ThumbnailLoader::~ThumbnailLoader()
{
    Clear();
    pool_.waitForDone();
}

void ThumbnailLoader::Request(const QString& file, Flavor flavor, bool visible)
{
    {
        std::lock_guard lock(mutex_);
        if (visible) {
            waiting_.push_front({file, flavor});
        } else {
            waiting_.push_back({file, flavor});
        }
    }
    pool_.start([this] { RunOne(); });
}

void ThumbnailLoader::SetVisible(const QStringList& files)
{
    const QSet<QString> shown(files.begin(), files.end());
    std::lock_guard lock(mutex_);
    std::stable_partition(waiting_.begin(), waiting_.end(),
                          [&shown](const Job& job) { return shown.contains(job.file); });
}

void ThumbnailLoader::Clear()
{
    std::lock_guard lock(mutex_);
    waiting_.clear();
}

void ThumbnailLoader::RunOne()
{
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            return;
        }
        job = std::move(waiting_.front());
        waiting_.pop_front();
    }
    ThumbnailCache cache(root_);
    Outcome outcome = cache.Get(job.file.toStdString(), job.flavor);
    if (outcome.status == Outcome::Current || outcome.status == Outcome::Made) {
        QMetaObject::invokeMethod(
            this, [this, job, image = std::move(outcome.image)] { emit ready(job.file, job.flavor, image); },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this, [this, job, reason = QString::fromStdString(outcome.reason)] { emit broken(job.file, reason); },
            Qt::QueuedConnection);
    }
}

}  // namespace qm::thumbnails
