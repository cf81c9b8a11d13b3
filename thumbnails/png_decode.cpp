/*
 * Decodes a PNG row by row with libpng into a 32-bit image, then scales it to the box. An error
 * handler may not return to libpng, so OnPngError jumps back to the setjmp in DecodePngInto, where
 * the error text and the flag set by ReadPng decide between incomplete and corrupt. What must
 * survive that jump lives in DecodePng's frame. Header, pixel cap, format transforms, reservation
 * and rows follow in that order, and each way out destroys the libpng structs.
 */
#include <QImage>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <png.h>
#include <utility>

#include "platform/beneath.h"
#include "thumbnails/decode_formats.h"
#include "thumbnails/decode_reasons.h"

namespace qm::thumbnails::detail {
namespace {

// libpng's reader for a PNG: read through pread or from memory, its errors and warnings kept
// for the reason instead of printed (its default error handler writes to stderr).
struct PngReader {
    PictureSource picture;
    std::uint64_t offset = 0;
    // Set when the input ran out, which tells a cut-off file from a damaged one.
    bool ended = false;
    std::string error;
    std::string warnings;
    std::jmp_buf jump;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message)
{
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    // Copied before the jump, because the message may lie in a buffer on a stack frame that the
    // jump discards.
    reader->error = message;
    std::longjmp(reader->jump, 1);
}

void OnPngWarning(png_structp png, png_const_charp message)
{
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    if (reader->warnings.size() < 512) {
        reader->warnings += (reader->warnings.empty() ? "" : "; ") + std::string(message);
    }
}

void ReadPng(png_structp png, png_bytep out, png_size_t size)
{
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    std::size_t done = 0;
    if (reader->picture.fd >= 0) {
        done = platform::ReadAt(reader->picture.fd, out, size, reader->offset);
    } else if (reader->offset < reader->picture.bytes.size()) {
        done = std::min<std::size_t>(size, reader->picture.bytes.size() - reader->offset);
        std::memcpy(out, reader->picture.bytes.data() + reader->offset, done);
    }
    reader->offset += done;
    if (done < size) {
        // Must come before png_error, which does not return. libpng expects the full size from a
        // read function, so a short read has to be raised as an error.
        reader->ended = true;
        png_error(png, "文件提前结束");
    }
}

// Everything a decode changes once libpng may jump back, in the caller's frame.
struct PngWork {
    PngReader reader;
    Decoded decoded;
    std::optional<DecodeBudget::Reservation> reservation;
};

void DecodePngInto(PngWork& work, const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    // These references, like `png` and `info`, get their values before setjmp. A plain local
    // changed between setjmp and the jump would have an indeterminate value afterwards.
    Decoded& decoded = work.decoded;
    PngReader& reader = work.reader;
    std::optional<DecodeBudget::Reservation>& reservation = work.reservation;
    reader.picture = picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // `png` may be null here, which libpng's destroy function accepts.
        png_destroy_read_struct(&png, nullptr, nullptr);
        decoded.error = ReasonWithDetail(reasons::Kind::PictureTooLarge, reasons::Render(reasons::Kind::OutOfMemory));
        decoded.status = Decoded::TooLarge;
        return;
    }
    if (setjmp(reader.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        // Drops rows already decoded, keeping the image null unless the picture is whole.
        decoded.image = QImage();
        decoded.status = Decoded::Broken;
        const bool cut = reader.ended || reader.error.find("Not enough image data") != std::string::npos;
        std::string detail = reader.error;
        if (!reader.warnings.empty()) {
            detail += "; " + reader.warnings;
        }
        decoded.error =
            ReasonWithDetail(cut ? reasons::Kind::PictureIncomplete : reasons::Kind::PictureCorrupt, detail);
        return;
    }
    png_set_read_fn(png, &reader, ReadPng);
    // Only the pixels are wanted: text, profiles and palettes of suggestions are dropped as
    // they are read, or a thousand compressed chunks would each be kept inflated.
    static const png_byte ignored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    // Each name takes five bytes, four letters and a NUL; the 6 is the number of names and must
    // change with the list.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, ignored, 6);
    png_set_chunk_malloc_max(png, 1 << 20);
    png_set_chunk_cache_max(png, 64);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // Clamped so that the cast cannot turn a huge side negative, which would make the size invalid
    // and slip past the pixel cap.
    decoded.size = QSize(static_cast<int>(std::min<png_uint_32>(width, INT32_MAX)),
                         static_cast<int>(std::min<png_uint_32>(height, INT32_MAX)));
    if (TooManyPixels(decoded.size)) {
        png_destroy_read_struct(&png, &info, nullptr);
        decoded.status = Decoded::TooLarge;
        decoded.error = TooManyPixelsReason(decoded.size);
        return;
    }
    // Palette, grey and RGB pictures can carry transparency in a tRNS chunk instead of the colour
    // type. The answer picks the image format and whether a filler byte is needed.
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    if (depth == 16) {
        // Keeps the high byte of each sample: 0x12FF becomes 0x12.
        png_set_strip_16(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Qt's 32-bit pixels lie in memory as blue, green, red, alpha on a little-endian machine, so
    // the fourth byte, alpha or filler, comes last.
    png_set_bgr(png);
    if (!alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Has to be called before png_read_update_info. It gives 7 passes for an interlaced picture
    // and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Rows are written straight into the image's scan lines, so any other row length would not fit
    // them.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        decoded.error = ReasonWithDetail(reasons::Kind::FormatUnsupported, "像素格式");
        return;
    }
    // For 1000×500 in a 256×256 box the target is 256×128, and the cost is 2,000,000 + 131,072 +
    // 32,000 bytes plus one MiB. At an unchanged size the second term drops out, since ScaleTo
    // then makes no copy.
    const QSize target = FitSize(decoded.size, options.box);
    // libpng keeps a few rows at the file's own depth beside the picture.
    const std::uint64_t cost = Pixels(decoded.size) * 4 + (target != decoded.size ? Pixels(target) * 4 : 0)
                               + std::uint64_t{width} * 8 * 4 + MiB;
    reservation = ReserveFor(budget, cost, options.stop, decoded);
    if (!reservation) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    decoded.image = QImage(decoded.size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A failed allocation leaves the image null; the loop is then skipped and the case handled
    // below it.
    for (int pass = 0; pass < passes && !decoded.image.isNull(); ++pass) {
        for (int y = 0; y < decoded.size.height(); ++y) {
            if (options.stop.stop_requested()) {
                png_destroy_read_struct(&png, &info, nullptr);
                decoded.image = QImage();
                decoded.status = Decoded::Stopped;
                return;
            }
            // Each interlace pass goes over every row again and adds its pixels to those of
            // earlier passes, so the rows must stay untouched in between.
            png_read_row(png, decoded.image.scanLine(y), nullptr);
        }
    }
    if (decoded.image.isNull()) {
        png_destroy_read_struct(&png, &info, nullptr);
        decoded.status = Decoded::TooLarge;
        decoded.error = OverBudgetReason(decoded.size, cost, budget.Total());
        return;
    }
    // Reads on to the end chunk, so a file cut off after its last row still raises an error and is
    // not reported as whole.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // The reservation is still held here, as its cost includes the scaled copy.
    ScaleTo(decoded.image, target);
    decoded.status = Decoded::Whole;
}

}  // namespace

// PNGs are decoded here rather than by Qt's reader, whose libpng errors go to stderr. Every
// depth becomes 8 bits a channel while decoding, so a picture costs 4 bytes a pixel, interlaced
// or not, plus the output.
Decoded DecodePng(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    PngWork work;
    DecodePngInto(work, picture, options, budget);
    return std::move(work.decoded);
}

}  // namespace qm::thumbnails::detail
