#include "thumbnails/picture_decode.h"

#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <png.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "thumbnails/decode_reasons.h"
#include "thumbnails/library_messages.h"

namespace qm::thumbnails {
namespace {

// A JPEG is stopped at this many scans: a legal progressive file can hold thousands, each
// a pass over the whole coefficient buffer, and real ones have about ten.
constexpr int MostScans = 100;

enum class JpegEnd { None, Failed, Stopped, TooManyScans };

struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    std::stop_token stop;
    JpegEnd end = JpegEnd::None;
    int code = 0;
    char message[JMSG_LENGTH_MAX];
};

JpegErrors* ErrorsOf(j_common_ptr info)
{
    return reinterpret_cast<JpegErrors*>(info->err);
}

[[noreturn]] void FailJpeg(j_common_ptr info)
{
    JpegErrors* errors = ErrorsOf(info);
    errors->end = JpegEnd::Failed;
    errors->code = info->err->msg_code;
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings about metadata leave the image whole; every other warning means the image
// data was corrupt or ran out, and libjpeg filled the gap with grey.
void OnJpegMessage(j_common_ptr info, int level)
{
    if (level >= 0) {
        return;
    }
    const int code = info->err->msg_code;
    if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC) {
        return;
    }
    FailJpeg(info);
}

// Called for every row of MCUs, also while jpeg_start_decompress reads the scans of a
// progressive file: the one place a long decode can be left.
void OnJpegProgress(j_common_ptr info)
{
    JpegErrors* errors = ErrorsOf(info);
    if (errors->stop.stop_requested()) {
        errors->end = JpegEnd::Stopped;
        std::longjmp(errors->jump, 1);
    }
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MostScans) {
        errors->end = JpegEnd::TooManyScans;
        std::longjmp(errors->jump, 1);
    }
}

std::string_view JpegKind(int code)
{
    switch (code) {
    case JERR_INPUT_EOF:
    case JWRN_JPEG_EOF:
        return reasons::Incomplete;
    case JERR_NO_BACKING_STORE:
    case JERR_OUT_OF_MEMORY:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return reasons::TooLarge;
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_BAD_J_COLORSPACE:
        return reasons::Unsupported;
    default:
        return reasons::Corrupt;
    }
}

// Reads an open file from its start in blocks, through pread, as libjpeg asks for more.
struct FileSource {
    jpeg_source_mgr manager;
    int fd;
    off_t offset;
    JOCTET buffer[65536];
};

void FileSourceInit(j_decompress_ptr) {}

boolean FileSourceFill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    ssize_t n = 0;
    do {
        n = pread(source->fd, source->buffer, sizeof source->buffer, source->offset);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // The file ends before its end marker: say so, and end it there as libjpeg's own sources do.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        source->offset += n;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = static_cast<std::size_t>(n);
    return TRUE;
}

void FileSourceSkip(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    if (count <= 0) {
        return;
    }
    const auto skip = static_cast<std::size_t>(count);
    if (skip <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += skip;
        source->manager.bytes_in_buffer -= skip;
        return;
    }
    source->offset += static_cast<off_t>(skip - source->manager.bytes_in_buffer);
    source->manager.bytes_in_buffer = 0;
}

void FileSourceTerm(j_decompress_ptr) {}

// CMYK JPEGs (as Photoshop writes them, inverted) become RGB the way Qt's reader does it.
void CmykRowToRgb(const unsigned char* cmyk, QRgb* rgb, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const int k = cmyk[3];
        rgb[x] = qRgb(cmyk[0] * k / 255, cmyk[1] * k / 255, cmyk[2] * k / 255);
    }
}

std::uint64_t Pixels(QSize size)
{
    return size.isValid() ? std::uint64_t(size.width()) * std::uint64_t(size.height()) : 0;
}

std::string SizeText(QSize size)
{
    return std::to_string(size.width()) + "×" + std::to_string(size.height());
}

std::string TooManyPixelsReason(QSize size)
{
    return reasons::WithDetail(reasons::TooLarge, SizeText(size) + "，多于 6400 万像素");
}

std::string OverBudgetReason(QSize size, std::uint64_t cost, std::uint64_t budget)
{
    return reasons::WithDetail(reasons::TooLarge, SizeText(size) + "，解码需 " + std::to_string((cost + MiB - 1) / MiB)
                                                      + " MB，上限 " + std::to_string(budget / MiB) + " MB");
}

// Reserves `cost`; on failure fills `decoded` with why.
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

// What libjpeg holds beside the coefficients: row buffers for a few MCU rows per component.
std::uint64_t JpegWorkingBytes(const jpeg_decompress_struct& info)
{
    return MiB + std::uint64_t{info.image_width} * std::uint64_t(info.num_components) * 32;
}

// A file with more than one scan is read whole into a coefficient buffer before the first row
// comes out: per component, its blocks (padded to whole MCUs) of 64 coefficients.
std::uint64_t JpegCoefficientBytes(const jpeg_decompress_struct& info)
{
    std::uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const auto roundUp = [](std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; };
        bytes += roundUp(component.width_in_blocks, std::uint64_t(component.h_samp_factor))
                 * roundUp(component.height_in_blocks, std::uint64_t(component.v_samp_factor)) * sizeof(JBLOCK);
    }
    return bytes;
}

Decoded DecodeJpeg(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    Decoded decoded;
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = FailJpeg;
    errors.manager.emit_message = OnJpegMessage;
    errors.progress.progress_monitor = OnJpegProgress;
    errors.stop = options.stop;
    // Only what is made before setjmp and lives outside libjpeg is touched after a jump.
    std::unique_ptr<unsigned char[]> cmykRow;
    std::unique_ptr<FileSource> fileSource;
    std::optional<DecodeBudget::Reservation> reservation;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        decoded.image = QImage();
        switch (errors.end) {
        case JpegEnd::Stopped:
            decoded.status = Decoded::Stopped;
            break;
        case JpegEnd::TooManyScans:
            decoded.status = Decoded::TooLarge;
            decoded.error = reasons::WithDetail(reasons::TooLarge, "多于 " + std::to_string(MostScans) + " 次扫描");
            break;
        default: {
            const std::string_view kind = JpegKind(errors.code);
            decoded.status = kind == reasons::TooLarge ? Decoded::TooLarge : Decoded::Broken;
            decoded.error = reasons::WithDetail(kind, errors.message);
            break;
        }
        }
        return decoded;
    }
    jpeg_create_decompress(&info);
    info.progress = &errors.progress;
    if (picture.fd >= 0) {
        fileSource = std::make_unique<FileSource>();
        fileSource->fd = picture.fd;
        fileSource->offset = 0;
        fileSource->manager.init_source = FileSourceInit;
        fileSource->manager.fill_input_buffer = FileSourceFill;
        fileSource->manager.skip_input_data = FileSourceSkip;
        fileSource->manager.resync_to_restart = jpeg_resync_to_restart;
        fileSource->manager.term_source = FileSourceTerm;
        info.src = &fileSource->manager;
    } else {
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(picture.bytes.data()),
                     static_cast<unsigned long>(picture.bytes.size()));
    }
    jpeg_read_header(&info, TRUE);
    decoded.size = QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    if (TooManyPixels(decoded.size)) {
        jpeg_destroy_decompress(&info);
        decoded.status = Decoded::TooLarge;
        decoded.error = TooManyPixelsReason(decoded.size);
        return decoded;
    }
    const QSize target = FitSize(decoded.size, options.box);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    // The smallest DCT scale that still gives at least the pixels asked for.
    info.scale_denom = 8;
    for (info.scale_num = 1; info.scale_num < 8; ++info.scale_num) {
        jpeg_calc_output_dimensions(&info);
        if (static_cast<int>(info.output_width) >= target.width()
            && static_cast<int>(info.output_height) >= target.height()) {
            break;
        }
    }
    jpeg_calc_output_dimensions(&info);
    const QSize output(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    // libjpeg's own line is the same as ours: beyond it, it would want a backing store it has not.
    const std::uint64_t inDecoder =
        (jpeg_has_multiple_scans(&info) ? JpegCoefficientBytes(info) : 0) + JpegWorkingBytes(info);
    const std::uint64_t cost = inDecoder + Pixels(output) * 4 + (output != target ? Pixels(target) * 4 : 0);
    reservation = ReserveFor(budget, cost, options.stop, decoded);
    if (!reservation) {
        jpeg_destroy_decompress(&info);
        return decoded;
    }
    info.mem->max_memory_to_use = static_cast<long>(inDecoder);
    jpeg_start_decompress(&info);
    decoded.image = QImage(output.width(), output.height(), QImage::Format_RGB32);
    if (decoded.image.isNull()) {
        jpeg_destroy_decompress(&info);
        decoded.status = Decoded::TooLarge;
        decoded.error = OverBudgetReason(decoded.size, cost, budget.Total());
        return decoded;
    }
    if (cmyk) {
        cmykRow = std::make_unique<unsigned char[]>(std::size_t{info.output_width} * 4);
    }
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        auto* line = reinterpret_cast<QRgb*>(decoded.image.scanLine(y));
        JSAMPROW row = cmyk ? cmykRow.get() : reinterpret_cast<JSAMPROW>(line);
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk) {
            CmykRowToRgb(cmykRow.get(), line, decoded.image.width());
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (decoded.image.size() != target) {
        decoded.image = decoded.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    decoded.status = Decoded::Whole;
    return decoded;
}

// libpng's reader for a PNG: read through pread or from memory, its errors and warnings kept
// for the reason instead of printed (its default error handler writes to stderr).
struct PngReader {
    PictureSource picture;
    std::uint64_t offset = 0;
    bool ended = false;
    std::string error;
    std::string warnings;
    std::jmp_buf jump;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message)
{
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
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
        while (done < size) {
            const ssize_t n = pread(reader->picture.fd, out + done, size - done, static_cast<off_t>(reader->offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    } else if (reader->offset < reader->picture.bytes.size()) {
        done = std::min<std::size_t>(size, reader->picture.bytes.size() - reader->offset);
        std::memcpy(out, reader->picture.bytes.data() + reader->offset, done);
    }
    reader->offset += done;
    if (done < size) {
        reader->ended = true;
        png_error(png, "文件提前结束");
    }
}

// PNGs are decoded here rather than by Qt's reader, whose libpng errors go to stderr. Every
// depth becomes 8 bits a channel while decoding, so a picture costs 4 bytes a pixel, interlaced
// or not, plus the output.
Decoded DecodePng(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    Decoded decoded;
    PngReader reader;
    reader.picture = picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        decoded.error = reasons::WithDetail(reasons::TooLarge, "内存不足");
        decoded.status = Decoded::TooLarge;
        return decoded;
    }
    // Only what is made before setjmp and lives outside libpng is touched after a jump.
    std::optional<DecodeBudget::Reservation> reservation;
    if (setjmp(reader.jump) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        decoded.image = QImage();
        decoded.status = Decoded::Broken;
        const bool cut = reader.ended || reader.error.find("Not enough image data") != std::string::npos;
        std::string detail = reader.error;
        if (!reader.warnings.empty()) {
            detail += "; " + reader.warnings;
        }
        decoded.error = reasons::WithDetail(cut ? reasons::Incomplete : reasons::Corrupt, detail);
        return decoded;
    }
    png_set_read_fn(png, &reader, ReadPng);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    decoded.size = QSize(static_cast<int>(std::min<png_uint_32>(width, INT32_MAX)),
                         static_cast<int>(std::min<png_uint_32>(height, INT32_MAX)));
    if (TooManyPixels(decoded.size)) {
        png_destroy_read_struct(&png, &info, nullptr);
        decoded.status = Decoded::TooLarge;
        decoded.error = TooManyPixelsReason(decoded.size);
        return decoded;
    }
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
        png_set_strip_16(png);
    }
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    if (!alpha) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        decoded.error = reasons::WithDetail(reasons::Unsupported, "像素格式");
        return decoded;
    }
    const QSize target = FitSize(decoded.size, options.box);
    // libpng keeps a few rows at the file's own depth beside the picture.
    const std::uint64_t cost =
        Pixels(decoded.size) * 4 + (target != decoded.size ? Pixels(target) * 4 : 0) + std::uint64_t{width} * 8 * 4 + MiB;
    reservation = ReserveFor(budget, cost, options.stop, decoded);
    if (!reservation) {
        png_destroy_read_struct(&png, &info, nullptr);
        return decoded;
    }
    decoded.image = QImage(decoded.size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int pass = 0; pass < passes && !decoded.image.isNull(); ++pass) {
        for (int y = 0; y < decoded.size.height(); ++y) {
            if (options.stop.stop_requested()) {
                png_destroy_read_struct(&png, &info, nullptr);
                decoded.image = QImage();
                decoded.status = Decoded::Stopped;
                return decoded;
            }
            png_read_row(png, decoded.image.scanLine(y), nullptr);
        }
    }
    if (decoded.image.isNull()) {
        png_destroy_read_struct(&png, &info, nullptr);
        decoded.status = Decoded::TooLarge;
        decoded.error = OverBudgetReason(decoded.size, cost, budget.Total());
        return decoded;
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (decoded.image.size() != target) {
        // Smooth scaling works on premultiplied pixels: converted in place, not into a copy.
        decoded.image.convertTo(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        decoded.image = decoded.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        decoded.image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    decoded.status = Decoded::Whole;
    return decoded;
}

// What Qt's reader holds for a picture of another format: the whole of it, with room for a
// 64-bit decode or a 32-bit copy of a depth smooth scaling cannot work on.
constexpr std::uint64_t QtBytesPerPixel = 8;

// Qt's reader needs a whole-picture allocation limit at least as high as the budget it runs
// under, or it refuses pictures the budget granted.
void RaiseQtAllocationLimit(std::uint64_t bytes)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const int megabytes = static_cast<int>(std::min<std::uint64_t>((bytes + MiB - 1) / MiB, 1 << 20));
    if (QImageReader::allocationLimit() < megabytes) {
        QImageReader::setAllocationLimit(megabytes);
    }
}

Decoded DecodeWithQt(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    Decoded decoded;
    QByteArray data;
    QBuffer buffer;
    QFile file;
    QIODevice* device = nullptr;
    if (picture.fd >= 0) {
        // QFile reads from the descriptor's own offset, which only this decode uses.
        lseek(picture.fd, 0, SEEK_SET);
        file.open(picture.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        device = &file;
    } else {
        data = QByteArray::fromRawData(picture.bytes.data(), static_cast<qsizetype>(picture.bytes.size()));
        buffer.setBuffer(&data);
        buffer.open(QIODevice::ReadOnly);
        device = &buffer;
    }
    LibraryMessages messages;
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    decoded.size = reader.size();
    const auto fail = [&](std::string_view kind) {
        decoded.status = Decoded::Broken;
        std::string detail = reader.errorString().toStdString();
        if (!messages.Text().empty()) {
            detail += "：" + messages.Text();
        }
        decoded.error = reasons::WithDetail(kind, detail);
        return decoded;
    };
    if (!decoded.size.isValid()) {
        return fail(reader.error() == QImageReader::UnsupportedFormatError ? reasons::Unsupported : reasons::Corrupt);
    }
    if (TooManyPixels(decoded.size)) {
        decoded.status = Decoded::TooLarge;
        decoded.error = TooManyPixelsReason(decoded.size);
        return decoded;
    }
    const QSize target = FitSize(decoded.size, options.box);
    const std::uint64_t cost = Pixels(decoded.size) * QtBytesPerPixel + Pixels(target) * 12;
    const std::optional<DecodeBudget::Reservation> reservation = ReserveFor(budget, cost, options.stop, decoded);
    if (!reservation) {
        return decoded;
    }
    RaiseQtAllocationLimit(budget.Total());
    QImage image = reader.read();
    if (image.isNull()) {
        const std::string said = messages.Text() + reader.errorString().toStdString();
        // Qt's PNG reader says "Read Error" and libpng "Not enough image data" when the file runs out.
        const bool cut = said.find("Read Error") != std::string::npos || said.find("Not enough") != std::string::npos
                         || said.find("end of file") != std::string::npos
                         || said.find("Premature") != std::string::npos;
        return fail(cut ? reasons::Incomplete : reasons::Corrupt);
    }
    if (options.stop.stop_requested()) {
        decoded.status = Decoded::Stopped;
        return decoded;
    }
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
    if (picture.fd < 0) {
        return picture.bytes.substr(0, sizeof buffer);
    }
    ssize_t n = 0;
    do {
        n = pread(picture.fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    return std::string_view(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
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
    const auto shrink = [&](int length) { return std::max(1, static_cast<int>((length * room + side / 2) / side)); };
    return {shrink(size.width()), shrink(size.height())};
}

bool TooManyPixels(QSize size)
{
    return size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) > LargestPicturePixels;
}

std::string TooLargeFileReason()
{
    return reasons::WithDetail(reasons::TooLarge,
                               "文件大于 " + std::to_string(LargestPictureBytes / (1024 * 1024)) + " MB");
}

Decoded Decode(const PictureSource& source, const DecodeOptions& options)
{
    DecodeBudget& budget = options.budget != nullptr ? *options.budget : SharedDecodeBudget();
    char buffer[32];
    const std::string_view head = Head(source, buffer);
    if (head.empty()) {
        Decoded empty;
        empty.error = reasons::WithDetail(reasons::Incomplete, "文件是空的");
        return empty;
    }
    if (options.stop.stop_requested()) {
        Decoded stopped;
        stopped.status = Decoded::Stopped;
        return stopped;
    }
    // Any file that starts like a JPEG is one: Qt's reader would take a cut one as whole.
    if (head.size() >= 2 && head.substr(0, 2) == "\xFF\xD8" && options.jpeg == JpegDecoder::LibjpegTurbo) {
        return DecodeJpeg(source, options, budget);
    }
    if (head.size() >= 8 && head.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        return DecodePng(source, options, budget);
    }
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
