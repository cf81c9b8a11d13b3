/*
 * Checks how raw body bytes become GBK text by passing a table of bodies to DecodeResponseText. A
 * known charset named in a meta tag near the start leads to conversion, while a body without a
 * usable tag keeps its bytes. In either case the text ends at the first zero byte. AsText marks
 * expectations whose bytes are those of the body, unconverted.
 */
#include "http/decode_response.h"

#include <gtest/gtest.h>

#include <string>

#include "text/codepage.h"

using namespace std::string_literals;

namespace qm::http {
namespace {

using text::Bytes;
using text::Gbk;
using text::Text;

// Copies by length, so zero bytes in an "s" literal survive. A plain literal would already be cut
// at its first zero when it became a string_view.
Bytes B(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

Text AsText(std::string_view s)
{
    return Text(s);
}

struct DecodeCase {
    const char* name;
    Bytes body;
    Text expected;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheResultText)
{
    EXPECT_EQ(DecodeResponseText(GetParam().body), GetParam().expected);
}

const std::string Utf8Page = "<html><head><meta charset=\"utf-8\"></head><body>中文页面</body></html>";
// Pushes the charset tag of Utf8Page beyond the part that is searched, so the same page that is
// converted without padding must come back unconverted.
const std::string Padding(1100, ' ');
// 中文 in Big5.
const std::string Big5Chinese = "\xA4\xA4\xA4\xE5";

// The byte 0xFF is not valid GBK and so tells the paths apart: it stays 0xFF when the body is left
// alone and becomes "?" when it is converted. The four bytes F0 9F 98 80 are one character, hence
// a single "?".
INSTANTIATE_TEST_SUITE_P(
    Bodies, Decode,
    testing::Values(
        DecodeCase{"Utf8Quoted", B(Utf8Page), Gbk(Utf8Page)},
        DecodeCase{"Utf8InContentAttribute",
                   B("<meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\">\xE4\xB8\xAD"),
                   Gbk("<meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\">中")},
        DecodeCase{"Utf8ByteOrderMarkDropped", B("\xEF\xBB\xBF<meta charset=utf-8>\xE4\xB8\xAD"),
                   Gbk("<meta charset=utf-8>中")},
        DecodeCase{"Big5", B("<meta charset=big5>" + Big5Chinese), Gbk("<meta charset=big5>中文")},
        DecodeCase{"CharacterGbkLacks", B("<meta charset=utf-8>\xF0\x9F\x98\x80!"), "<meta charset=utf-8>?!"},
        DecodeCase{"GbkUntouched", B(Gbk("<meta charset=gbk>中文") + "\xFF"), Gbk("<meta charset=gbk>中文") + "\xFF"},
        DecodeCase{"Gb2312Untouched", B(Gbk("<meta charset='gb2312'>中") + "\xFF"),
                   Gbk("<meta charset='gb2312'>中") + "\xFF"},
        // Only the exact lower-case names are left alone; GBK in capitals is converted,
        // which turns a byte GBK does not allow into "?".
        DecodeCase{"GbkInCapitalsConverted", B(Gbk("<meta charset=GBK>中") + "\xFF"),
                   Gbk("<meta charset=GBK>中") + "?"},
        DecodeCase{"TagAfterLookAhead", B(Padding + Utf8Page), AsText(Padding + Utf8Page)},
        DecodeCase{"TagAcrossLines", B("<meta\ncharset=utf-8>\xE4\xB8\xAD"),
                   AsText("<meta\ncharset=utf-8>\xE4\xB8\xAD")},
        DecodeCase{"UnknownCharset", B("<meta charset=x-no-such-set>\xE4\xB8\xAD"),
                   AsText("<meta charset=x-no-such-set>\xE4\xB8\xAD")},
        DecodeCase{"JsonAsItCame", B("{\"cname\":\"\xE4\xB8\xAD\"}"), AsText("{\"cname\":\"\xE4\xB8\xAD\"}")},
        DecodeCase{"PictureUpToFirstZero", B("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s), AsText("\x89PNG\r\n\x1A\n")},
        DecodeCase{"DecodedTextEndsAtZero", B("<meta charset=utf-8>a\0b"s), "<meta charset=utf-8>a"},
        DecodeCase{"Empty", Bytes{}, ""}),
    [](const testing::TestParamInfo<DecodeCase>& row) { return row.param.name; });

}  // namespace
}  // namespace qm::http
