#include "thumbnails/picture_decode.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <QBuffer>
#include <QImageReader>

#include <memory>

namespace qm::thumbnails {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void FailJpeg(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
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

QSize ScaledDown(QSize size, int longest)
{
    return ThumbnailSize(size, longest);
}

// CMYK JPEGs (as Photoshop writes them, inverted) become RGB the way Qt's reader does it.
void CmykRowToRgb(const unsigned char* cmyk, QRgb* rgb, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const int k = cmyk[3];
        rgb[x] = qRgb(cmyk[0] * k / 255, cmyk[1] * k / 255, cmyk[2] * k / 255);
    }
}

std::string TooManyPixelsReason(QSize size)
{
    return "图片太大（" + std::to_string(size.width()) + "×" + std::to_string(size.height()) + "）";
}

Decoded DecodeJpeg(std::string_view bytes, int longest)
{
    Decoded decoded;
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = FailJpeg;
    errors.manager.emit_message = OnJpegMessage;
    // Only what is made before setjmp and lives outside libjpeg is touched after a jump.
    std::unique_ptr<unsigned char[]> cmykRow;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        decoded.image = QImage();
        decoded.error = std::string("图片已损坏（") + errors.message + "）";
        return decoded;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    decoded.size = QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    if (TooManyPixels(decoded.size)) {
        jpeg_destroy_decompress(&info);
        decoded.error = TooManyPixelsReason(decoded.size);
        return decoded;
    }
    const QSize target = ScaledDown(decoded.size, longest);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    // The smallest DCT scale that still gives at least the thumbnail's pixels.
    info.scale_denom = 8;
    for (info.scale_num = 1; info.scale_num < 8; ++info.scale_num) {
        jpeg_calc_output_dimensions(&info);
        if (static_cast<int>(info.output_width) >= target.width()
            && static_cast<int>(info.output_height) >= target.height()) {
            break;
        }
    }
    jpeg_start_decompress(&info);
    decoded.image =
        QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB32);
    if (decoded.image.isNull()) {
        jpeg_destroy_decompress(&info);
        decoded.error = "图片太大，无法解码";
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
    return decoded;
}

Decoded DecodeWithQt(std::string_view bytes, int longest)
{
    Decoded decoded;
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    decoded.size = reader.size();
    if (TooManyPixels(decoded.size)) {
        decoded.error = TooManyPixelsReason(decoded.size);
        return decoded;
    }
    QSize target;
    if (decoded.size.isValid()) {
        target = ScaledDown(decoded.size, longest);
        if (target != decoded.size) {
            reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        const QString why = reader.errorString();
        decoded.error = "无法解码（" + why.toStdString() + "）";
        return decoded;
    }
    if (!decoded.size.isValid()) {
        decoded.size = image.size();
        target = ScaledDown(decoded.size, longest);
    }
    if (image.size() != target) {
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Thumbnails are eight bits a channel whatever the picture holds.
    if (image.depth() > 32 || image.format() == QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    decoded.image = std::move(image);
    return decoded;
}

bool LooksLikeJpeg(std::string_view bytes)
{
    return bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF";
}

}  // namespace

QSize ThumbnailSize(QSize size, int longest)
{
    const int side = std::max(size.width(), size.height());
    if (side <= longest || size.isEmpty()) {
        return size;
    }
    const auto shrink = [&](int length) {
        return std::max(1, static_cast<int>((static_cast<long long>(length) * longest + side / 2) / side));
    };
    return {shrink(size.width()), shrink(size.height())};
}

bool TooManyPixels(QSize size)
{
    return size.isValid() && std::uint64_t(size.width()) * std::uint64_t(size.height()) > LargestPicturePixels;
}

std::string TooLargeFileReason()
{
    return "文件太大（大于 " + std::to_string(LargestPictureBytes / (1024 * 1024)) + " MB）";
}

Decoded DecodeScaled(std::string_view bytes, int longest, JpegDecoder jpeg)
{
    if (bytes.empty()) {
        return {QImage(), QSize(), "文件是空的"};
    }
    if (LooksLikeJpeg(bytes) && jpeg == JpegDecoder::LibjpegTurbo) {
        return DecodeJpeg(bytes, longest);
    }
    return DecodeWithQt(bytes, longest);
}

}  // namespace qm::thumbnails
