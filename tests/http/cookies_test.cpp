/*
 * Checks how cookies are taken from raw response headers and combined with the cookies that were
 * sent. CollectCookies appends to a text the caller owns and FinishCookies then changes that same
 * text in place, so the tests call them in this order. The name and merge rules are also tested on
 * their own, and the last test puts a time limit on a very large header block.
 */
#include "http/cookies.h"

#include <gtest/gtest.h>

#include <chrono>

#include "text/codepage.h"

namespace qm::http {
namespace {

using text::Gbk;
using text::Text;

// Each header line passed in must bring its own CRLF. The CRLF added after them then forms the
// blank line that ends the headers, even when no lines are given.
Text Response(const Text& lines)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + lines + "\r\n";
}

struct CollectCase {
    const char* name;
    Text headerLines;
    // Text already in the output before collecting; it must stay in front of what is collected.
    Text before;
    Text expected;
};

class Collect : public testing::TestWithParam<CollectCase> {};

TEST_P(Collect, KeepsThePairOfEachSetCookieLine)
{
    Text returned = GetParam().before;
    CollectCookies(Response(GetParam().headerLines), returned);
    // With no cookies sent, repeats survive although merging is on: two a=1 lines give "a=1; a=1".
    // The MergeDropsRepeats row below sends x=1, and there the repeat goes.
    FinishCookies(returned, "", true);
    EXPECT_EQ(returned, GetParam().expected);
}

// A line counts only with the exact text "Set-Cookie: ", so lower case or a missing space yields
// nothing. Removing the marker from a found line ignores case: "d=4 SET-COOKIE:x" becomes "d=4 x".
INSTANTIATE_TEST_SUITE_P(
    Cases, Collect,
    testing::Values(CollectCase{"AttributesDropped", "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n", "", "a=1; b=2"},
                    CollectCase{"SpacesTrimmed", "Set-Cookie:   c = 3 ; HttpOnly\r\n", "", "c = 3"},
                    CollectCase{"EveryMarkerRemoved", "Set-Cookie: d=4 SET-COOKIE:x\r\n", "", "d=4 x"},
                    CollectCase{"NameCaseCounts", "set-cookie: a=1\r\n", "", ""},
                    CollectCase{"NeedsColonAndSpace", "Set-Cookie:a=1\r\n", "", ""},
                    CollectCase{"AppendsToCallerText", "Set-Cookie: a=1\r\n", "z=0; ", "z=0; a=1"},
                    CollectCase{"ChineseValue", Gbk("Set-Cookie: n=中文; Path=/\r\n"), "", Gbk("n=中文")},
                    CollectCase{"RepeatsKept", "Set-Cookie: a=1\r\nSet-Cookie: a=1\r\n", "", "a=1; a=1"},
                    CollectCase{"NoCookies", "Location: /x\r\n", "", ""}),
    [](const testing::TestParamInfo<CollectCase>& row) { return row.param.name; });

struct FinishCase {
    const char* name;
    Text headerLines;
    Text sendCookies;
    Text merged;    // MergeCookies true
    Text unmerged;  // MergeCookies false
};

class Finish : public testing::TestWithParam<FinishCase> {};

TEST_P(Finish, MergesTheCookiesSent)
{
    const FinishCase& c = GetParam();
    // Each pass needs a fresh text because FinishCookies edits it. In ResponseWins, merging a=1
    // with the sent "a=0; c=3" gives "a=1; c=3"; without merging, only a=1 remains.
    for (const bool merge : {true, false}) {
        Text returned;
        CollectCookies(Response(c.headerLines), returned);
        FinishCookies(returned, c.sendCookies, merge);
        EXPECT_EQ(returned, merge ? c.merged : c.unmerged) << "merge " << merge;
    }
}

// The value "deleted" acts as a removal only when merging: it takes out the sent a=1 and itself.
// Unmerged, it stays as an ordinary pair.
INSTANTIATE_TEST_SUITE_P(Cases, Finish,
                         testing::Values(FinishCase{"ResponseWins", "Set-Cookie: a=1; Path=/\r\n", "a=0; c=3",
                                                    "a=1; c=3", "a=1"},
                                         FinishCase{"DeletedLeftOut", "Set-Cookie: a=deleted; Max-Age=0\r\n",
                                                    "a=1; b=2", "b=2", "a=deleted"},
                                         FinishCase{"NothingSet", "", "a=1; b=2", "a=1; b=2", ""},
                                         FinishCase{"MergeDropsRepeats", "Set-Cookie: a=1\r\nSet-Cookie: a=1\r\n",
                                                    "x=1", "a=1; x=1", "a=1; a=1"},
                                         FinishCase{"SentEndsInSemicolon", "", "a=1;", "a=1", ""}),
                         [](const testing::TestParamInfo<FinishCase>& row) { return row.param.name; });

TEST(MergeCookieTexts, NewPairsFirstThenUnsetOldOnes)
{
    // The first pair with a given name wins, reading the new text before the old. Merging "x=1;
    // y=2" over "z=3; x=0; w=4" drops x=0 and appends z and w in their old order. Names are
    // compared trimmed, so " a =1" gives way to a=2.
    const struct {
        Text oldText;
        Text newText;
        Text merged;
    } cases[] = {
        {"z=3; x=0; w=4", "x=1; y=2", "x=1; y=2; z=3; w=4"},
        {"a=1; a=2", "", "a=1"},
        {" a=1 ", "b=2;", "b=2; a=1"},
        {" a =1", "a=2", "a=2"},
        {"a=deleted; b=1", "", "b=1"},
        {"a=1; ; b=2", "", "a=1; b=2"},
        {"flag; a=1", "flag", "flag; a=1"},
        {Gbk("名=旧; k=1"), Gbk("名=新"), Gbk("名=新; k=1")},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MergeCookieTexts(c.oldText, c.newText), c.merged) << c.oldText << " | " << c.newText;
    }
}

TEST(CookieName, IsTheTrimmedPartBeforeTheFirstEquals)
{
    // Without an equals sign the whole trimmed text is the name; with nothing before the sign the
    // name is empty.
    const struct {
        Text pair;
        Text name;
    } cases[] = {{"a=1", "a"}, {" a = 1", "a"}, {"a=b=c", "a"}, {" flag ", "flag"}, {"=v", ""}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(CookieName(c.pair), c.name) << c.pair;
    }
}

TEST(CollectCookies, LongLinesAndManyLinesStayFast)
{
    // One 100 KiB value and 20000 short lines make work that grows with the square of the input
    // show up against the two-second limit.
    const Text value(100 * 1024, 'v');
    Text lines = "Set-Cookie: big=" + value + "; Path=/\r\n";
    for (int i = 0; i < 20000; ++i) {
        lines += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
    }
    const auto started = std::chrono::steady_clock::now();
    Text returned;
    CollectCookies(Response(lines), returned);
    // A sent cookie is passed so that the merge over 20001 distinct names is timed too.
    FinishCookies(returned, "old=1", true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(returned.substr(0, 8), "big=vvvv");
    EXPECT_TRUE(returned.ends_with("c19999=1; old=1"));
}

}  // namespace
}  // namespace qm::http
