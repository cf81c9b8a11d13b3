#include <gtest/gtest.h>

#include <string>

#include "download/hero_cards.h"
#include "download/hero_ref.h"
#include "download/hero_texts.h"
#include "text/codepage.h"

namespace qm::download {
namespace {

using text::Gbk;
using text::GbkToUtf8;

struct TextCase {
    const char* name;
    std::string in;   // UTF-8, turned into GBK
    std::string out;  // UTF-8
};

TEST(CleanStoryText, KeepsHanziProtectedMarksAndBreaks)
{
    const TextCase cases[] = {
        {"ASCII digits and letters go", "<p>1999年abc出生</p>", "年出生"},
        {"one space break", "甲。</p> <p>乙", "甲。\r\n乙"},
        {"two space break", "甲</p>  <p>乙", "甲\r\n乙"},
        {"page CR LF kept, lone LF dropped", "甲\r\n乙\n丙", "甲\r\n乙丙"},
        {"lone ellipsis half dropped, pair kept", "走…停……", "走停……"},
        {"all nine marks", "，。！……？：“”", "，。！……？：“”"},
        {"literal protection word becomes its mark", "冒号不是标点", "：不是标点"},
        {"other punctuation goes", "甲、乙（丙）", "甲乙丙"},
        // "”" (A1 B1) sits across the character boundary inside 病变 (B2 A1 B1 E4).
        {"marks match on character boundaries only", "战场边缘，病变之躯，啊爱", "战场边缘，病变之躯，啊爱"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkToUtf8(CleanStoryText(Gbk(c.in))), c.out) << c.name;
    }
}

TEST(KeepHanzi, KeepsTheProgramsOwnRanges)
{
    struct ByteCase {
        std::string in;
        std::string out;
    };
    const ByteCase cases[] = {
        {"\xB0\xA1\xF7\xFE", "\xB0\xA1\xF7\xFE"},  // first range, both ends
        {"\xF8\xA1", ""},                          // lead past the first range: both dropped
        {"\x81\x40\xA0\x7E\x81\xA1", "\x81\x40\xA0\x7E\x81\xA1"},
        {"\x81\xA2", ""},                          // second range ends at trail A1
        {"\xAA\x40\xB0\x80", "\xAA\x40\xB0\x80"},  // third range
        {"A\xB0\xA1", "\xB0\xA1"},                 // an ASCII byte alone
        {"\xB0\xA1\xB0", "\xB0\xA1"},              // lone trailing byte
        {"\xA1\x41\xB0\xA1", "\xB0\xA1"},          // A1 41: drop A1 alone, then 41 alone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeepHanzi(c.in), c.out);
    }
}

TEST(StorySection, EndsAtHistoryBlockOrItsOwnBlock)
{
    const std::string head =
        "<div class=\"pop-hd\">\n        英雄故事\n        <a href=\"javascript:showDialog.hide();\" "
        "class=\"close\"></a>\n    </div>\n    <div class=\"pop-bd\">\n        ";
    const std::string history = "<div class=\"pop-story\" id=\"history\">";
    const TextCase cases[] = {
        {"history follows", head + "<p>甲</p>\n</div>\n</div>\n" + history + "x</div>\n</div>", "<p>甲</p>\n"},
        {"no history block", head + "<p>乙</p>\n</div>\n</div>\n</body>", "<p>乙</p>\n"},
        {"no story", "<p>丙</p>\n</div>\n</div>\n" + history, ""},
        {"story never closed", head + "<p>丁</p>", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkToUtf8(StorySection(Gbk(c.in))), c.out) << c.name;
    }
}

// A name that ends in half a character must not take the path's separator with it.
TEST(TitleName, DropsADanglingLeadByteAndFallsBackWhenNothingIsLeft)
{
    const Text head = Gbk("<title>王者荣耀");
    const Text tail = Gbk("-王者荣耀官网网站-腾讯游戏</title>");
    EXPECT_EQ(TitleName(head + Gbk("廉") + "\x81" + tail), Gbk("廉"));
    EXPECT_EQ(TitleName(head + "\xFE" + tail), "");
    EXPECT_EQ(TitleName(head + Gbk("淺") + tail), Gbk("淺"));
    catalog::Catalogues catalogues;
    catalogues.heroes.push_back(catalog::Hero{"105", Gbk("廉颇"), {}, {}, {}, {}});
    EXPECT_EQ(HeroNameFor(catalogues, "105", head + "\xFE" + tail), Gbk("廉颇"));
}

}  // namespace
}  // namespace qm::download
