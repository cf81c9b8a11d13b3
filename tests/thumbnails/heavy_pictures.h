#pragma once

#include <string>

namespace qm::test {

// Pictures whose cost lies in their structure, not their bytes, made at test time with
// libjpeg's and zlib's own interfaces (smooth content, so the files stay small).

// A progressive YCbCr JPEG (4:2:0 when `subsampled`, else 4:4:4). `scans` 0 takes libjpeg's
// usual progression; otherwise that many scans, each of one coefficient, refined bit by bit
// (at most 2,080).
std::string ProgressiveJpeg(int width, int height, int scans = 0, bool subsampled = true);

// 8000 × 8000, progressive, 4:2:0: a file under 1 MB that a decode must hold 183 MiB of
// coefficients for. Made once a run.
const std::string& HugeProgressive();

// A PNG of 16-bit RGBA pixels (transparent black), optionally interlaced.
std::string Png16(int width, int height, bool interlaced = false);

// A PNG with the given chunks (type, data) between its header and its one pixel.
std::string PngWithChunks(const std::string& chunks);
std::string PngChunk(const std::string& type, const std::string& data);

}  // namespace qm::test
