/*
 * Runs thumbnail requests as jobs on a work queue and reports the results as signals. Request
 * records the file and flavour in pending_, and its job gets the thumbnail from the cache, then
 * posts the outcome to Answer, which drops the record and emits ready or broken. Clear turns the
 * tags of dropped jobs back into records to erase. mutex_ guards pending_.
 */
#include "thumbnails/thumbnail_loader.h"

#include <QMetaObject>

#include <iterator>
#include <string_view>

#include "thumbnails/work_queue.h"

#include "reasons/reasons.h"

namespace qm::thumbnails {
namespace {

// Both arrays follow the enum's order: Tag indexes the letters by flavour, and Clear maps a
// letter's position back, so L at 1 gives Large.
constexpr Flavor Flavors[] = {Flavor::Normal, Flavor::Large, Flavor::XLarge};
constexpr char FlavorLetters[] = "NLX";

// A job's tag in the queue: the path and the flavour (a path holds no newline here).
std::string Tag(const QString& file, Flavor flavor)
{
    return file.toStdString() + '\n' + FlavorLetters[static_cast<int>(flavor)];
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(std::filesystem::path root, QObject* parent, unsigned workers)
    : QObject(parent)
    , cache_(std::move(root))
    , queue_(std::make_unique<WorkQueue>(workers))
{
    qRegisterMetaType<qm::thumbnails::Flavor>("qm::thumbnails::Flavor");
    // What an interrupted run left goes first, off the thread that shows the thumbnails.
    queue_->Push({}, [this] { cache_.RemoveStaleTemporaries(); });
}

ThumbnailLoader::~ThumbnailLoader()
{
    // Jobs use this object and its cache, so the queue goes first.
    queue_.reset();
}

void ThumbnailLoader::Request(const QString& file, Flavor flavor, bool visible)
{
    const std::string path = file.toStdString();
    {
        std::lock_guard lock(mutex_);
        // A pair already pending gets no second job; a visible request only promotes the first.
        if (!pending_.emplace(file, flavor).second) {
            if (visible) {
                queue_->Promote({Tag(file, flavor)});
            }
            return;
        }
    }
    queue_->Push(
        Tag(file, flavor),
        [this, file, flavor, path, stop = queue_->StopToken()] {
            Outcome outcome = cache_.Get(path, flavor, stop);
            if (outcome.status == Outcome::Stopped) {
                return;  // the loader is going
            }
            // The job's outcome crosses to this object's thread, where the signals are emitted.
            QMetaObject::invokeMethod(
                this, [this, file, flavor, outcome = std::move(outcome)] { Answer(file, flavor, outcome); },
                Qt::QueuedConnection);
        },
        visible);
}

void ThumbnailLoader::SetVisible(const QStringList& files)
{
    std::vector<std::string> tags;
    tags.reserve(static_cast<std::size_t>(files.size()) * std::size(Flavors));
    for (const QString& file : files) {
        for (const Flavor flavor : Flavors) {
            tags.push_back(Tag(file, flavor));
        }
    }
    queue_->Promote(tags);
}

void ThumbnailLoader::Clear()
{
    const std::vector<std::string> dropped = queue_->Clear();
    std::lock_guard lock(mutex_);
    for (const std::string& tag : dropped) {
        // For "/a/b.jpg\nL" the cut is 8 and the letter sits at 9.
        const std::size_t cut = tag.rfind('\n');
        // The cache's own chores carry no tag and are no request of the view's.
        if (cut == std::string::npos || cut + 1 >= tag.size()) {
            continue;
        }
        const Flavor flavor = Flavors[std::string_view(FlavorLetters).find(tag[cut + 1])];
        // Left in place, the record would make later requests for this thumbnail return without a
        // job.
        pending_.erase({QString::fromStdString(tag.substr(0, cut)), flavor});
    }
}

void ThumbnailLoader::Answer(const QString& file, Flavor flavor, const Outcome& outcome)
{
    {
        // The lock ends before the signals, so a directly connected slot can call Request again.
        std::lock_guard lock(mutex_);
        pending_.erase({file, flavor});
    }
    // The image decides, not the status: CacheUnusable still carries one and counts as ready.
    if (!outcome.image.isNull()) {
        emit ready(file, flavor, outcome.image);
    } else {
        emit broken(
            file,
            QString::fromStdString(outcome.reason.empty() ? reasons::Render(reasons::Kind::Unknown) : outcome.reason),
            outcome.status == Outcome::TooLarge);
    }
}

}  // namespace qm::thumbnails
