/*
 * Checks the GBK conversions of the json code against those of the text code, which serve as the
 * reference, and the round trip of the backslash symbol. The two conversion tests count mismatches
 * but report only the first five, so a broken table does not flood the log. Zero bytes stay out of
 * the comparisons, and one separate check shows that conversion ends at the first of them.
 */
#include "json/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/codepage.h"

namespace qm::json {
namespace {

// Encodes by hand, so the input does not depend on the code under test. U+4E2D takes the
// three-byte branch and gives E4 B8 AD. Surrogates are not checked for; the caller leaves them
// out.
std::string Utf8Of(std::uint32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The document's own conversion must answer exactly as the program's text conversion.
TEST(JsonEncoding, ToGbkMatchesTheTextConversionForEveryCharacter)
{
    int mismatches = 0;
    for (std::uint32_t cp = 1; cp < 0x10000; ++cp) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            continue;
        }
        const std::string utf8 = Utf8Of(cp);
        if (ToGbk(utf8) != text::Utf8ToAnsi(utf8) && ++mismatches <= 5) {
            ADD_FAILURE() << "U+" << std::hex << cp;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Adds what the loop cannot reach: a character past U+FFFF, and convertible characters next to
    // ones GBK lacks.
    const std::string mixed = "a" + Utf8Of(0x4E2D) + Utf8Of(0x1F600) + Utf8Of(0x0E01) + "b";
    EXPECT_EQ(ToGbk(mixed), text::Utf8ToAnsi(mixed));
}

TEST(JsonEncoding, FromGbkMatchesTheTextConversionForEveryByteSequence)
{
    int mismatches = 0;
    for (unsigned first = 0x01; first < 0x100; ++first) {
        for (unsigned second = 0x01; second < 0x100; ++second) {
            const std::string gbk{static_cast<char>(first), static_cast<char>(second)};
            if (first < 0x80 && second < 0x80) {
                continue;
            }
            if (FromGbk(gbk) != text::GbkToUtf8(gbk) && ++mismatches <= 5) {
                ADD_FAILURE() << std::hex << first << " " << second;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The fixed seed gives the same bytes on each run, and % 255 + 1 keeps them within 1 to 255.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string gbk;
        for (int i = 0; i < 12; ++i) {
            const auto b = static_cast<char>(random() % 255 + 1);
            gbk += b;
        }
        EXPECT_EQ(FromGbk(gbk), text::GbkToUtf8(gbk));
    }
    EXPECT_EQ(FromGbk(std::string("ab\0cd", 5)), "ab");
}

TEST(JsonEncoding, BackslashesStoredAsSymbolAndRestored)
{
    std::string stored = StoreBackslashes("\\a\\\\b\\");
    // The literal is split because a hex escape would swallow a following a or b as another digit.
    EXPECT_EQ(stored,
              "\xE2\x90\x80"
              "a\xE2\x90\x80\xE2\x90\x80"
              "b\xE2\x90\x80");
    RestoreBackslashes(stored);
    EXPECT_EQ(stored, "\\a\\\\b\\");
}

}  // namespace
}  // namespace qm::json
