/*
 * Checks DisplayWidth against a table of texts, then FitToWidth with limits below and exactly at a
 * text's width.
 */
#include "app/headless/display_width.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::headless {
namespace {

// Table columns and the progress line are measured in terminal columns, not bytes.
TEST(DisplayWidth, CountsTerminalColumns)
{
    const struct {
        std::string text;
        std::size_t width;
        const char* what;
    } cases[] = {
        {"SID", 3, "ASCII"},
        {"岩石", 4, "Chinese characters take two"},
        {"老\"将", 5, "mixed"},
        {"e\u0301", 1, "a combining accent takes none"},
        {"\xE5\xB2", 2, "a cut-off character counts a column per byte"},
        {"\xE0\x80\x80\xED\xA0\x80", 6, "an overlong form and a surrogate count a column per byte"},
        {"ＡＢ", 4, "fullwidth forms"},
        {"·", 1, "the progress line's separator"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayWidth(c.text), c.width) << c.what;
    }
    // The three characters need 6 columns: two take 4 and a third would pass the limit of 5, so
    // one column stays unused rather than a character being split.
    EXPECT_EQ(FitToWidth("岩石山", 5), "岩石");
    EXPECT_EQ(FitToWidth("ab岩", 3), "ab");
    EXPECT_EQ(FitToWidth("ab岩", 4), "ab岩");
}

}  // namespace
}  // namespace qm::headless
