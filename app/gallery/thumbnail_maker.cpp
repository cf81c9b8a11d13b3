/*
 * Queues one job for each picture, which opens the file below the set's root descriptor and has
 * one shared cache make or confirm its large thumbnail. Results go to `done` from inside the jobs,
 * so it can be called from the queue's workers, and MakeThumbnails returns only after waiting for
 * the queue.
 */
#include "app/gallery/thumbnail_maker.h"

#include "platform/beneath.h"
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
        return PictureThumbnail::State::Broken;
    case thumbnails::Outcome::TooLarge:
        return PictureThumbnail::State::TooLarge;
    case thumbnails::Outcome::CacheUnusable:
        return PictureThumbnail::State::CacheUnusable;
    // MakeThumbnails returns on Stopped before it asks for a state, so from there only Failed
    // takes this path.
    case thumbnails::Outcome::Stopped:
    case thumbnails::Outcome::Failed:
        break;
    }
    return PictureThumbnail::State::Failed;
}

}  // namespace

void MakeThumbnails(const headless::PictureSet& pictures, std::stop_token stop,
                    const std::function<void(const PictureThumbnail&)>& done)
{
    thumbnails::SetDecodeBudget(thumbnails::CommandDecodeBudget);
    thumbnails::ThumbnailCache cache;
    cache.RemoveStaleTemporaries();
    thumbnails::WorkQueue queue;
    for (const std::filesystem::path& relative : pictures.relative) {
        // The captured references stay good because Wait() below holds this function open;
        // `relative` is copied, so the job does not lean on the loop variable.
        queue.Push(relative.native(), [&cache, &done, &stop, &pictures, relative] {
            // A job that starts after a stop reports nothing, so `done` may be called fewer times
            // than there are pictures.
            if (stop.stop_requested()) {
                return;
            }
            const std::filesystem::path picture = pictures.root / relative;
            // The tree's writers may have put a link, a pipe or a device there since the walk.
            platform::OpenedFile opened = platform::OpenRegularBelow(pictures.rootFd, relative);
            if (!opened.fd) {
                done({picture, PictureThumbnail::State::Failed, opened.problem});
                return;
            }
            // `opened` must live until Ensure() returns, since the cache is handed only its raw
            // descriptor.
            const thumbnails::Outcome outcome =
                cache.Ensure(thumbnails::OpenPicture{picture, opened.fd.Get()}, thumbnails::Flavor::Large, stop);
            if (outcome.status == thumbnails::Outcome::Stopped) {
                return;
            }
            done({picture, StateOf(outcome.status), outcome.reason});
        });
    }
    queue.Wait();
}

}  // namespace qm::app
