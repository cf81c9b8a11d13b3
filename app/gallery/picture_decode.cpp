#include "app/gallery/picture_decode.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdint>
#include <utility>

#include "app/gallery/detached_job.h"
#include "platform/beneath.h"
#include "thumbnails/picture_decode.h"

namespace qm::app {
namespace {

// What a 1:1 decode may hold (32-bit pixels): a few of the site's posters at once, well
// under the program's memory bound. Larger pictures are shown at screen size only.
constexpr std::uint64_t FullSizeBytes = std::uint64_t{128} * 1024 * 1024;

}  // namespace

ScreenPicture DecodeForScreen(const std::filesystem::path& root, const std::filesystem::path& file, int longest,
                              std::stop_token stop)
{
    ScreenPicture shown;
    const std::filesystem::path relative = file.lexically_relative(root);
    if (root.empty() || relative.empty() || *relative.begin() == "..") {
        shown.problem = "不在输出文件夹之内";
        return shown;
    }
    const platform::OpenedFile folder = platform::OpenFolder(root);
    if (!folder.fd) {
        shown.problem = folder.problem;
        return shown;
    }
    const platform::OpenedFile opened = platform::OpenRegularBelow(folder.fd.Get(), relative);
    if (!opened.fd) {
        shown.problem = opened.problem;
        return shown;
    }
    const platform::WholeFile bytes = platform::ReadWhole(opened.fd.Get(), thumbnails::LargestPictureBytes);
    if (!bytes.problem.empty() || stop.stop_requested()) {
        shown.problem = bytes.problem;
        return shown;
    }
    if (longest <= 0) {
        // The header alone says what its own size would cost.
        QByteArray data = QByteArray::fromRawData(bytes.bytes.data(), static_cast<qsizetype>(bytes.bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        const QSize size = QImageReader(&buffer).size();
        if (size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4 > FullSizeBytes) {
            shown.size = size;
            shown.tooLarge = true;
            shown.problem = "太大";
            return shown;
        }
    }
    // Every decode of the window goes through here, JPEGs by the program's own libjpeg path.
    thumbnails::Decoded decoded = thumbnails::DecodeScaled(bytes.bytes, longest > 0 ? longest : INT32_MAX);
    shown.size = decoded.size;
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
