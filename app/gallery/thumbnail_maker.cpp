#include "app/gallery/thumbnail_maker.h"

#include "thumbnails/picture_decode.h"
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/work_queue.h"

namespace qm::app {
namespace {

using headless::PictureThumbnail;

PictureThumbnail::State StateOf(thumbnails::Outcome::Status status)
{
    switch (status) {
    case thumbnails::Outcome::Current:
        return PictureThumbnail::State::Current;
    case thumbnails::Outcome::Made:
        return PictureThumbnail::State::Made;
    case thumbnails::Outcome::Broken:
    case thumbnails::Outcome::TooLarge:
        return PictureThumbnail::State::Broken;
    case thumbnails::Outcome::Stopped:
    case thumbnails::Outcome::Failed:
    case thumbnails::Outcome::CacheUnusable:
        break;
    }
    return PictureThumbnail::State::Failed;
}

}  // namespace

void MakeThumbnails(const std::vector<std::filesystem::path>& pictures, std::stop_token stop,
                    const std::function<void(const PictureThumbnail&)>& done)
{
    thumbnails::SetDecodeBudget(thumbnails::CommandDecodeBudget);
    thumbnails::ThumbnailCache cache;
    cache.RemoveStaleTemporaries();
    thumbnails::WorkQueue queue;
    for (const std::filesystem::path& picture : pictures) {
        queue.Push(picture.native(), [&cache, &done, &stop, picture] {
            if (stop.stop_requested()) {
                return;
            }
            const thumbnails::Outcome outcome = cache.Ensure(picture, thumbnails::Flavor::Large, stop);
            if (outcome.status == thumbnails::Outcome::Stopped) {
                return;
            }
            done({picture, StateOf(outcome.status), outcome.reason});
        });
    }
    queue.Wait();
}

}  // namespace qm::app
