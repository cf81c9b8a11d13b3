/*
 * Checks the GBK text functions on bytes where a plain byte search goes wrong: trail bytes equal
 * to a backslash or a letter, and character pairs that look like a third character. Finding,
 * replacing and splitting come first, then cutting between markers, then making file names out of
 * arbitrary text. The name tests also use GbkSplit and GbkContains to judge SafeName's results, so
 * a fault in those shows up there too.
 */
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <utility>

#include "text/between.h"
#include "text/codepage.h"
#include "text/safename.h"

namespace qm::text {
namespace {

// 病变 is B2 A1 B1 E4: a byte search finds ” (A1 B1) inside it.
// 淺 is 9C 5C and 嘰 is 87 5C: both end in the byte of a backslash.

TEST(GbkFind, MatchesOnlyWhereACharacterBegins)
{
    // Offsets are in bytes, not characters: in 王A the A is at 2. A `from` inside a character moves
    // on to the next one, so starting at 1 also finds it at 2.
    struct Case {
        const char* name;
        Text text;
        Text needle;
        std::size_t from;
        bool ignoreCase;
        std::size_t expected;
    };
    // 病变” is B2 A1 B1 E4 A1 B1. The bytes of ” appear at 1, across two characters, and at 4, where
    // a character begins; only 4 counts.
    const Case cases[] = {
        {"quote inside a character", Gbk("病变"), Gbk("”"), 0, false, NotFound},
        {"real quote after a false one", Gbk("病变”"), Gbk("”"), 0, false, 4},
        {"backslash trail byte", Gbk("淺"), "\\", 0, false, NotFound},
        {"real backslash after trail byte", Gbk("淺\\"), "\\", 0, false, 2},
        {"ASCII letter as trail byte",
         "\x81"
         "A"
         "A",
         "A", 0, false, 2},
        {"from inside a character", Gbk("王A"), "A", 1, false, 2},
        {"ignore case on ASCII", "xABC", "b", 0, true, 2},
        {"ignore case leaves trail bytes exact",
         "\x81"
         "a",
         "\x81"
         "A",
         0, true, NotFound},
        {"needle ending in a lone lead byte", "\x81\x40", "\x81", 0, false, NotFound},
        {"empty needle", "abc", "", 1, false, 1},
        {"from past the end", "abc", "c", 9, false, NotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkFind(c.text, c.needle, c.from, c.ignoreCase), c.expected) << c.name;
    }
}

TEST(GbkReplaceAndSplit, KeepCharactersWhole)
{
    EXPECT_EQ(GbkReplaceAll(Gbk("战场边缘，病变之躯”。"), Gbk("”"), ""), Gbk("战场边缘，病变之躯。"));
    EXPECT_EQ(GbkReplaceAll(Gbk("a淺\\b嘰"), "\\", "/"), Gbk("a淺/b嘰"));
    EXPECT_EQ(GbkReplaceAll("aaa", "", "x"), "aaa");

    // In bytes 9C 5C 5C 87 5C 5C 78: four backslash bytes, of which only the third and sixth bytes
    // are separators. A byte split would give five pieces.
    const Text path = Gbk("淺\\嘰\\x");
    const auto pieces = GbkSplit(path, "\\");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(Text(pieces[0]), Gbk("淺"));
    EXPECT_EQ(Text(pieces[1]), Gbk("嘰"));
    // Empty text still splits into one piece, an empty one.
    EXPECT_EQ(GbkSplit("", "\r\n").size(), 1u);
    // 81 41 is one character, so its A keeps its case and only the B after it is lowered.
    EXPECT_EQ(GbkToLowerAscii("\x81"
                              "AB"),
              "\x81"
              "Ab");
}

TEST(TextBetween, CutsBetweenMarkers)
{
    // `start` counts from 1: with 2, the search in "[a][b]" begins after the first bracket and
    // finds b. In a marker, #引号 stands for a double quote, so href=#引号 matches href=" in the text.
    // A marker that is missing, or an empty right one, gives an empty result, while an empty left
    // one cuts from the start.
    struct Case {
        const char* name;
        Text text;
        Text left;
        Text right;
        int start;
        Text expected;
    };
    const Case cases[] = {
        {"plain", "<t>abc</t>", "<t>", "</t>", 1, "abc"},
        {"right marker right after left", "<t></t>", "<t>", "</t>", 1, ""},
        {"missing left", "abc</t>", "<t>", "</t>", 1, ""},
        {"missing right", "<t>abc", "<t>", "</t>", 1, ""},
        {"right before left is ignored", "]x[y]", "[", "]", 1, "y"},
        {"first left counts", "[a][b]", "[", "]", 1, "a"},
        {"start position", "[a][b]", "[", "]", 2, "b"},
        {"start past the end", "[a]", "[", "]", 10, ""},
        {"quote placeholder", "<a href=\"x.html\">", Gbk("href=#引号"), Gbk("#引号"), 1, "x.html"},
        {"title name", Gbk("<title>王者荣耀廉颇-王者荣耀官网网站-腾讯游戏</title>"), Gbk("<title>王者荣耀"),
         Gbk("-王者荣耀官网网站-腾讯游戏</title>"), 1, Gbk("廉颇")},
        {"marker inside a character is not a marker", Gbk("病变”故事。"), Gbk("”"), Gbk("。"), 1, Gbk("故事")},
        {"empty right marker", "<t>abc", "<t>", "", 1, ""},
        {"empty left marker", "abc]", "", "]", 1, "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start), c.expected) << c.name;
    }
    EXPECT_EQ(TextBetween("<T>abc</t>", "<t>", "</T>", 1, true), "abc");
}

TEST(SafeName, ReplacesSeparatorsAndDotNames)
{
    struct Case {
        Text name;
        Text expected;
    };
    // The dot names are judged after a lone lead byte has been dropped: "..\x81" becomes ".." and
    // only then the full-width dots. Judged before, it would slip through as the parent folder.
    // Dots that are only part of a name stay.
    const Case cases[] = {
        {"a/b", Gbk("a／b")},
        {"a\\b", Gbk("a＼b")},
        {".", Gbk("．")},
        {"..", Gbk("．．")},
        {"...", "..."},
        {"a..b", "a..b"},
        {"", ""},
        {Gbk("淺嘰"), Gbk("淺嘰")},
        {Gbk("淺/嘰\\"), Gbk("淺／嘰＼")},
        {Gbk("皮肤 名"), Gbk("皮肤 名")},
        {"a\x1B[31mb", Gbk("a＿[31mb")},
        {"a\r\nb\tc\x7F", Gbk("a＿＿b＿c＿")},
        {Text("a\0b", 3), Gbk("a＿b")},
        {Gbk("淺\x1F嘰"), Gbk("淺＿嘰")},
        // A lone lead byte before a kept byte cannot pair with it and stays; before a
        // replacement or at the end it would, and goes.
        {"\x81"
         "1",
         "\x81"
         "1"},
        {"\x81\x1B", Gbk("＿")},
        {"a\xFE", "a"},
        {"\x81/\x81\\..", Gbk("／") + "\x81\\.."},
        {"..\x81", Gbk("．．")},
        {"\x81", ""},
    };
    for (const auto& c : cases) {
        const Text safe = SafeName(c.name);
        EXPECT_EQ(safe, c.expected) << GbkToUtf8(c.name);
        // Joined into a path, the name is one component and ends where it ends.
        const Text path = "x\\" + safe + "\\y";
        // A lone lead byte at the end of the name would pair with the backslash that follows and
        // leave two pieces instead of three.
        EXPECT_EQ(GbkSplit(path, "\\").size(), 3U) << GbkToUtf8(c.name);
        EXPECT_FALSE(GbkContains(safe, "/")) << GbkToUtf8(c.name);
    }
}

TEST(SafeName, OrFallsBackWhenNothingIsLeft)
{
    struct Case {
        Text name;
        Text fallback;
        Text expected;
    };
    // "\x81" is not empty when it comes in, but nothing is left once its lone byte is dropped, so
    // the choice of the fallback has to look at the cleaned name.
    const Case cases[] = {
        {Gbk("廉颇"), "105", Gbk("廉颇")}, {"", "105", "105"},       {"\x81", "105", "105"},
        {"..", "105", Gbk("．．")},        {"", "1/2", Gbk("1／2")},  // the fallback comes from the same data
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafeNameOr(c.name, c.fallback), c.expected) << GbkToUtf8(c.name);
    }
}

TEST(EndsInLoneLeadByte, LooksAtTheLastCharacter)
{
    // Lead bytes pair up from the left: two 81s are one character, a third stands alone. 80 and FF
    // begin no pair, and in "\x81-" the last character is the hyphen, which is no trail byte.
    const std::pair<Text, bool> cases[] = {
        {"", false},        {"a", false},       {"\x81", true},      {"a\xFE", true},
        {Gbk("王"), false}, {Gbk("淺"), false}, {"\x81\x81", false}, {"\x81\x81\x81", true},
        {"\x81-", false},   {"\xFF", false},    {"\x80", false},
    };
    for (const auto& [text, lone] : cases) {
        EXPECT_EQ(EndsInLoneLeadByte(text), lone) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace qm::text
