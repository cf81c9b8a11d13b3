#include "json/list_text.h"

#include <gtest/gtest.h>

#include <string>

// Every list the program reads from the site goes through one reader: what a server puts
// around the JSON (a byte-order mark, white space, a script call) must not lose the list,
// and a list that does not read must say where.

namespace qm::json {
namespace {

struct ListCase {
    const char* name;
    std::string text;
    const char* call;
    std::string failure;  // empty: read, and "a[0].id" is "7"
};

TEST(ReadListText, FindsTheListOrSaysWhereItBroke)
{
    const ListCase cases[] = {
        {"plain", "[{\"id\":7}]", "", ""},
        {"byte-order mark", "\xEF\xBB\xBF[{\"id\":7}]", "", ""},
        {"mark and white space", "\xEF\xBB\xBF \r\n\t[{\"id\":7}]\n", "", ""},
        {"wrapped", "createList([{\"id\":7}])", "createList", ""},
        {"wrapped after a mark",
         "\xEF\xBB\xBF"
         "createList([{\"id\":7}]);\n",
         "createList", ""},
        {"a value holds )", "createList([{\"id\":7,\"n\":\"x(1).png\"}])", "createList", ""},
        {"no wrapper where one may be", "[{\"id\":7}]", "createList", ""},
        {"cut short", "createList([{\"id\":7},{\"id\":", "createList", "第 28 字节起不是 JSON 文本"},
        {"cut short after a mark", "\xEF\xBB\xBF[{\"id\":7},{\"i", "", "第 17 字节起不是 JSON 文本"},
        {"not JSON", "<html>busy</html>", "", "第 1 字节起不是 JSON 文本"},
        {"second line", "[{\"id\":7},\n oops]", "", "第 13 字节起不是 JSON 文本"},
        {"empty", "", "", "答复是空的"},
        {"only a mark and space", "\xEF\xBB\xBF  \n", "", "答复是空的"},
        {"empty call", "createList()", "createList", "答复是空的"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ListText read = ReadListText(c.text, "a", c.call);
        EXPECT_EQ(read.failure, c.failure);
        if (c.failure.empty()) {
            EXPECT_EQ(read.document.GetValue("a[0].id"), "7");
        }
    }
}

TEST(ReadListText, WithoutMemberTheValueIsTheDocument)
{
    const ListText read = ReadListText("\xEF\xBB\xBF{\"yylb_34\":[{\"yxid_a7\":105}]}", {});
    ASSERT_TRUE(read.Ok()) << read.failure;
    EXPECT_EQ(read.document.GetValue("yylb_34[0].yxid_a7"), "105");
    // Names in UTF-8 come out in the program's GBK.
    EXPECT_EQ(ReadListText("[\"\xE5\xB2\xA9\"]", "a").document.GetValue("a[0]"), "\xD1\xD2");
}

}  // namespace
}  // namespace qm::json
