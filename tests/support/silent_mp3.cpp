/*
 * Builds an MP3 in memory from a recipe, in file order: ID3v2 tag, junk bytes, an optional
 * information frame, the silent frames, ID3v1 tag. One zero-filled frame is made first and reused
 * for both the audio and the information frame.
 */
#include "tests/support/silent_mp3.h"

namespace qm::test {
namespace {

std::string BigEndian32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The position in the table is the header's bitrate field, so 128 gives 9. That is also the result
// for a rate not listed.
int RateIndex(int kbps)
{
    static constexpr int Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    for (int i = 1; i < 15; ++i) {
        if (Rates[i] == kbps) {
            return i;
        }
    }
    return 9;
}

}  // namespace

std::string SilentMp3(const Mp3Recipe& recipe)
{
    // 1152 samples at 48 kHz: 144 * rate / 48000 bytes a frame, never padded.
    const std::size_t frameBytes = static_cast<std::size_t>(3 * recipe.kbps);
    // At 128 kbps a frame is 384 bytes; all but the four header bytes stay zero.
    std::string frame(frameBytes, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';  // MPEG-1, layer III, no CRC
    // Bitrate index in the high four bits, 48 kHz below it: 128 kbps gives 0x94.
    frame[2] = static_cast<char>((RateIndex(recipe.kbps) << 4) | (1 << 2));
    frame[3] = static_cast<char>(recipe.mono ? 0xC0 : 0x00);

    std::string out;
    if (recipe.id3v2Bytes > 0) {
        const std::uint32_t size = recipe.id3v2Bytes;
        out += std::string("ID3\x04\x00\x00", 6);
        // ID3v2 sizes carry seven bits a byte, highest first: 300 becomes 00 00 02 2C.
        for (int shift = 21; shift >= 0; shift -= 7) {
            out += static_cast<char>((size >> shift) & 0x7F);
        }
        out += std::string(size, '\0');
    }
    out += recipe.junk;
    if (recipe.xingFrames > 0) {
        std::string info = frame;
        // The Xing header follows the frame header and side information, at offset 21 for mono and
        // 36 for stereo. Its flag 1 says that a frame count follows. The count is the recipe's
        // claim and need not match the frames written.
        const std::size_t at = 4 + (recipe.mono ? 17 : 32);
        info.replace(at, 12, "Xing" + BigEndian32(1) + BigEndian32(recipe.xingFrames));
        out += info;
    } else if (recipe.vbriFrames > 0) {
        std::string info = frame;
        // Version, delay, quality, bytes, frames.
        info.replace(
            36, 18,
            "VBRI" + std::string("\x00\x01\x00\x00\x00\x4B", 6) + BigEndian32(0) + BigEndian32(recipe.vbriFrames));
        out += info;
    }
    for (int i = 0; i < recipe.frames; ++i) {
        out += frame;
    }
    if (recipe.id3v1) {
        out += "TAG" + std::string(125, ' ');
    }
    return out;
}

}  // namespace qm::test
