/*
 * Runs SafeForTerminal over a table of inputs and compares whole results, so a row fails when a
 * control slips through and also when an ordinary character is altered.
 */
#include "app/headless/safe_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::headless {
namespace {

// What a name or a reason from outside becomes on a terminal line.
TEST(SafeForTerminal, ShowsControlsAndBrokenBytesAndKeepsCharacters)
{
    const struct {
        // A std::string rather than a char pointer, so the zero-byte row keeps all 5 of its bytes
        // instead of ending at "nul".
        std::string in;
        std::string out;
        const char* what;
    } cases[] = {
        {"小乔_缤纷独角兽.jpg", "小乔_缤纷独角兽.jpg", "Chinese and ASCII as they are"},
        {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d", "newline, CR and tab"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "escape sequences"},
        {std::string("nul\0x", 5), "nul\\x00x", "a zero byte"},
        {"del\x7f", "del\\x7f", "DEL"},
        {"c1\xc2\x85\xc2\x9b", "c1\\x85\\x9b", "C1 controls, as their values"},
        {"gbk\xc7\xc7\xff", "gbk\\xc7\\xc7\\xff", "bytes that are not UTF-8"},
        {"cut\xe5\xb0", "cut\\xe5\\xb0", "a character cut short"},
        {"over\xc0\xaf\xe0\x80\xaf", "over\\xc0\\xaf\\xe0\\x80\\xaf", "overlong forms"},
        {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80", "a surrogate"},
        {"big\xf4\x90\x80\x80", "big\\xf4\\x90\\x80\\x80", "beyond U+10FFFF"},
        {"gpj.\xe2\x80\xae"
         "exe",
         "gpj.\\u{202e}exe", "right-to-left override"},
        {"\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9",
         "\\u{61c}\\u{200e}\\u{200f}\\u{202a}\\u{2066}\\u{2069}", "the other reordering controls"},
        {"\xe2\x80\x8b\xc2\xa0\xf0\x9f\x98\x80", "\xe2\x80\x8b\xc2\xa0\xf0\x9f\x98\x80",
         "other format characters, no-break space and emoji stay"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeForTerminal(c.in), c.out) << c.what;
    }
}

}  // namespace
}  // namespace qm::headless
