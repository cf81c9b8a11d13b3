#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::saved {

// How long a saved voice line plays, read from its MP3 headers alone (no decoding): the
// frame count of a Xing, Info or VBRI header where the encoder wrote one, else the size
// of the audio at the first frame's bit rate (exact for the constant bit rate the site's
// lines use).
struct Mp3Length {
    std::uint64_t milliseconds = 0;
    bool counted = false;  // from a frame count rather than from the size
};

// The bytes an ID3v2 tag takes at the start of `start` (its header, footer included);
// 0 when `start` does not begin with one.
std::uint64_t Id3v2TagBytes(std::string_view start);

// `audio` holds the first bytes after any ID3v2 tags (a few kilobytes are enough), and
// `audioBytes` counts the bytes from there to the end of the audio (an ID3v1 tag left
// out). Nothing when no two frames in a row can be found at the start, or the stream is
// free-format (its bit rate is not in the header).
std::optional<Mp3Length> Mp3LengthOf(std::string_view audio, std::uint64_t audioBytes);

// The same for a whole file held in memory: tags at either end are skipped.
std::optional<Mp3Length> Mp3LengthOfFile(std::string_view file);

// The same read from an open file: a few small reads at the start and the end.
std::optional<Mp3Length> Mp3LengthOfDescriptor(int fd);

}  // namespace qm::saved
