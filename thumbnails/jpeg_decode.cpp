// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <QImage>

#include <memory>
#include <optional>
#include <utility>

#include "platform/beneath.h"
#include "thumbnails/decode_formats.h"
#include "thumbnails/decode_reasons.h"

namespace qm::thumbnails::detail {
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

reasons::Kind JpegKind(int code)
{
    switch (code) {
    case JERR_INPUT_EOF:
    case JWRN_JPEG_EOF:
        return reasons::Kind::PictureIncomplete;
    case JERR_NO_BACKING_STORE:
    case JERR_OUT_OF_MEMORY:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return reasons::Kind::PictureTooLarge;
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_BAD_J_COLORSPACE:
        return reasons::Kind::FormatUnsupported;
    default:
        return reasons::Kind::PictureCorrupt;
    }
}

// Reads an open file from its start in blocks, through pread, as libjpeg asks for more.
struct FileSource {
    jpeg_source_mgr manager;
    int fd;
    std::uint64_t offset;
    JOCTET buffer[65536];
};

void FileSourceInit(j_decompress_ptr)
{
}

boolean FileSourceFill(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<FileSource*>(info->src);
    std::size_t n = platform::ReadAt(source->fd, source->buffer, sizeof source->buffer, source->offset);
    if (n == 0) {
        // The file ends before its end marker: say so, and end it there as libjpeg's own sources do.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        source->offset += n;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = n;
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
    source->offset += skip - source->manager.bytes_in_buffer;
    source->manager.bytes_in_buffer = 0;
}

void FileSourceTerm(j_decompress_ptr)
{
}

// CMYK JPEGs (as Photoshop writes them, inverted) become RGB the way Qt's reader does it.
void CmykRowToRgb(const unsigned char* cmyk, QRgb* rgb, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const int k = cmyk[3];
        rgb[x] = qRgb(cmyk[0] * k / 255, cmyk[1] * k / 255, cmyk[2] * k / 255);
    }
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

// Everything a decode changes once libjpeg may jump back: it lives in the caller's frame, so
// that nothing the jump returns to is a local changed after setjmp.
struct JpegWork {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    Decoded decoded;
    std::unique_ptr<unsigned char[]> cmykRow;
    std::unique_ptr<FileSource> fileSource;
    std::optional<DecodeBudget::Reservation> reservation;
};

void DecodeJpegInto(JpegWork& work, const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    Decoded& decoded = work.decoded;
    jpeg_decompress_struct& info = work.info;
    JpegErrors& errors = work.errors;
    std::unique_ptr<unsigned char[]>& cmykRow = work.cmykRow;
    std::unique_ptr<FileSource>& fileSource = work.fileSource;
    std::optional<DecodeBudget::Reservation>& reservation = work.reservation;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = FailJpeg;
    errors.manager.emit_message = OnJpegMessage;
    errors.progress.progress_monitor = OnJpegProgress;
    errors.stop = options.stop;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        decoded.image = QImage();
        switch (errors.end) {
        case JpegEnd::Stopped:
            decoded.status = Decoded::Stopped;
            break;
        case JpegEnd::TooManyScans:
            decoded.status = Decoded::TooLarge;
            decoded.error =
                ReasonWithDetail(reasons::Kind::PictureTooLarge, "多于 " + std::to_string(MostScans) + " 次扫描");
            break;
        default: {
            const reasons::Kind kind = JpegKind(errors.code);
            decoded.status = kind == reasons::Kind::PictureTooLarge ? Decoded::TooLarge : Decoded::Broken;
            decoded.error = ReasonWithDetail(kind, errors.message);
            break;
        }
        }
        return;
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
        return;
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
        return;
    }
    info.mem->max_memory_to_use = static_cast<long>(inDecoder);
    jpeg_start_decompress(&info);
    decoded.image = QImage(output.width(), output.height(), QImage::Format_RGB32);
    if (decoded.image.isNull()) {
        jpeg_destroy_decompress(&info);
        decoded.status = Decoded::TooLarge;
        decoded.error = OverBudgetReason(decoded.size, cost, budget.Total());
        return;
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
    ScaleTo(decoded.image, target);
    decoded.status = Decoded::Whole;
}

}  // namespace

Decoded DecodeJpeg(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget)
{
    JpegWork work;
    DecodeJpegInto(work, picture, options, budget);
    return std::move(work.decoded);
}

}  // namespace qm::thumbnails::detail
