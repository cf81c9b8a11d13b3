/*
 * Exercises the calls that change a JsonDocument: setting, merging, deleting, adding, splicing and
 * clearing. The tests parse or build a small document, edit it by path and mostly compare the
 * whole Serialize() text, so damage outside the addressed path shows up along with a wrong result.
 * Refused edits are often compared the same way, to prove that nothing moved. Table rows start
 * from a fresh document each, while the plain tests build on what earlier lines left, so their
 * order of calls matters.
 */
#include <gtest/gtest.h>

#include "json/json_document.h"

#include "support.h"

namespace qm::json {
namespace {

using testing::G;

TEST(JsonEdits, TextFormReadsBackExactly)
{
    JsonDocument doc;
    const std::string texts[] = {
        "C:\\dir",
        "both ' and \" quotes\r\nand a line",
        "\\\\server\\share\\",
        G("淺水湾\\路"),  // a GBK character ending in the backslash byte
        "",
    };
    for (const auto& t : texts) {
        ASSERT_TRUE(doc.SetValue("v", t));
        EXPECT_EQ(doc.GetValue("v"), t);
        // Adding at the front keeps the newest text at index 0, whatever the earlier rounds left
        // in the list. The first call creates the list.
        ASSERT_TRUE(doc.AddElement(t, "list", false, true));
        EXPECT_EQ(doc.GetElement(0, "list"), t);
    }
    ASSERT_TRUE(doc.SetValue("path", "C:\\dir"));
    // The backslash reaches the JSON text unescaped.
    EXPECT_EQ(doc.GetJson("path"), "\"C:\\dir\"");
    std::vector<std::string> leaves;
    // The root's own leaves are v, left at "" by the last round, and path. The list is an array
    // and is passed over without the deep flag, hence 2.
    ASSERT_EQ(doc.GetLeafValues(leaves, ""), 2);
    EXPECT_EQ(leaves[0], "");
    EXPECT_EQ(leaves[1], "C:\\dir");
}

TEST(JsonEdits, StoredSymbolReadsAsBackslash)
{
    JsonDocument doc;
    // U+2400 is the symbol that stands for a backslash inside the document, so a text that really
    // holds it cannot be told apart and reads as a\b.
    ASSERT_TRUE(doc.Parse(R"({"s":"a\u2400b"})"));
    EXPECT_EQ(doc.GetValue("s"), "a\\b");
}

struct MergeCase {
    const char* start;
    const char* path;
    const char* value;
    bool asJson;
    bool result;
    const char* after;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of MergeCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.start << " at \"" << c.path << "\" with " << c.value;
}

class SetValueCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SetValueCases, GivesTheExpectedDocument)
{
    const MergeCase& c = GetParam();
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(c.start));
    EXPECT_EQ(doc.SetValue(c.path, c.value, c.asJson), c.result);
    // Compared for refused calls too: their rows repeat start in after, which shows that a false
    // result left the document alone.
    EXPECT_EQ(doc.Serialize(), c.after);
}

// With asJson set, objects merge member by member and nested arrays append: [1] with [2,3] gives
// [1,2,3]. An array merged into an object brings its indexes as names, so [7] adds "0":7. An
// object meeting an array depends on the level: at the path itself it replaces the array, one
// level down it adds nothing. A root array is replaced, not extended: [0] with [1] gives [1].
INSTANTIATE_TEST_SUITE_P(
    Merges, SetValueCases,
    ::testing::Values(
        MergeCase{R"({"o":{"a":"x"}})", "o", R"({"b":2})", true, true, R"({"o":{"a":"x","b":2}})"},
        MergeCase{R"({"o":[1]})", "o", R"({"b":2})", true, true, R"({"o":{"b":2}})"},
        MergeCase{R"({"o":"t"})", "o", R"({"b":2})", true, true, R"({"o":{"b":2}})"},
        MergeCase{R"({"o":{"a":1}})", "o", "", true, true, R"({"o":{"a":1}})"},
        MergeCase{R"({"o":{"a":{"x":1},"l":[1],"s":"old"}})", "o", R"({"l":[2,3],"a":{"y":2},"s":"new","t":true})",
                  true, true, R"({"o":{"a":{"x":1,"y":2},"l":[1,2,3],"s":"new","t":true}})"},
        // A number member takes the source's member and the merge goes on.
        MergeCase{R"({"o":{"n":1,"m":"k"}})", "o", R"({"n":{"z":1},"m":"q"})", true, true,
                  R"({"o":{"n":{"z":1},"m":"q"}})"},
        MergeCase{R"({"o":{"n":null}})", "o", R"({"n":{"z":1}})", true, true, R"({"o":{"n":{"z":1}}})"},
        // A text, number or boolean meeting an object or array replaces it.
        MergeCase{R"({"o":{"a":{"x":1},"l":[1]}})", "o", R"({"a":5,"l":"s"})", true, true, R"({"o":{"a":5,"l":"s"}})"},
        MergeCase{R"({"o":{"a":1}})", "o", "5", true, true, R"({"o":5})"},
        // Null and an object meeting an array add nothing.
        MergeCase{R"({"o":{"l":[1],"a":{"x":1}}})", "o", R"({"l":{"k":1},"a":null})", true, true,
                  R"({"o":{"l":[1],"a":{"x":1}}})"},
        MergeCase{R"({"o":{"a":1}})", "o", "null", true, true, R"({"o":{"a":1}})"},
        MergeCase{R"({"o":{"a":1}})", "o", "[7]", true, true, R"({"o":{"a":1,"0":7}})"},
        MergeCase{R"({"a":1})", "", R"({"b":2})", true, true, R"({"a":1,"b":2})"},
        MergeCase{R"({"a":1})", "", R"("{\"b\":2}")", true, true, R"({"a":1,"b":2})"},
        // No merge: the value replaces.
        MergeCase{R"({"o":{"a":1}})", "o", R"({"b":2})", false, true, R"({"o":"{\"b\":2}"})"},
        MergeCase{R"({})", "n", R"({"b":2})", true, true, R"({"n":{"b":2}})"},
        MergeCase{R"({"o":null})", "o", "[1]", true, true, R"({"o":[1]})"},
        MergeCase{R"([0])", "", "[1]", true, true, "[1]"}, MergeCase{R"({"a":1})", "", "x", false, true, R"("x")"},
        // Not JSON, or nowhere to put it: nothing changes.
        MergeCase{R"({"o":{"a":1}})", "o", "{b:2}", true, false, R"({"o":{"a":1}})"},
        MergeCase{R"({"o":1})", "o", "{b:2}", true, false, R"({"o":1})"},
        MergeCase{R"({"o":1})", "x.y", "1", true, false, R"({"o":1})"},
        MergeCase{R"({"o":1})", "x.y", "1", false, false, R"({"o":1})"},
        MergeCase{R"({"o":"t"})", "o.y", "1", false, false, R"({"o":"t"})"},
        MergeCase{R"({"o":[1]})", "o.name", "1", false, false, R"({"o":[1]})"},
        MergeCase{R"({"o":[1]})", "o.length", "1", false, false, R"({"o":[1]})"},
        MergeCase{R"({"o":[1]})", "o[", "1", false, false, R"({"o":[1]})"}));

TEST(JsonEdits, EmptyJsonLeavesAMemberWithoutValue)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.SetValue("u", "", true));
    EXPECT_EQ(doc.Serialize(), "{}");
    // Type 0 is also the answer for a missing member, so this alone does not show that u exists.
    // The name count below does.
    EXPECT_EQ(doc.GetType("u"), 0);
    EXPECT_FALSE(doc.HasValue("u"));
    std::vector<std::string> names;
    EXPECT_EQ(doc.GetNames(names, ""), 1);
    EXPECT_TRUE(doc.SetValue("u", "1", true));
    EXPECT_EQ(doc.Serialize(), R"({"u":1})");
}

TEST(JsonEdits, SetJsonReplacesWithoutMerging)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"o":{"a":1}})"));
    EXPECT_TRUE(doc.SetJson("o", G(R"({"名":"值"})")));
    EXPECT_EQ(doc.GetValue(G("o.名")), G("值"));
    // SetValue with asJson would have kept a here; SetJson drops the old object whole.
    EXPECT_EQ(doc.GetValue("o.a"), "");
    EXPECT_FALSE(doc.SetJson("o", "{"));
    EXPECT_EQ(doc.GetCount("o"), 0);
    EXPECT_TRUE(doc.HasValue("o"));
    // Empty text counts as success and takes the value away, unlike the broken text above, which
    // is refused.
    EXPECT_TRUE(doc.SetJson("o", ""));
    EXPECT_FALSE(doc.HasValue("o"));
    // A missing last name is created, a missing parent is not.
    EXPECT_FALSE(doc.SetJson("none.x", "1"));
}

TEST(JsonEdits, SetNumberAndRead)
{
    JsonDocument doc;
    EXPECT_TRUE(doc.SetNumber("n", 12));
    EXPECT_TRUE(doc.SetNumber("f", 0.1));
    EXPECT_EQ(doc.GetValue("n"), "12");
    // An exact comparison on purpose: 0.1 must come back as the same double, with no digits lost
    // on the way.
    EXPECT_EQ(doc.GetNumber("f"), 0.1);
    EXPECT_FALSE(doc.SetNumber("a.b", 1));
    EXPECT_EQ(doc.Serialize(), R"({"n":12,"f":0.1})");
}

TEST(JsonEdits, DeleteValue)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":[1,2,3],"c":{"d":1}})"));
    EXPECT_TRUE(doc.DeleteValue("a"));
    EXPECT_TRUE(doc.DeleteValue("c.d"));
    // Deleting an element empties its slot without closing the gap: the count stays 3 and the slot
    // is written as null. RemoveElement is the call that moves the rest up.
    EXPECT_TRUE(doc.DeleteValue("b[1]"));
    // Deleting what is not there succeeds as long as its parent exists, so b[9] and c.missing
    // answer true and x.y answers false.
    EXPECT_TRUE(doc.DeleteValue("b[9]"));
    EXPECT_TRUE(doc.DeleteValue("c.missing"));
    EXPECT_FALSE(doc.DeleteValue("x.y"));
    EXPECT_FALSE(doc.DeleteValue("b.length"));
    EXPECT_EQ(doc.GetCount("b"), 3);
    EXPECT_EQ(doc.GetElement(1, "b"), "");
    EXPECT_EQ(doc.GetType("b[1]"), 0);
    const std::string before = doc.Serialize();
    EXPECT_EQ(before, R"({"b":[1,null,3],"c":{}})");
    // The empty path names the root, which cannot be deleted. The name da is refused as well,
    // although a missing member such as c.missing answers true.
    EXPECT_FALSE(doc.DeleteValue(""));
    EXPECT_FALSE(doc.DeleteValue("da"));
    EXPECT_EQ(doc.Serialize(), before);
    // A deleted member comes back at the end.
    EXPECT_TRUE(doc.SetNumber("b", 1));
    EXPECT_TRUE(doc.DeleteValue("b"));
    EXPECT_TRUE(doc.SetNumber("b", 2));
    // Before the deletion b stood ahead of c; had it kept its old place, this would read
    // {"b":2,"c":{}}.
    EXPECT_EQ(doc.Serialize(), R"({"c":{},"b":2})");
}

TEST(JsonEdits, AddElement)
{
    struct Case {
        const char* start;
        const char* value;
        const char* path;
        bool asJson;
        bool atFront;
        bool result;
        const char* after;
    };
    // A value at the path that is not an array makes way for a new one, so {"a":1} and "t" both
    // become [2]. An empty value adds nothing as JSON but adds "" as text. Broken JSON has to be
    // found before the old value is dropped, or {"a":1} would be lost in the "[" row.
    const Case cases[] = {
        {R"({"l":[1]})", "2", "l", true, false, true, R"({"l":[1,2]})"},
        {R"({"l":[1]})", "2", "l", false, false, true, R"({"l":[1,"2"]})"},
        {R"({"l":[1]})", R"({"a":[0]})", "l", true, true, true, R"({"l":[{"a":[0]},1]})"},
        {R"({"l":{"a":1}})", "2", "l", true, false, true, R"({"l":[2]})"},
        {R"({"l":"t"})", "2", "l", true, false, true, R"({"l":[2]})"},
        {R"({})", "x", "l", false, false, true, R"({"l":["x"]})"},
        {R"({"l":{"a":1}})", "", "l", true, false, true, R"({"l":[]})"},
        {R"({"l":[1]})", "", "l", false, false, true, R"({"l":[1,""]})"},
        {R"({"l":{"a":1}})", "[", "l", true, false, false, R"({"l":{"a":1}})"},
        {R"({"l":1})", "2", "x.y", true, false, false, R"({"l":1})"},
        {R"({"l":1})", "2", "", true, false, true, "[2]"},
    };
    for (const auto& c : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.Parse(c.start));
        // The value comes first and the path second, the reverse of SetValue. Both are strings, so
        // a swap would still compile.
        EXPECT_EQ(doc.AddElement(c.value, c.path, c.asJson, c.atFront), c.result) << c.start << " " << c.value;
        EXPECT_EQ(doc.Serialize(), c.after) << c.start << " " << c.value;
    }
}

TEST(JsonEdits, SetElement)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"l":[1,2],"o":{"a":1},"s":"t"})"));
    EXPECT_TRUE(doc.SetElement(0, "l", "x"));
    // Index 4 lies past the end of a two-element list, so slots 2 and 3 are filled in without a
    // value and written as null.
    EXPECT_TRUE(doc.SetElement(4, "l", "[5]", true));
    // On an object the index turns into a member name, here "3".
    EXPECT_TRUE(doc.SetElement(3, "o", "true", true));
    // Empty JSON is refused here, while SetValue and AddElement accept it.
    EXPECT_FALSE(doc.SetElement(1, "l", "", true));
    EXPECT_FALSE(doc.SetElement(1, "l", "nope", true));
    EXPECT_FALSE(doc.SetElement(-1, "l", "1", true));
    // Neither a text nor a missing member is turned into an array, as AddElement would do.
    EXPECT_FALSE(doc.SetElement(0, "s", "1", true));
    EXPECT_FALSE(doc.SetElement(0, "none", "1", true));
    EXPECT_FALSE(doc.SetElement(0, "none.x", "1", true));
    // The largest int: the list would need a length of 2^31, so the call must refuse instead of
    // filling the gap.
    EXPECT_FALSE(doc.SetElement(2147483647, "l", "1", true));
    EXPECT_EQ(doc.Serialize(), R"({"l":["x",2,null,null,[5]],"o":{"a":1,"3":true},"s":"t"})");
    EXPECT_EQ(doc.GetValue("o[3]"), "true");
}

TEST(JsonEdits, RemoveElementSplices)
{
    // A negative index counts from the end and stops at the start: of four elements, -1 takes the
    // last, while -4 and -9 both take the first. An index at or past the end removes nothing and
    // still answers true.
    const std::pair<int, const char*> cases[] = {
        {0, "[2,3,4]"},  {1, "[1,3,4]"},   {-1, "[1,2,3]"},   {-4, "[2,3,4]"},
        {-9, "[2,3,4]"}, {4, "[1,2,3,4]"}, {99, "[1,2,3,4]"},
    };
    for (const auto& [index, after] : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.Parse(R"({"l":[1,2,3,4]})"));
        EXPECT_TRUE(doc.RemoveElement(index, "l")) << index;
        EXPECT_EQ(doc.GetJson("l"), after) << index;
    }
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"o":{"0":1},"s":"abc"})"));
    // SetElement accepts an object, but splicing needs a real array, even when a member is named
    // 0.
    EXPECT_FALSE(doc.RemoveElement(0, "o"));
    EXPECT_FALSE(doc.RemoveElement(0, "s"));
    EXPECT_FALSE(doc.RemoveElement(0, "missing"));
    EXPECT_EQ(doc.Serialize(), R"({"o":{"0":1},"s":"abc"})");
}

TEST(JsonEdits, ClearEmptiesTheSharedDocument)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"([1,2])"));
    // Copying a JsonDocument shares its content, so clearing one empties the other. GetDocument
    // gives an independent part instead.
    const JsonDocument copy = doc;
    EXPECT_TRUE(doc.Clear());
    EXPECT_EQ(doc.Serialize(), "{}");
    EXPECT_EQ(copy.Serialize(), "{}");
    // A failed Parse leaves the document as null, and Clear must turn that into an empty object
    // too.
    ASSERT_FALSE(doc.Parse("x"));
    EXPECT_TRUE(doc.Clear());
    EXPECT_EQ(doc.Serialize(), "{}");
}

}  // namespace
}  // namespace qm::json
