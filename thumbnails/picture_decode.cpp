/*
 * Turns a picture in memory or in an open file into an image fitted to a box, or into a status
 * with a reason. Decode looks at the first bytes and hands the picture to the JPEG, PNG or Qt
 * path; the Qt path is here, and its size arithmetic, reservation and reason texts also serve the
 * PNG decoder. The order in the Qt path matters: header size, pixel cap, target size, reservation,
 * then pixels, so that an oversized claim is turned down before its pixels are decoded.
 */
#include "thumbnails/picture_decode.h"

#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <mutex>

#include "platform/beneath.h"
#include "thumbnails/decode_formats.h"
#include "thumbnails/decode_reasons.h"
#include "thumbnails/library_messages.h"

namespace qm::thumbnails {
namespace detail {

std::uint64_t Pixels(QSize size)
{
    // Widened before multiplying, because 65536 × 65536 does not fit an int. An invalid size, one
    // with a negative side, counts as 0.
    return size.isValid() ? std::uint64_t(size.width()) * std::uint64_t(size.height()) : 0;
}

std::string SizeText(QSize size)
{
    return std::to_string(size.width()) + "×" + std::to_string(size.height());
}

std::string TooManyPixelsReason(QSize size)
{
    return ReasonWithDetail(reasons::Kind::PictureTooLarge, SizeText(size) + "，多于 6400 万像素");
}

std::string OverBudgetReason(QSize size, std::uint64_t cost, std::uint64_t budget)
{
    // The cost is rounded up and the budget down, so the two never read as equal: a cost one byte
    // over a budget of 256 MB is shown as 257 against 256.
    return ReasonWithDetail(reasons::Kind::PictureTooLarge, SizeText(size) + "，解码需 "
                                                                + std::to_string((cost + MiB - 1) / MiB) + " MB，上限 "
                                                                + std::to_string(budget / MiB) + " MB");
}

void ScaleTo(QImage& image, QSize target)
{
    if (image.size() == target) {
        return;
    }
    // Alpha is noted before the format changes, since it picks both conversions. Scaling runs on
    // premultiplied colours so that the hidden colour of transparent pixels does not bleed into
    // visible edges; the result then goes back to straight alpha.
    const bool alpha = image.hasAlphaChannel();
    image.convertTo(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// On refusal this fills in the status (and the error when the cost is too high), so a caller only
// has to return `decoded`. A cost above the whole budget is refused first, as waiting for others
// to finish could not make room for it. The caller keeps the reservation until its decode ends.
std::optional<DecodeBudget::Reservation> ReserveFor(DecodeBudget& budget, std::uint64_t cost,
                                                    const std::stop_token& stop, Decoded& decoded)
{
    if (budget.Exceeds(cost)) {
        decoded.status = Decoded::TooLarge;
        decoded.error = OverBudgetReason(decoded.size, cost, budget.Total());
        return std::nullopt;
    }
    std::optional<DecodeBudget::Reservation> reservation = budget.Reserve(cost, stop);
    if (!reservation) {
        decoded.status = Decoded::Stopped;
    }
    return reservation;
}

}  // namespace detail

namespace {

using detail::Pixels;
using detail::ReserveFor;
using detail::TooManyPixelsReason;

// What Qt's reader holds for a picture of another format: the whole of it, with room for a
// 64-bit decode or a 32-bit copy of a depth smooth scaling cannot work on.
constexpr std::uint64_t QtBytesPerPixel = 8;

// Qt's reader needs a whole-picture allocation limit at least as high as the budget it runs
// under, or it refuses pictures the budget granted.
void RaiseQtAllocationLimit(std::uint64_t bytes)
{
    static std::mutex mutex;
    // Makes the comparison and the update one step. Without it two threads could both see a low
    // limit, and the smaller of their values might be written last.
    std::lock_guard lock(mutex);
    // Rounded up so that a part of a megabyte still counts, and capped before the narrowing to
    // int.
    const int megabytes = static_cast<int>(std::min<std::uint64_t>((bytes + MiB - 1) / MiB, 1 << 20));
    if (QImageReader::allocationLimit() < megabytes) {
        QImageReader::setAllocationLimit(megabytes);
    }
}

Decoded DecodeWithQt(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    Decoded decoded;
    // The data and both devices are declared before the reader, so they are destroyed after it and
    // its device pointer stays valid.
    QByteArray data;
    QBuffer buffer;
    QFile file;
    QIODevice* device = nullptr;
    if (picture.fd >= 0) {
        // QFile reads from the descriptor's own offset, which only this decode uses.
        lseek(picture.fd, 0, SEEK_SET);
        // DontCloseHandle leaves the descriptor open for the caller when `file` is destroyed.
        file.open(picture.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        device = &file;
    } else {
        // fromRawData does not copy, so the caller's bytes must stay alive and unchanged
        // throughout the decode.
        data = QByteArray::fromRawData(picture.bytes.data(), static_cast<qsizetype>(picture.bytes.size()));
        buffer.setBuffer(&data);
        buffer.open(QIODevice::ReadOnly);
        device = &buffer;
    }
    // In place before the reader exists, so that complaints made while the header is parsed are
    // caught too.
    LibraryMessages messages;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    // The size read below is the stored one, before any EXIF rotation. With the transform on, a
    // quarter turn would swap the sides and the image would be squeezed into a target of the other
    // orientation.
    reader.setAutoTransform(false);
    decoded.size = reader.size();
    const auto fail = [&](reasons::Kind kind) {
        decoded.status = Decoded::Broken;
        std::string detail = reader.errorString().toStdString();
        if (!messages.Text().empty()) {
            detail += "：" + messages.Text();
        }
        decoded.error = ReasonWithDetail(kind, detail);
        return decoded;
    };
    if (!decoded.size.isValid()) {
        return fail(reader.error() == QImageReader::UnsupportedFormatError ? reasons::Kind::FormatUnsupported
                                                                           : reasons::Kind::PictureCorrupt);
    }
    if (TooManyPixels(decoded.size)) {
        decoded.status = Decoded::TooLarge;
        decoded.error = TooManyPixelsReason(decoded.size);
        return decoded;
    }
    const QSize target = FitSize(decoded.size, options.box);
    // For 4000×3000 in a 256×256 box the target is 256×192, so the cost is 12,000,000 × 8 + 49,152
    // × 12 = 96,589,824 bytes.
    const std::uint64_t cost = Pixels(decoded.size) * QtBytesPerPixel + Pixels(target) * 12;
    const std::optional<DecodeBudget::Reservation> reservation = ReserveFor(budget, cost, options.stop, decoded);
    if (!reservation) {
        return decoded;
    }
    // Repeated for each decode because options.budget may be a different budget from the one set
    // at start-up.
    RaiseQtAllocationLimit(budget.Total());
    QImage image = reader.read();
    if (image.isNull()) {
        const std::string said = messages.Text() + reader.errorString().toStdString();
        // Qt's PNG reader says "Read Error" and libpng "Not enough image data" when the file runs out.
        const bool cut = said.find("Read Error") != std::string::npos || said.find("Not enough") != std::string::npos
                         || said.find("end of file") != std::string::npos
                         || said.find("Premature") != std::string::npos;
        return fail(cut ? reasons::Kind::PictureIncomplete : reasons::Kind::PictureCorrupt);
    }
    // Nothing here interrupts read(), so a stop that arrived meanwhile is noticed now, before time
    // goes into scaling.
    if (options.stop.stop_requested()) {
        decoded.status = Decoded::Stopped;
        return decoded;
    }
    // Smooth scaling can hand back a premultiplied image, which is why the format check comes
    // after it.
    if (image.size() != target) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Eight bits a channel whatever the picture holds.
    if (image.depth() > 32 || image.format() == QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    decoded.image = std::move(image);
    decoded.status = Decoded::Whole;
    return decoded;
}

// The first bytes of the picture, enough to tell its format and read a PNG's header.
std::string_view Head(const PictureSource& picture, char (&buffer)[32])
{
    // substr shortens the view when the picture has fewer bytes, so callers must check the length
    // before comparing signatures. In the file case the view points into `buffer`, which has to
    // outlive it.
    if (picture.fd < 0) {
        return picture.bytes.substr(0, sizeof buffer);
    }
    return std::string_view(buffer, platform::ReadAt(picture.fd, buffer, sizeof buffer, 0));
}

}  // namespace

QSize ThumbnailSize(QSize size, int longest)
{
    return FitSize(size, QSize(longest, longest));
}

QSize FitSize(QSize size, QSize box)
{
    if (box.isEmpty() || size.isEmpty() || (size.width() <= box.width() && size.height() <= box.height())) {
        return size;
    }
    // The longer side (against the box) sets the scale; the other follows, rounded, at least 1.
    const bool byWidth = std::int64_t(size.width()) * box.height() >= std::int64_t(size.height()) * box.width();
    const std::int64_t side = byWidth ? size.width() : size.height();
    const std::int64_t room = byWidth ? box.width() : box.height();
    // Adding side / 2 rounds to nearest. For 1000×300 in 256×128 the width decides, and the height
    // becomes (300 × 256 + 500) / 1000 = 77. For 5000×3 in 256×256 the height would come out as 0
    // and is raised to 1.
    const auto shrink = [&](int length) { return std::max(1, static_cast<int>((length * room + side / 2) / side)); };
    return {shrink(size.width()), shrink(size.height())};
}

bool TooManyPixels(QSize size)
{
    // The limit itself is allowed: 8000×8000 is exactly 64,000,000 pixels and passes.
    return size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) > LargestPicturePixels;
}

std::string TooLargeFileReason()
{
    return ReasonWithDetail(reasons::Kind::PictureTooLarge,
                            "文件大于 " + std::to_string(LargestPictureBytes / (1024 * 1024)) + " MB");
}

Decoded Decode(const PictureSource& source, const DecodeOptions& options)
{
    DecodeBudget& budget = options.budget != nullptr ? *options.budget : SharedDecodeBudget();
    char buffer[32];
    const std::string_view head = Head(source, buffer);
    if (head.empty()) {
        // The status keeps its default, Broken.
        Decoded empty;
        empty.error = ReasonWithDetail(reasons::Kind::PictureIncomplete, "文件是空的");
        return empty;
    }
    if (options.stop.stop_requested()) {
        Decoded stopped;
        stopped.status = Decoded::Stopped;
        return stopped;
    }
    // Any file that starts like a JPEG is one: Qt's reader would take a cut one as whole.
    if (head.size() >= 2 && head.substr(0, 2) == "\xFF\xD8" && options.jpeg == JpegDecoder::LibjpegTurbo) {
        return detail::DecodeJpeg(source, options, budget);
    }
    if (head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        return detail::DecodePng(source, options, budget);
    }
    // Also takes JPEGs when options.jpeg asks for Qt's reader.
    return DecodeWithQt(source, options, budget);
}

Decoded DecodeScaled(std::string_view bytes, int longest, JpegDecoder jpeg)
{
    DecodeOptions options;
    options.box = QSize(longest, longest);
    options.jpeg = jpeg;
    return Decode({bytes, -1}, options);
}

void SetDecodeBudget(std::uint64_t bytes)
{
    SharedDecodeBudget().SetTotal(bytes);
    RaiseQtAllocationLimit(bytes);
}

}  // namespace qm::thumbnails
