#include "app/gallery/picture_decode.h"

#include <utility>

#include "app/gallery/detached_job.h"
#include "app/gallery/saved_file.h"
#include "thumbnails/picture_decode.h"

namespace qm::app {

ScreenPicture DecodeForScreen(const std::filesystem::path& root, const std::filesystem::path& file, int longest,
                              std::stop_token stop)
{
    ScreenPicture shown;
    const platform::OpenedFile opened = OpenSavedFile(root, file);
    if (!opened.fd) {
        shown.problem = opened.problem;
        return shown;
    }
    // Every decode of the window goes through here: the shared budget, the stop, and JPEGs
    // by the program's own libjpeg path. A picture whose own size costs more than the whole
    // budget is too large for 1:1 and still shown at screen size.
    thumbnails::DecodeOptions options;
    if (longest > 0) {
        options.box = QSize(longest, longest);
    }
    options.stop = std::move(stop);
    thumbnails::Decoded decoded = thumbnails::Decode({{}, opened.fd.Get()}, options);
    shown.size = decoded.size;
    shown.tooLarge = decoded.status == thumbnails::Decoded::TooLarge;
    shown.image = std::move(decoded.image);
    shown.problem = std::move(decoded.error);
    return shown;
}

DetachedJob* DecodeInBackground(const std::filesystem::path& root, const std::filesystem::path& file, int longest,
                                QObject* context, std::function<void(const ScreenPicture&)> done)
{
    return DetachedJob::Start<ScreenPicture>(
        context, [root, file, longest](std::stop_token stop) { return DecodeForScreen(root, file, longest, stop); },
        [done = std::move(done)](ScreenPicture shown) { done(shown); });
}

}  // namespace qm::app
