/*
 * Pins down how RegexObject searches GBK text and replaces in it by JavaScript's rules. A call to
 * Search stores its results, and the reads and ReplaceMatches then work on them until the next
 * Search. Search returns true even when nothing matches; false means that the pattern was rejected
 * or the matching was given up. Three tables drive the tests for charset detection, search options
 * and replacement templates. The other tests cover byte positions, numbers out of range, failures,
 * the quote mark and copying.
 */
#include "regex/regex_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "text/codepage.h"

using namespace std::string_literals;

namespace qm::regex {
namespace {

using text::Gbk;
using text::Text;

// In <meta charset="utf-8"> the lazy .+? takes the space, [^\w]? takes the opening quote, and
// group 1 takes utf-8 and stops at the closing quote. Because the quote is optional, a bare
// charset=utf-8 is found too.
const Text CharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

// Matches are numbered from 1, so the loop includes the count itself. Empty matches are kept as
// empty texts, which lets a row state how many of them it expects.
std::vector<Text> AllMatches(const RegexObject& re)
{
    std::vector<Text> out;
    for (int i = 1; i <= re.GetMatchCount(); ++i) {
        out.push_back(re.GetMatchText(i));
    }
    return out;
}

struct CharsetCase {
    const char* name;
    Text subject;
    // Empty when the subject must give no match; the test then also expects a match count of 0.
    Text charset;
};

class CharsetSearch : public testing::TestWithParam<CharsetCase> {};

TEST_P(CharsetSearch, FindsDeclaredCharset)
{
    RegexObject re;
    ASSERT_TRUE(re.Search(CharsetPattern, GetParam().subject));
    // Reading group 1 of a match that does not exist gives an empty text, so this line serves the
    // rows without a charset as well.
    EXPECT_EQ(re.GetSubMatchText(1, 1), GetParam().charset);
    EXPECT_EQ(re.GetMatchCount(), GetParam().charset.empty() ? 0 : 1);
}

// The line feed and carriage return rows find nothing because the dot in .+? does not cross a line
// break. In the last row the s suffix keeps the zero byte inside the literal; the search ends at
// that byte and never reaches the tag behind it.
INSTANTIATE_TEST_SUITE_P(
    Pages, CharsetSearch,
    testing::Values(CharsetCase{"ContentAttribute",
                                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">", "gbk"},
                    CharsetCase{"QuotedValue", "<head><meta charset=\"utf-8\"></head>", "utf-8"},
                    CharsetCase{"Capitals", "<META CHARSET=UTF-8>", "UTF-8"},
                    CharsetCase{"AfterChinese", Gbk("<title>王者</title><meta charset='big5'>"), "big5"},
                    CharsetCase{"LineFeedInside", "<meta\ncharset=utf-8>", ""},
                    CharsetCase{"CarriageReturnInside", "<meta name=x\rcharset=utf-8>", ""},
                    CharsetCase{"NoTag", "{\"data\":[1,2]}", ""},
                    CharsetCase{"EndsAtZeroByte", "<p>\0<meta charset=utf-8>"s, ""}),
    [](const testing::TestParamInfo<CharsetCase>& row) { return row.param.name; });

struct OptionCase {
    const char* name;
    Text pattern;
    Text subject;
    bool caseSensitive;
    bool multiline;
    bool global;
    std::vector<Text> matches;
};

class SearchOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(SearchOptions, MatchesLikeJavaScript)
{
    const OptionCase& c = GetParam();
    RegexObject re;
    // Three bools follow each other here, in the order case sensitive, multiline, global. Swapping
    // two of them would still compile, so the rows below must keep the same order.
    ASSERT_TRUE(re.Search(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global));
    EXPECT_EQ(AllMatches(re), c.matches);
}

// Several rows hold JavaScript's rules where PCRE2's defaults differ. A $ without multiline does
// not match before a final line feed, so a$ finds nothing in "a\n". A reference to an unset group
// matches the empty text, so (a)?b\1 finds b. Case folding covers Cyrillic while \w stays ASCII.
// Empty matches advance by whole characters: two Chinese characters give three matches, though
// they fill four bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchOptions,
    testing::Values(
        OptionCase{"IgnoreCaseByDefault", "ab", "AB ab", false, true, true, {"AB", "ab"}},
        OptionCase{"CaseSensitive", "ab", "AB ab", true, true, true, {"ab"}},
        OptionCase{"IgnoreCaseFoldsCyrillic", Gbk("ж"), Gbk("Жж"), false, true, true, {Gbk("Ж"), Gbk("ж")}},
        OptionCase{"NotGlobal", "a", "aaa", false, true, false, {"a"}},
        OptionCase{"CaretEveryLine", "^\\w", "a\nb\r\nc\rd", false, true, true, {"a", "b", "c", "d"}},
        OptionCase{"CaretSingleLine", "^\\w", "a\nb", false, false, true, {"a"}},
        OptionCase{"DollarEveryLine", "\\w$", "a\nb\r\nc", false, true, true, {"a", "b", "c"}},
        OptionCase{"DollarOnlyAtEnd", "a$", "a\n", false, false, true, {}},
        OptionCase{
            "DotStopsAtLineBreaks", "x.y", "x\ny x\ry x\ty x\vy x\fy", false, true, true, {"x\ty", "x\vy", "x\fy"}},
        OptionCase{"WordIsAscii", "\\w+", Gbk("中ab文"), false, true, true, {"ab"}},
        OptionCase{"UnicodeEscape", "\\u4e2d+", Gbk("中中文"), false, true, true, {Gbk("中中")}},
        OptionCase{"BraceAfterBackslashU", "\\u{2}", "uu", false, true, true, {"uu"}},
        OptionCase{"UnsetBackReference", "(a)?b\\1", "b", false, true, true, {"b"}},
        OptionCase{"EmptyClassNeverMatches", "x[]", "x]", false, true, true, {}},
        OptionCase{"NegatedEmptyClassTakesAll", "x[^]y", "x\ny", false, true, true, {"x\ny"}},
        // After an empty match the next attempt starts one character on, and a
        // non-empty match may then start right there.
        OptionCase{"EmptyMatchesAdvance", "a*", "baa", false, true, true, {"", "aa", ""}},
        OptionCase{"EmptyMatchesOverChinese", "x*", Gbk("中文"), false, true, true, {"", "", ""}},
        OptionCase{"EmptyPattern", "", "ab", false, true, true, {"", "", ""}}),
    [](const testing::TestParamInfo<OptionCase>& row) { return row.param.name; });

// Positions are byte offsets from 0 in the GBK text, where a Chinese character takes two bytes.
// The first match starts after 中文, at 4, and its group three bytes later, at 7. That match is 11
// bytes long and ends at 15, where the a stands, so the second match starts at 16.
TEST(RegexObject, PositionsCountGbkBytes)
{
    RegexObject re;
    ASSERT_TRUE(re.Search("<b>(.+?)</b>|(z)", Gbk("中文<b>粗体</b>a<b>x</b>")));
    ASSERT_EQ(re.GetMatchCount(), 2);
    int position = -1;
    EXPECT_EQ(re.GetMatchText(1, &position), Gbk("<b>粗体</b>"));
    EXPECT_EQ(position, 4);
    EXPECT_EQ(re.GetSubMatchText(1, 1, &position), Gbk("粗体"));
    EXPECT_EQ(position, 7);
    EXPECT_EQ(re.GetMatchText(2, &position), "<b>x</b>");
    EXPECT_EQ(position, 16);
    // A group that took no part is empty and sits where its match begins.
    EXPECT_EQ(re.GetSubMatchText(2, 2, &position), "");
    EXPECT_EQ(position, 16);
    // Counts the groups of the pattern, not those that took part: (z) matched nothing and is still
    // counted.
    EXPECT_EQ(re.GetSubMatchCount(), 2);

    // Repeated texts: each match reports its own place, not an earlier equal text.
    ASSERT_TRUE(re.Search("a", Gbk("中aa")));
    // 中 fills bytes 0 and 1, so the two equal matches lie at 2 and 3.
    EXPECT_EQ(re.GetMatchText(1, &position), "a");
    EXPECT_EQ(position, 2);
    EXPECT_EQ(re.GetMatchText(2, &position), "a");
    EXPECT_EQ(position, 3);

    // A byte GBK does not know reads back as "?", which the subject does not hold.
    ASSERT_TRUE(re.Search(".", "\xFF"));
    EXPECT_EQ(re.GetMatchText(1, &position), "?");
    // The match itself succeeds. Its text cannot be found in the subject, and -2 marks that, a
    // value no real offset can have.
    EXPECT_EQ(position, -2);
}

TEST(RegexObject, OutOfRangeReadsAreEmpty)
{
    RegexObject re;
    // An object that has not searched yet answers every one of these reads with an empty text or
    // zero.
    EXPECT_EQ(re.GetPattern(), "");
    EXPECT_EQ(re.GetMatchCount(), 0);
    EXPECT_EQ(re.ReplaceMatches("x"), "");

    ASSERT_TRUE(re.Search("(a)(b)?", "a a"));
    // 77 is no position in the subject. It must survive every call below, which shows that a read
    // out of range leaves the caller's variable untouched.
    int position = 77;
    // The subject gives two matches and the pattern has two groups, so 0 and 3 lie just outside in
    // both places. Group 0 does not stand for the whole match here; GetMatchText serves for that.
    for (const auto& [n, m] : std::vector<std::pair<int, int>>{{0, 1}, {3, 1}, {1, 0}, {1, 3}, {-1, -1}}) {
        EXPECT_EQ(re.GetSubMatchText(n, m, &position), "") << n << "," << m;
    }
    EXPECT_EQ(re.GetMatchText(0, &position), "");
    EXPECT_EQ(re.GetMatchText(3, &position), "");
    EXPECT_EQ(position, 77);

    ASSERT_TRUE(re.Search("(a)", "bbb"));
    EXPECT_EQ(re.GetMatchCount(), 0);
    // The pattern has one group, but without a match the count is 0.
    EXPECT_EQ(re.GetSubMatchCount(), 0);
}

TEST(RegexObject, RejectedPatternLeavesNoMatches)
{
    RegexObject re;
    // A search with a result comes first, so that anything left over from it would show in the
    // reads below.
    ASSERT_TRUE(re.Search("a", "a"));
    EXPECT_FALSE(re.Search("(a", "a"));
    // The rejected pattern is still remembered, although it produced nothing.
    EXPECT_EQ(re.GetPattern(), "(a");
    EXPECT_EQ(re.GetMatchCount(), 0);
    EXPECT_EQ(re.GetMatchText(1), "");
    // After a failed search the result is empty. A search that succeeds without a match gives the
    // subject back instead, as the NoMatchKeepsSubject row below shows.
    EXPECT_EQ(re.ReplaceMatches("x"), "");
}

TEST(RegexObject, CatastrophicPatternAnswersFalseQuickly)
{
    RegexObject re;
    const auto started = std::chrono::steady_clock::now();
    // A run of 40 letters can be split among the nested repeats in 2 to the power of 39 ways, and
    // the b makes each of them fail. False here means the search gave up; a plain lack of matches
    // would return true.
    EXPECT_FALSE(re.Search("(a+)+$", std::string(40, 'a') + "b"));
    // The "y" at the end keeps PCRE2 from ruling the subject out before matching.
    EXPECT_FALSE(re.Search("(x+x+)+y", std::string(1000, 'x') + "zy"));
    // The limit covers both searches together. The steady clock is not moved by changes to the
    // system time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(re.GetMatchCount(), 0);
}

TEST(RegexObject, QuoteMarkStandsForDoubleQuote)
{
    const Text pattern = Gbk("charset=#引号([-\\w]+)#引号");
    const Text subject = "<meta charset=\"utf-8\">";
    RegexObject re;
    // The fifth argument turns each #引号 in the pattern into a double quote before matching, and
    // GetPattern then returns the converted pattern.
    ASSERT_TRUE(re.Search(pattern, subject, false, true, true, true));
    EXPECT_EQ(re.GetPattern(), "charset=\"([-\\w]+)\"");
    EXPECT_EQ(re.GetSubMatchText(1, 1), "utf-8");

    // With the fifth argument left out, the mark is ordinary text. The pattern is valid but the
    // subject does not contain it, so Search succeeds with no matches.
    ASSERT_TRUE(re.Search(pattern, subject));
    EXPECT_EQ(re.GetPattern(), pattern);
    EXPECT_EQ(re.GetMatchCount(), 0);
}

struct ReplaceCase {
    const char* name;
    Text pattern;
    Text subject;
    Text replacement;
    bool global;
    Text expected;
};

class Replace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, UsesJavaScriptSyntax)
{
    const ReplaceCase& c = GetParam();
    RegexObject re;
    ASSERT_TRUE(re.Search(c.pattern, c.subject, false, true, c.global));
    // Only the replacement is passed, since subject and matches come from the Search above. With
    // global off there is one match, and the rest of the subject is copied as it stands.
    EXPECT_EQ(re.ReplaceMatches(c.replacement), c.expected);
}

// A group reference takes two digits only if such a group exists. With one group, $10 is group 1
// followed by a 0, $01 is group 1, and $001 stays as written because $00 names no group. $0, $2
// and $x stay as written too, while $$ gives one dollar sign. A group that exists but took no part
// gives an empty text.
INSTANTIATE_TEST_SUITE_P(Cases, Replace,
                         testing::Values(ReplaceCase{"Groups", "(\\w)@(\\w)", "a@b c@d", "$2@$1", true, "b@a d@c"},
                                         ReplaceCase{"FirstOnly", "o", "foo", "0", false, "f0o"},
                                         ReplaceCase{"WholeBeforeAfter", "b", "abc", "[$&|$`|$']", true, "a[b|a|c]c"},
                                         ReplaceCase{"Dollars", "b", "abc", "$$ $0 $2 $x $", true, "a$ $0 $2 $x $c"},
                                         ReplaceCase{"TwoDigitGroups", "(a)", "a", "$10|$01|$001", true, "a0|a|$001"},
                                         ReplaceCase{"UnsetGroupIsEmpty", "(x)?b", "ab", "[$1]", true, "a[]"},
                                         ReplaceCase{"EmptyMatches", "", "ab", "-", true, "-a-b-"},
                                         ReplaceCase{"NoMatchKeepsSubject", "z", Gbk("中文"), "y", true, Gbk("中文")},
                                         ReplaceCase{"Chinese", Gbk("(中)"), Gbk("中文中"), Gbk("[$1国]"), true,
                                                     Gbk("[中国]文[中国]")}),
                         [](const testing::TestParamInfo<ReplaceCase>& row) { return row.param.name; });

TEST(RegexObject, CopiesKeepTheirOwnResults)
{
    RegexObject original;
    ASSERT_TRUE(original.Search("(\\d+)", "a1 b22"));
    // Copied before the original searches again, so the checks below would fail if the two shared
    // their results.
    RegexObject copy(original);
    ASSERT_TRUE(original.Search("x", "y"));
    EXPECT_EQ(original.GetMatchCount(), 0);
    EXPECT_EQ(copy.GetMatchCount(), 2);
    int position = -1;
    EXPECT_EQ(copy.GetSubMatchText(2, 1, &position), "22");
    // In "a1 b22" the second number starts at byte 4.
    EXPECT_EQ(position, 4);
    EXPECT_EQ(copy.ReplaceMatches("#"), "a# b#");

    RegexObject assigned;
    assigned = copy;
    // copy is moved from only after assigned has taken its results, and it is not read again
    // afterwards.
    RegexObject moved(std::move(copy));
    EXPECT_EQ(assigned.GetPattern(), "(\\d+)");
    EXPECT_EQ(moved.GetMatchText(1), "1");
}

}  // namespace
}  // namespace qm::regex
