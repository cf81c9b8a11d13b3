/*
 * Checks the conversions between UTF-8, GBK and little-endian UTF-16 held as bytes, mainly at
 * their edges: empty input, embedded zeros, malformed sequences and characters the target lacks.
 */
#include "text/codepage.h"

#include <gtest/gtest.h>

namespace qm::text {
namespace {

// B and S switch between byte vectors and strings, so that expectations can be written as
// literals.
Bytes B(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

std::string S(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::string gbk;
};

TEST(Utf8ToAnsi, ConvertsAndNeverFails)
{
    // Malformed input is counted in replacements: E6 88 before an A is one cut-off sequence and
    // gives one "?", while the surrogate ED A0 80 gives three and the overlong C0 AF two. Some
    // literals are split because a following A or b would be read as part of the hex escape.
    const Utf8Case cases[] = {
        {"empty", "", ""},
        {"stops at the first zero byte", std::string("a\0b", 3), "a"},
        {"two Chinese characters", "战士", "\xD5\xBD\xCA\xBF"},
        {"character outside GBK",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"truncated sequence is one replacement",
         "\xE6\x88"
         "A",
         "?A"},
        {"stray continuation byte",
         "\x80"
         "A",
         "?A"},
        {"encoded surrogate", "\xED\xA0\x80", "???"},
        {"overlong form", "\xC0\xAF", "??"},
        {"lead byte at the very end", "A\xE6", "A?"},
    };
    for (const auto& c : cases) {
        // The string and byte overloads must agree.
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.gbk) << c.name;
        EXPECT_EQ(Utf8ToAnsi(B(c.utf8)), c.gbk) << c.name;
    }
}

TEST(ToWide, AddsTheTerminatingUnit)
{
    // Two characters and the terminator make three two-byte units, six bytes. Empty input gives no
    // terminator at all, and a leading zero byte counts as empty.
    EXPECT_EQ(S(ToWide(B("ab"), CodePageGbk)), std::string("a\0b\0\0\0", 6));
    EXPECT_TRUE(ToWide(B(""), CodePageGbk).empty());
    EXPECT_TRUE(ToWide(B(std::string("\0a", 2)), CodePageGbk).empty());
    EXPECT_TRUE(ToWide(B("ab"), 12345).empty()) << "unknown code page";
    // A lone GBK lead byte is malformed input: a replacement character, not an error.
    EXPECT_EQ(S(ToWide(B("\x81"), CodePageGbk)), std::string("\xFD\xFF\0\0", 4));
}

TEST(WideToBytes, ReplacesWhatTheCodePageLacks)
{
    EXPECT_TRUE(WideToBytes(Bytes{}, CodePageGbk).empty());
    // U+738B, then a lone surrogate, then U+1F600 as a pair: each character gives one "?".
    const Bytes wide = {0x8B, 0x73, 0x00, 0xD8, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00, 0x42, 0x00};
    // The zero unit ends the text, so the B after it does not appear.
    EXPECT_EQ(S(WideToBytes(wide, CodePageGbk)), "\xCD\xF5?A?");
    // UTF-8 can hold the emoji, so just the lone surrogate is replaced, by U+FFFD.
    EXPECT_EQ(S(WideToBytes(wide, CodePageUtf8)),
              "王\xEF\xBF\xBD"
              "A😀");
    EXPECT_EQ(WideToAnsi(wide), "\xCD\xF5?A?");
}

TEST(Gbk, RoundTripsLiteralsAndLargeTexts)
{
    EXPECT_EQ(Gbk("王者荣耀"), "\xCD\xF5\xD5\xDF\xC8\xD9\xD2\xAB");
    EXPECT_EQ(GbkToUtf8(Gbk("英雄头像 abc")), "英雄头像 abc");

    std::string big;
    for (int i = 0; i < 200000; ++i) {
        big += "战a";
    }
    const Text gbk = Utf8ToAnsi(big);
    // Each pair is two GBK bytes and one ASCII byte: 200000 * 3 = 600000, from 800000 bytes of
    // UTF-8.
    ASSERT_EQ(gbk.size(), 600000u);
    EXPECT_EQ(GbkToUtf8(gbk), big);
}

}  // namespace
}  // namespace qm::text
