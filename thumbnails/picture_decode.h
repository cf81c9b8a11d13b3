#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "thumbnails/decode_budget.h"

namespace qm::thumbnails {

// How a JPEG is decoded small. Both shrink while decoding (the DCT scaled to 1/8 .. 8/8)
// and finish with a smooth scale; only libjpeg-turbo's own interface hears its warnings and
// holds the budget and the stop, so the program uses it. The other is kept for the benchmark.
enum class JpegDecoder { LibjpegTurbo, QtReader };

struct Decoded {
    enum Status {
        Whole,     // `image` holds the picture
        Broken,    // it does not decode, or decodes damaged
        TooLarge,  // decoding it would cost more than the whole budget
        Stopped,   // the stop came first
    } status = Broken;
    QImage image;       // fits the box asked for; null unless whole
    QSize size;         // the picture's own size, once its header was read
    std::string error;  // why not whole (UTF-8): a kind of reasons, then the detail
};

// Bounds on what one picture may cost a worker, whatever the file claims. The program
// never saves a picture above its downloads' 32 MB cap, and the site's largest are a few
// megapixels; a file or a declared size beyond these is too large, not read or decoded.
inline constexpr std::uint64_t LargestPictureBytes = std::uint64_t{32} * 1024 * 1024;
inline constexpr std::uint64_t LargestPicturePixels = std::uint64_t{64} * 1000 * 1000;

// Whether a picture of this declared size passes LargestPicturePixels.
bool TooManyPixels(QSize size);
// "太大（文件大于 32 MB）": the reason for a file over LargestPictureBytes.
std::string TooLargeFileReason();

// The size a picture of `size` takes in a box of `longest` pixels: the same aspect,
// never enlarged.
QSize ThumbnailSize(QSize size, int longest);
// The same in any box; an empty box leaves the size as it is (1:1).
QSize FitSize(QSize size, QSize box);

// Where the picture is: bytes in memory, or a regular file already open (read from its
// start with pread, neither moved nor closed).
struct PictureSource {
    std::string_view bytes;
    int fd = -1;
};

struct DecodeOptions {
    QSize box;                       // the picture is fitted inside, never enlarged; empty: 1:1
    std::stop_token stop;            // ends the decode, even in the middle of a picture
    DecodeBudget* budget = nullptr;  // the process's shared one when null
    JpegDecoder jpeg = JpegDecoder::LibjpegTurbo;
};

// Decodes a picture told by its content, not by name: a file starting FF D8 by libjpeg-turbo,
// a PNG by libpng, anything else by Qt's readers. Its cost is worked out from the header and reserved from the
// budget before any pixel is decoded (waiting while others hold it). A picture is broken when it
// does not decode, or the decoder warns of corrupt or missing data (a cut-off JPEG decodes with
// grey at its end and only a warning says so). The libraries' messages become the reason's
// detail and reach no terminal.
Decoded Decode(const PictureSource& source, const DecodeOptions& options);

// Decode at thumbnail size (a square box of `longest`) from bytes; for the benchmark and tests.
Decoded DecodeScaled(std::string_view bytes, int longest, JpegDecoder jpeg = JpegDecoder::LibjpegTurbo);

// Sets the shared budget's whole and Qt's allocation limit with it, so that Qt never refuses
// a picture the budget granted. Call once at start-up, before any decode.
void SetDecodeBudget(std::uint64_t bytes);

}  // namespace qm::thumbnails
