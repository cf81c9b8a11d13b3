#include "saved/mp3_length.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "platform/beneath.h"

namespace qm::saved {
namespace {

// Enough to find the first frames behind stray bytes and to hold a Xing or VBRI header.
constexpr std::size_t HeadBytes = 16 * 1024;
// Tags follow one another only a few times in files people make; more is no voice line.
constexpr int MostTags = 8;
constexpr std::uint64_t Id3v1Bytes = 128;

struct FrameHeader {
    int version = 0;  // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;
    int kbps = 0;
    int sampleRate = 0;
    bool mono = false;
    std::uint32_t bytes = 0;          // the whole frame's
    std::uint32_t samples = 0;        // per frame
    unsigned char fixedBits[2] = {};  // what every frame of the stream repeats
};

unsigned Byte(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at)
{
    return (std::uint32_t{Byte(bytes, at)} << 24) | (std::uint32_t{Byte(bytes, at + 1)} << 16)
           | (std::uint32_t{Byte(bytes, at + 2)} << 8) | std::uint32_t{Byte(bytes, at + 3)};
}

// The frame header at `at`, when those four bytes are one.
std::optional<FrameHeader> FrameAt(std::string_view bytes, std::size_t at)
{
    if (at + 4 > bytes.size() || Byte(bytes, at) != 0xFF || (Byte(bytes, at + 1) & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const unsigned b1 = Byte(bytes, at + 1);
    const unsigned b2 = Byte(bytes, at + 2);
    const unsigned b3 = Byte(bytes, at + 3);
    const unsigned versionBits = (b1 >> 3) & 3;
    const unsigned layerBits = (b1 >> 1) & 3;
    const unsigned rateIndex = b2 >> 4;
    const unsigned sampleIndex = (b2 >> 2) & 3;
    // Reserved values, the free format (index 0) and the "bad" index 15.
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) {
        return std::nullopt;
    }
    static constexpr int Rates[5][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG-2 and 2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG-2 and 2.5 layers II, III
    };
    static constexpr int SampleRates[3] = {44100, 48000, 32000};
    FrameHeader frame;
    frame.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    frame.layer = 4 - static_cast<int>(layerBits);
    const int table = frame.version == 1 ? frame.layer - 1 : (frame.layer == 1 ? 3 : 4);
    frame.kbps = Rates[table][rateIndex];
    frame.sampleRate = SampleRates[sampleIndex] / (frame.version == 1 ? 1 : frame.version == 2 ? 2 : 4);
    frame.mono = (b3 >> 6) == 3;
    const std::uint32_t padding = (b2 >> 1) & 1;
    if (frame.layer == 1) {
        frame.samples = 384;
        frame.bytes =
            (12u * static_cast<std::uint32_t>(frame.kbps) * 1000 / static_cast<std::uint32_t>(frame.sampleRate)
             + padding)
            * 4;
    } else {
        frame.samples = (frame.layer == 3 && frame.version != 1) ? 576 : 1152;
        frame.bytes = frame.samples / 8 * static_cast<std::uint32_t>(frame.kbps) * 1000
                          / static_cast<std::uint32_t>(frame.sampleRate)
                      + padding;
    }
    // Version, layer and sample rate do not change within a stream; bit rate and padding may.
    frame.fixedBits[0] = static_cast<unsigned char>(b1 & 0xFE);
    frame.fixedBits[1] = static_cast<unsigned char>(b2 & 0x0C);
    return frame;
}

bool SameStream(const FrameHeader& a, const FrameHeader& b)
{
    return a.fixedBits[0] == b.fixedBits[0] && a.fixedBits[1] == b.fixedBits[1];
}

// A frame count from the encoder's header inside the first frame.
std::optional<std::uint64_t> CountedFrames(std::string_view audio, std::size_t at, const FrameHeader& frame)
{
    const std::string_view inside = audio.substr(at, frame.bytes);
    // Xing (variable rate) or Info (constant rate) sits after the side information.
    const std::size_t sideInfo = frame.version == 1 ? (frame.mono ? 17 : 32) : (frame.mono ? 9 : 17);
    const std::size_t xing = 4 + sideInfo;
    if (frame.layer == 3 && inside.size() >= xing + 12
        && (inside.substr(xing, 4) == "Xing" || inside.substr(xing, 4) == "Info")) {
        if ((BigEndian32(inside, xing + 4) & 1) != 0) {
            return BigEndian32(inside, xing + 8);
        }
        return std::nullopt;
    }
    // VBRI always 32 bytes after the header.
    constexpr std::size_t vbri = 4 + 32;
    if (inside.size() >= vbri + 18 && inside.substr(vbri, 4) == "VBRI") {
        return BigEndian32(inside, vbri + 14);
    }
    return std::nullopt;
}

// Reads `count` bytes at `offset`; fewer at the end.
template <typename ReadAt>
std::optional<Mp3Length> LengthOf(ReadAt readAt, std::uint64_t size)
{
    std::uint64_t start = 0;
    for (int tags = 0; tags < MostTags && start < size; ++tags) {
        const std::uint64_t tag = Id3v2TagBytes(readAt(start, 10));
        if (tag == 0) {
            break;
        }
        start += tag;
    }
    if (start >= size) {
        return std::nullopt;
    }
    std::uint64_t end = size;
    if (size - start >= Id3v1Bytes && readAt(size - Id3v1Bytes, 3) == "TAG") {
        end -= Id3v1Bytes;
    }
    return Mp3LengthOf(readAt(start, HeadBytes), end - start);
}

}  // namespace

std::uint64_t Id3v2TagBytes(std::string_view start)
{
    if (start.size() < 10 || start.substr(0, 3) != "ID3" || Byte(start, 3) == 0xFF || Byte(start, 4) == 0xFF) {
        return 0;
    }
    std::uint64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        if ((Byte(start, i) & 0x80) != 0) {
            return 0;  // sizes are written seven bits a byte
        }
        size = (size << 7) | Byte(start, i);
    }
    const bool footer = (Byte(start, 5) & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

std::optional<Mp3Length> Mp3LengthOf(std::string_view audio, std::uint64_t audioBytes)
{
    audio = audio.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(audio.size(), audioBytes)));
    for (std::size_t at = 0; at + 4 <= audio.size(); ++at) {
        const std::optional<FrameHeader> frame = FrameAt(audio, at);
        if (!frame) {
            continue;
        }
        // A sync pattern inside other bytes is told from a frame by the next frame
        // following it; a file that ends after one frame has only that one.
        const std::size_t next = at + frame->bytes;
        if (next + 4 <= audioBytes) {
            const std::optional<FrameHeader> following = FrameAt(audio, next);
            if (next + 4 > audio.size() || !following || !SameStream(*frame, *following)) {
                continue;
            }
        }
        Mp3Length length;
        if (const std::optional<std::uint64_t> frames = CountedFrames(audio, at, *frame)) {
            length.milliseconds = *frames * frame->samples * 1000 / static_cast<std::uint64_t>(frame->sampleRate);
            length.counted = true;
        } else {
            // Bits over kilobits a second: milliseconds.
            length.milliseconds = (audioBytes - at) * 8 / static_cast<std::uint64_t>(frame->kbps);
        }
        return length;
    }
    return std::nullopt;
}

std::optional<Mp3Length> Mp3LengthOfFile(std::string_view file)
{
    return LengthOf(
        [file](std::uint64_t offset, std::size_t count) {
            return offset >= file.size() ? std::string_view() : file.substr(static_cast<std::size_t>(offset), count);
        },
        file.size());
}

std::optional<Mp3Length> Mp3LengthOfDescriptor(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        return std::nullopt;
    }
    // Each read keeps its bytes until the next one.
    std::string buffer;
    const auto readAt = [fd, &buffer](std::uint64_t offset, std::size_t count) {
        buffer.assign(count, '\0');
        buffer.resize(platform::ReadAt(fd, buffer.data(), count, offset));
        return std::string_view(buffer);
    };
    return LengthOf(readAt, static_cast<std::uint64_t>(info.st_size));
}

}  // namespace qm::saved
