#pragma once

#include <cstdint>
#include <string>

namespace qm::test {

// How a test MP3 is made: MPEG-1 layer III at 48 kHz, each frame 24 ms of silence (empty
// side information decodes to zeros), so any decoder plays it and its length is known.
struct Mp3Recipe {
    int frames = 20;
    int kbps = 128;  // one of MPEG-1 layer III's rates
    bool mono = false;
    // An encoder's header in an extra first frame, claiming this many frames (0: none).
    std::uint32_t xingFrames = 0;
    std::uint32_t vbriFrames = 0;
    std::uint32_t id3v2Bytes = 0;  // an ID3v2 tag of this many bytes of content before the audio
    bool id3v1 = false;            // an ID3v1 tag after it
    std::string junk;              // bytes between the tags and the first frame
};

std::string SilentMp3(const Mp3Recipe& recipe = {});

}  // namespace qm::test
