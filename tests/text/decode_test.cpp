/*
 * Runs UrlDecode and DecodeUnicodeEscapes over tables of inputs and compares the exact bytes that
 * come out, each row's name being printed when it fails. The expected texts are GBK, built with
 * Gbk() wherever they hold more than plain ASCII. A last test feeds both decoders one long input
 * and checks only the sizes of their results.
 */
#include "text/decode.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace qm::text {
namespace {

TEST(UrlDecode, ReadsPercentLikeScanf)
{
    // The two characters after a percent are consumed together even when only one is a digit:
    // "%4G!" gives byte 4 and "!", the G is gone.
    struct Case {
        const char* name;
        Text input;
        bool utf8;
        Text expected;
    };
    const Case cases[] = {
        {"empty", "", true, ""},
        {"plus", "a+b", false, "a b"},
        {"two digits", "%41", false, "A"},
        {"one digit at the end", "x%4", false, "x\x04"},
        {"percent at the very end", "x%", false, "x%"},
        {"no hex digits", "%zz", false, "%zz"},
        {"one digit then other byte", "%4G!", false, "\x04!"},
        {"leading space is skipped", "% 4x", false, "\x04x"},
        {"sign", "%-1", false, "\xFF"},
        {"hex prefix reads as zero and ends the text", "a%0x1", false, "a"},
        {"encoded zero ends the text", "a%00b", false, "a"},
        {"UTF-8 bytes", "%E7%8E%8B", true, Gbk("王")},
        {"malformed UTF-8", "%E7%8E", true, "?"},
        {"GBK text passes", Gbk("王%20"), false, Gbk("王 ")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlDecode(c.input, c.utf8), c.expected) << c.name;
    }
}

TEST(DecodeUnicodeEscapes, BehavesLikeUnescapeAfterBackslashToPercent)
{
    struct Case {
        const char* name;
        Text input;
        Text expected;
    };
    // Backslashes count as percents first, so one that starts no escape stays behind as "%". 淺
    // ends in the byte 5C, which must not be turned.
    const Case cases[] = {
        {"unicode escape", "\\u738b", Gbk("王")},
        {"escaped slash", "http:\\/\\/x", "http:%/%/x"},
        {"percent bytes already there", "a%20b", "a b"},
        {"latin-1 code, not a byte", "%E9", Gbk("é")},
        {"too few digits", "%u4e2", "%u4e2"},
        {"percent at the end", "100%", "100%"},
        {"escaped quote", "\\\"", "%\""},
        {"trail byte equal to backslash", Gbk("淺\\u738b"), Gbk("淺王")},
        {"character outside GBK", "\\ud83d\\ude00", "?"},
        {"zero unit ends the text", "a%u0000b", "a"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeUnicodeEscapes(c.input), c.expected) << c.name;
    }
}

TEST(Decoders, StayLinearOnLargeInput)
{
    Text input;
    for (int i = 0; i < 100000; ++i) {
        input += "\\u738b%";
    }
    // Each of the 100,000 groups leaves two GBK bytes and a percent.
    EXPECT_EQ(DecodeUnicodeEscapes(input).size(), 300000u);
    EXPECT_EQ(UrlDecode(input, false).size(), input.size());
}

}  // namespace
}  // namespace qm::text
