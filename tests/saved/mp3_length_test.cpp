#include "saved/mp3_length.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/silent_mp3.h"
#include "tests/support/temp_dir.h"

namespace qm::saved {
namespace {

using test::Mp3Recipe;
using test::SilentMp3;

struct LengthCase {
    const char* name;
    std::string file;
    std::optional<std::uint64_t> milliseconds;  // nothing: no length can be read
    bool counted = false;
};

Mp3Recipe Recipe(void (*change)(Mp3Recipe&))
{
    Mp3Recipe recipe;
    change(recipe);
    return recipe;
}

// 20 frames of 1152 samples at 48 kHz are 480 ms whatever the bit rate.
std::vector<LengthCase> Cases()
{
    return {
        {"ConstantRate", SilentMp3(), 480},
        {"MonoLowRate", SilentMp3(Recipe([](Mp3Recipe& r) {
             r.kbps = 32;
             r.mono = true;
             r.frames = 40;
         })),
         960},
        // The encoder's frame count wins over the size: 250 frames, not the 21 present.
        {"XingCount", SilentMp3(Recipe([](Mp3Recipe& r) { r.xingFrames = 250; })), 6000, true},
        {"XingMono", SilentMp3(Recipe([](Mp3Recipe& r) {
             r.xingFrames = 50;
             r.mono = true;
         })),
         1200, true},
        {"VbriCount", SilentMp3(Recipe([](Mp3Recipe& r) { r.vbriFrames = 125; })), 3000, true},
        // Tags at either end are not audio.
        {"Tags", SilentMp3(Recipe([](Mp3Recipe& r) {
             r.id3v2Bytes = 3000;
             r.id3v1 = true;
         })),
         480},
        // A sync pattern with no frame after it is passed over.
        {"FalseSync",
         SilentMp3(Recipe([](Mp3Recipe& r) { r.junk = std::string("\xFF\xFB\x90\x00", 4) + std::string(40, 'j'); })),
         480},
        {"OneFrame", SilentMp3(Recipe([](Mp3Recipe& r) { r.frames = 1; })), 24},
        {"NotSound", "not really sound", std::nullopt},
        {"Empty", "", std::nullopt},
        {"OnlyTag", SilentMp3(Recipe([](Mp3Recipe& r) {
             r.frames = 0;
             r.id3v2Bytes = 100;
         })),
         std::nullopt},
        {"TagPastTheEnd", std::string("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + SilentMp3(), std::nullopt},
        // Free format does not say its bit rate.
        {"FreeFormat", std::string("\xFF\xFB\x04\x00", 4) + std::string(400, '\0'), std::nullopt},
    };
}

TEST(Mp3LengthTest, ReadsTheLengthFromTheHeaders)
{
    for (const LengthCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::optional<Mp3Length> length = Mp3LengthOfFile(c.file);
        ASSERT_EQ(length.has_value(), c.milliseconds.has_value());
        if (length) {
            EXPECT_EQ(length->milliseconds, *c.milliseconds);
            EXPECT_EQ(length->counted, c.counted);
        }
    }
}

// The same files through a descriptor, read in pieces from the start and the end.
TEST(Mp3LengthTest, ReadsAnOpenFile)
{
    const test::TempDir folder;
    for (const LengthCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Join(c.name);
        test::WriteFile(path, c.file);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::optional<Mp3Length> length = Mp3LengthOfDescriptor(fd);
        close(fd);
        ASSERT_EQ(length.has_value(), c.milliseconds.has_value());
        if (length) {
            EXPECT_EQ(length->milliseconds, *c.milliseconds);
        }
    }
}

}  // namespace
}  // namespace qm::saved
