/*
 * Pins the exact text that BuildRequestHeaders makes from a caller's headers, a method index,
 * cookies and two switches, and then checks the helpers NormalizeHeaderNames and HeaderValue.
 * Every HeaderCase row becomes one named test that passes its fields to the function and compares
 * the whole result, so the order of the lines and the closing line break count as much as the
 * words. The expected texts are joined from shared constants, so a change to a default line is
 * made in one place.
 */
#include "http/headers.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace qm::http {
namespace {

using text::Gbk;
using text::Text;

const Text UserAgent = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const Text Accept = "Accept: text/html, application/xhtml+xml, */*";
// Kept apart from CacheControl because the form Content-Type line of a POST goes between the two.
const Text Tail = "Accept-Encoding: identity\r\nAccept-Language: zh-cn";
const Text CacheControl = "Cache-Control: no-cache";
// Must stay below the parts it joins, since they are initialised from top to bottom. It has no
// closing line break: with normalising on the result ends after "no-cache", while
// DefaultsUnnormalised expects one more \r\n.
const Text Defaults = UserAgent + "\r\n" + Accept + "\r\n" + Tail + "\r\n" + CacheControl;

struct HeaderCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores.
    const char* name;
    Text extraHeaders;
    // An index, not a verb: 1 brings the form Content-Type unless the caller gave one, while 0 and
    // 8 bring none.
    int method;
    Text sendCookies;
    bool addDefaultHeaders;
    bool normalizeHeaderCase;
    Text expected;
};

class BuildHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(BuildHeaders, GivesTheWireText)
{
    const HeaderCase& c = GetParam();
    EXPECT_EQ(BuildRequestHeaders(c.extraHeaders, c.method, c.sendCookies, c.addDefaultHeaders, c.normalizeHeaderCase),
              c.expected);
}

// A default line gives way when the caller's text holds its name and colon in whatever letter
// case, even inside a value: "X-Note: send ACCEPT: please" costs the default Accept line. Caller
// lines come before the defaults. A keep-alive line vanishes when other lines follow it and stays
// when it is the last. An added cookie line brings its own closing line break, so those rows end
// in \r\n even with normalising on.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildHeaders,
    testing::Values(
        HeaderCase{"Defaults", "", 0, "", true, true, Defaults},
        HeaderCase{"DefaultsUnnormalised", "", 0, "", true, false, Defaults + "\r\n"},
        HeaderCase{"CallerAcceptInLowerCase", "accept: */*", 0, "", true, true,
                   "Accept: */*\r\n" + UserAgent + "\r\n" + Tail + "\r\n" + CacheControl},
        HeaderCase{"PostGetsContentType", "", 1, "", true, true,
                   UserAgent + "\r\n" + Accept + "\r\n" + Tail
                       + "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + CacheControl},
        HeaderCase{"CallerContentTypeWithoutSpace", "content-type:text/plain", 1, "", true, true,
                   "Content-Type:text/plain\r\n" + Defaults},
        HeaderCase{"OtherMethodsNever", "", 8, "", true, true, Defaults},
        HeaderCase{"KeyInsideValueSuppresses", "X-Note: send ACCEPT: please", 0, "", true, true,
                   "X-Note: send ACCEPT: please\r\n" + UserAgent + "\r\n" + Tail + "\r\n" + CacheControl},
        HeaderCase{"LineWithoutColonDropped", "junk\r\nx-a: 1", 0, "", false, true, "X-A: 1"},
        HeaderCase{"LineWithoutColonKept", "junk\r\nx-a: 1", 0, "", false, false, "junk\r\nx-a: 1\r\n"},
        HeaderCase{"KeepAliveRemoved", "connection: keep-alive", 0, "", true, true, Defaults},
        HeaderCase{"ConnectionCloseSent", "Connection: close", 0, "", false, true, "Connection: close"},
        HeaderCase{"KeepAliveAtEndStays", "X-A: 1\r\nconnection: keep-alive", 0, "", false, true,
                   "X-A: 1\r\nConnection: keep-alive"},
        HeaderCase{"CookieLineAdded", "", 0, "a=1; b=2", true, true, Defaults + "\r\nCookie: a=1; b=2\r\n"},
        HeaderCase{"CallerCookieWins", "cookie: x=9", 0, "a=1", false, true, "Cookie: x=9"},
        HeaderCase{"CookieAfterEmptyLine", "X-A: 1", 0, "a=1", false, false, "X-A: 1\r\n\r\nCookie: a=1\r\n"},
        HeaderCase{"CookiesWithOwnName", "", 0, "cookie: a=1", true, true, Defaults + "\r\ncookie: a=1\r\n"},
        // The "C" after 0x81 is the second byte of a Chinese character, not a Cookie line.
        HeaderCase{"TrailByteIsNoKey",
                   "X-A: \x81"
                   "Cookie: x",
                   0, "a=1", false, true,
                   "X-A: \x81"
                   "Cookie: x\r\nCookie: a=1\r\n"},
        HeaderCase{"NothingToSend", "", 0, "", false, true, ""}),
    [](const testing::TestParamInfo<HeaderCase>& row) { return row.param.name; });

// Raises the first letter of each part up to the first colon and lowers nothing, so
// "cache-CONTROL" becomes "Cache-CONTROL". In "x--y:b:c" the empty part is harmless and "b:c" is
// value. Lines without a colon are dropped, as is the last line break, but spaces in a value stay.
TEST(NormalizeHeaderNames, CapitalisesEachDashPart)
{
    const struct {
        Text in;
        Text out;
    } cases[] = {
        {"user-agent: x", "User-Agent: x"},
        {"x-requested-with: y", "X-Requested-With: y"},
        {"ACCEPT: z", "ACCEPT: z"},
        {"cache-CONTROL: a", "Cache-CONTROL: a"},
        {"x--y:b:c", "X--Y:b:c"},
        {"nocolon\r\nk:  v \r\n", "K:  v "},
        {Gbk("名-a: 值"), Gbk("名-A: 值")},
        {"nocolon", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeHeaderNames(c.in), c.out) << c.in;
    }
}

// The first line that starts with the name decides, and the value is what follows the last "Name:
// " in it. So "Connection: a Connection: b" gives "b", and "Connection-Extra: 1" gives an empty
// text without the next line being tried. Letter case and the space after the colon both matter.
TEST(HeaderValue, ReadsTheFirstLineBeginningWithTheName)
{
    const struct {
        Text headers;
        Text name;
        Text value;
    } cases[] = {
        {"A: 1\r\nConnection: keep-alive", "Connection", "keep-alive"},
        {"Connection: close\r\nConnection: keep-alive", "Connection", "close"},
        {"Connection: a Connection: b", "Connection", "b"},
        {"connection: keep-alive", "Connection", ""},
        {"X: Connection: y", "Connection", ""},
        {"Connection-Extra: 1\r\nConnection: 2", "Connection", ""},
        {"Connection:x", "Connection", ""},
        {Gbk("Name: 中文"), "Name", Gbk("中文")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderValue(c.headers, c.name), c.value) << c.headers;
    }
}

}  // namespace
}  // namespace qm::http
