#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::thumbnails {

// How a JPEG is decoded small. Both shrink while decoding (the DCT scaled to 1/8 .. 8/8)
// and finish with a smooth scale; only libjpeg-turbo's own interface hears its warnings,
// so only it can tell a damaged picture. The other is kept for the benchmark.
enum class JpegDecoder { LibjpegTurbo, QtReader };

struct Decoded {
    QImage image;       // at most `longest` on its longer side; null when the picture is broken
    QSize size;         // the picture's own size
    std::string error;  // why it is broken (UTF-8); empty when it is not
};

// Bounds on what one picture may cost a worker, whatever the file claims. The program
// never saves a picture above its downloads' 32 MB cap, and the site's largest are a few
// megapixels; a file or a declared size beyond these is broken, not read or decoded.
inline constexpr std::uint64_t LargestPictureBytes = std::uint64_t{32} * 1024 * 1024;
inline constexpr std::uint64_t LargestPicturePixels = std::uint64_t{64} * 1000 * 1000;

// Whether a picture of this declared size passes LargestPicturePixels.
bool TooManyPixels(QSize size);
// "文件太大（大于 32 MB）": the reason for a file over LargestPictureBytes.
std::string TooLargeFileReason();

// The size a picture of `size` takes in a box of `longest` pixels: the same aspect,
// never enlarged.
QSize ThumbnailSize(QSize size, int longest);

// Decodes the picture in `bytes` (JPEG by libjpeg-turbo, anything else by Qt's readers,
// told by content, not by name) straight at thumbnail size. A picture is broken when it
// does not decode, or its JPEG decoder warns of corrupt or missing data (a cut-off file
// decodes with grey at its end and only a warning says so).
Decoded DecodeScaled(std::string_view bytes, int longest, JpegDecoder jpeg = JpegDecoder::LibjpegTurbo);

}  // namespace qm::thumbnails
