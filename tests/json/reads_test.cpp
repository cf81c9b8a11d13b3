/*
 * Checks what can be read from a document: types, numbers, elements, names, leaf values, JSON text
 * and parts copied out as documents. Most tests use the fixture's parsed catalogue, and a few
 * parse their own text to reach a special case. Much of the checking concerns absence, because
 * null, a missing member and a missing parent give the same answer in some calls and different
 * ones in others. The output tests also separate the plain form of a value, as a script turns it
 * into a string, from its JSON form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "json/json_document.h"

#include "support.h"

namespace qm::json {
namespace {

using testing::CatalogueJson;
using testing::G;

// gtest makes a new fixture object for each test, so a test may edit doc or parse another text
// without touching the next one. A failed parse in SetUp keeps the test body from running.
class Reads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(doc.Parse(G(CatalogueJson))); }
    JsonDocument doc;
};

TEST_F(Reads, TypeAndPresenceByPath)
{
    struct Case {
        const char* path;
        int type;
        bool has;
    };
    // -1 means the path cannot be followed, 0 that it leads to no value. A missing parent or a
    // null in the middle gives -1, while data[0].cname.x gives 0, because a text can be asked for
    // a member it lacks. A malformed path such as data[ also counts as -1. HasValue is false for
    // both answers.
    const Case cases[] = {
        {"data[0].t", 1, true},
        {"data[0].n", 2, true},
        {"data[0].obj", 4, true},
        {"data", 5, true},
        {"data[0].cname", 6, true},
        {"data[0].empty", 6, true},
        {"data[0].nil", 0, false},
        {"data[0].missing", 0, false},
        {"missing.parent", -1, false},
        {"data[0].nil.x", -1, false},
        {"data[0].cname.x", 0, false},
        {"data.length", 2, true},
        {"", 4, true},
        {"data[", -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc.GetType(c.path), c.type) << c.path;
        EXPECT_EQ(doc.HasValue(c.path), c.has) << c.path;
    }
}

TEST_F(Reads, GetNumberOfNumbersAndOfOtherValues)
{
    EXPECT_EQ(doc.GetNumber("data[0].f"), 0.5);
    EXPECT_EQ(doc.GetNumber("data[0].big"), 1e21);
    // Whatever has no number reads as 0, so a 0 does not tell whether the member exists.
    EXPECT_EQ(doc.GetNumber("data[0].missing"), 0.0);
    EXPECT_EQ(doc.GetNumber("missing.parent"), 0.0);
    EXPECT_EQ(doc.GetNumber("data[0].obj"), 0.0);
    EXPECT_EQ(doc.GetNumber("data[0].t"), 1.0);
    EXPECT_EQ(doc.GetNumber("data[0].cname"), 0.0);
    ASSERT_TRUE(doc.Parse(R"({"s":" 42.5 ","e":"","h":"12px"})"));
    // Blanks around a number in a text are ignored, but other characters spoil it: 12px gives 0,
    // not 12.
    EXPECT_EQ(doc.GetNumber("s"), 42.5);
    EXPECT_EQ(doc.GetNumber("e"), 0.0);
    EXPECT_EQ(doc.GetNumber("h"), 0.0);
}

TEST_F(Reads, GetElementInBothForms)
{
    EXPECT_EQ(doc.GetElement(0, "data[0].arr"), "1");
    // The flag asks for the JSON form. It makes no difference to a number, but a text gets its
    // quotes and a null is written out.
    EXPECT_EQ(doc.GetElement(0, "data[0].arr", true), "1");
    EXPECT_EQ(doc.GetElement(2, "data[0].arr"), "x");
    EXPECT_EQ(doc.GetElement(2, "data[0].arr", true), "\"x\"");
    EXPECT_EQ(doc.GetElement(1, "data[0].arr", true), "null");
    EXPECT_EQ(doc.GetElement(1, "data"), "[object Object]");
    EXPECT_EQ(doc.GetElement(5, "data[0].arr"), "");
    EXPECT_EQ(doc.GetElement(-1, "data[0].arr"), "");
    EXPECT_EQ(doc.GetElement(0, "missing.parent"), "");
    // A text is not indexed by character, so this is empty rather than the first letter.
    EXPECT_EQ(doc.GetElement(0, "data[0].cname"), "");
    // On an object the index names a member.
    EXPECT_EQ(doc.GetElement(0, ""), "zero");
}

TEST_F(Reads, GetNamesListsObjectMembersInOrderAndReplacesTheList)
{
    // The stale entry shows that the list is replaced, also when there is nothing to put in it.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(doc.GetNames(names, ""), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"data", "da", "0"}));
    EXPECT_EQ(doc.GetNames(names, "data[1]"), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"ename", "cname", "hero_type", "hero_type2"}));
    // An array is on this list as well: its indexes do not count as names.
    for (const char* nothing : {"data", "data[0].obj.k", "data[0].nil", "missing", "missing.parent"}) {
        names = {"stale"};
        EXPECT_EQ(doc.GetNames(names, nothing), 0) << nothing;
        EXPECT_TRUE(names.empty()) << nothing;
    }
    // Names travel joined by line breaks, so a name holding one comes back as two.
    ASSERT_TRUE(doc.Parse("{\"a\\r\\nb\":1}"));
    EXPECT_EQ(doc.GetNames(names, ""), 2);
    ASSERT_TRUE(doc.Parse(G(R"({"名字":{},"x":{}})")));
    EXPECT_EQ(doc.GetNames(names, ""), 2);
    EXPECT_EQ(names[0], G("名字"));
    EXPECT_EQ(doc.GetNames(names, "x"), 0);
}

TEST(JsonReads, LeafValuesInDepthFirstOrder)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":{"c":"x"},"d":[true,null]})"));
    std::vector<std::string> values{"stale"};
    // Without the deep flag the object b and the array d are passed over, which leaves the 1.
    EXPECT_EQ(doc.GetLeafValues(values, ""), 1);
    EXPECT_EQ(values, (std::vector<std::string>{"1"}));
    // Going deep finds four places but gives three values, since null is left out.
    EXPECT_EQ(doc.GetLeafValues(values, "", true), 3);
    EXPECT_EQ(values, (std::vector<std::string>{"1", "x", "true"}));
    EXPECT_EQ(doc.GetLeafValues(values, "d"), 1);
    // The path must name a container; b.c is itself a leaf and has nothing below it.
    EXPECT_EQ(doc.GetLeafValues(values, "b.c"), 0);
    EXPECT_EQ(doc.GetLeafValues(values, "missing.parent", true), 0);
    EXPECT_TRUE(values.empty());

    ASSERT_TRUE(doc.Parse(R"({"only":""})"));
    // A single empty text counts as no value at all, while one among others keeps its place, as
    // the four values below show.
    EXPECT_EQ(doc.GetLeafValues(values, ""), 0);
    ASSERT_TRUE(doc.Parse(G(R"(["甲","",[0.5,"乙"]])")));
    EXPECT_EQ(doc.GetLeafValues(values, "", true), 4);
    EXPECT_EQ(values, (std::vector<std::string>{G("甲"), "", "0.5", G("乙")}));
    // Values travel joined by a separator, so a value holding it comes back as two.
    ASSERT_TRUE(doc.Parse(G(R"(["前[2020年7月20日20时0分0秒]后"])")));
    EXPECT_EQ(doc.GetLeafValues(values, ""), 2);
    EXPECT_EQ(values[1], G("后"));
}

TEST(JsonReads, JsonTextEscapesAsTheClassicScript)
{
    // Each row: a string written with JSON escapes, and how GetJson writes it back.
    const std::pair<const char*, const char*> cases[] = {
        {R"(\" \\ \/)", R"("\" \\ /")"},
        {R"(\b\t\n\f\r)", R"("\b\t\n\f\r")"},
        {R"(\u0000\u0001\u001f)", R"("\u0000\u0001\u001f")"},
        {R"(\u007f\u0085\u009f\u00a0)", R"("\u007f\u0085\u009f?")"},
        {R"(\u00ad\u0600\u0604\u070f\u17b4\u17b5)", R"("\u00ad\u0600\u0604\u070f\u17b4\u17b5")"},
        {R"(\u200b\u200c\u200f\u2028\u202f\u2060\u206f)", "\"?\\u200c\\u200f\\u2028\\u202f\\u2060\\u206f\""},
        {R"(\ufeff\ufff0\uffff)", R"("\ufeff\ufff0\uffff")"},
        {R"(\u4e2d\u6587)", "\"\xD6\xD0\xCE\xC4\""},
    };
    JsonDocument doc;
    for (const auto& [escaped, expected] : cases) {
        ASSERT_TRUE(doc.Parse(std::string("{\"s\":\"") + escaped + "\"}")) << escaped;
        EXPECT_EQ(doc.GetJson("s"), expected) << escaped;
    }
}

TEST(JsonReads, JsonOutputLeavesOutUndefinedAndWritesNullForTheRest)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":[1,2,3],"keep":1})"));
    // Three ways to get a place without a value: a deleted element, a member set from empty text,
    // and the gap left by setting index 5 in a list of three.
    ASSERT_TRUE(doc.DeleteValue("a[1]"));
    ASSERT_TRUE(doc.SetJson("gone", ""));
    ASSERT_TRUE(doc.SetElement(5, "a", "4", true));
    ASSERT_TRUE(doc.SetNumber("inf", INFINITY));
    ASSERT_TRUE(doc.SetNumber("nan", NAN));
    // An array writes null for an empty slot, or the later elements would move up. An object
    // simply leaves the member out, so gone does not appear. Infinity and NaN have no JSON form
    // and become null, though the plain reads below still show them.
    EXPECT_EQ(doc.Serialize(), R"({"a":[1,null,3,null,null,4],"keep":1,"inf":null,"nan":null})");
    EXPECT_EQ(doc.GetValue("a"), "1,,3,,,4");
    EXPECT_EQ(doc.GetValue("inf"), "Infinity");
    EXPECT_EQ(doc.GetValue("nan"), "NaN");
    EXPECT_EQ(doc.GetCount("a"), 6);
    EXPECT_EQ(doc.GetJson("gone"), "");
}

TEST_F(Reads, GetJsonAndSerialize)
{
    EXPECT_EQ(doc.GetJson("data[0].obj"), R"({"k":"v"})");
    EXPECT_EQ(doc.GetJson("data[0].nil"), "null");
    // Empty text marks a missing member, so it can be told from a real null, which gives "null".
    EXPECT_EQ(doc.GetJson("data[0].missing"), "");
    EXPECT_EQ(doc.GetJson("missing.parent"), "");
    EXPECT_EQ(doc.GetJson(""), doc.Serialize());
    // The 31 characters end just inside the first text value.
    EXPECT_EQ(doc.Serialize().substr(0, 31), R"({"data":[{"ename":105,"cname":")");
}

TEST_F(Reads, GetDocumentCopiesThroughJson)
{
    struct Case {
        const char* path;
        const char* serialized;
    };
    // A part is written as JSON and read again. A null result therefore has several causes that
    // look alike here: a real null, a missing member, a missing parent, or a text that does not
    // read as JSON.
    const Case cases[] = {
        {"data[0].obj", R"({"k":"v"})"}, {"data[0].n", "12"},         {"data[0].arr", R"([1,null,"x",{"a":1},[2,3]])"},
        {"data[0].title", "null"},  // a text that is no JSON text
        {"data[0].nil", "null"},         {"data[0].missing", "null"}, {"missing.parent", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc.GetDocument(c.path).Serialize(), c.serialized) << c.path;
    }
    EXPECT_EQ(doc.GetDocument("data[1]").Serialize(), doc.GetJson("data[1]"));
    EXPECT_EQ(doc.GetElementDocument(1, "data").Serialize(), doc.GetJson("data[1]"));
    EXPECT_EQ(doc.GetElementDocument(3, "data[0].arr").GetValue("a"), "1");
    EXPECT_EQ(doc.GetElementDocument(9, "data").Serialize(), "null");

    // A text whose content is a JSON text gives that value.
    ASSERT_TRUE(doc.Parse(R"({"inner":"{\"x\":[1]}"})", true));
    EXPECT_EQ(doc.GetDocument("inner").GetCount("x"), 1);
}

TEST_F(Reads, GetDocumentIsIndependent)
{
    JsonDocument part = doc.GetDocument("data[0].obj");
    // One edit on each side: neither may show up in the other, unlike with a plain copy of a
    // JsonDocument, which shares its content.
    ASSERT_TRUE(part.SetNumber("k", 1));
    ASSERT_TRUE(doc.SetNumber("data[0].obj.z", 2));
    EXPECT_EQ(part.Serialize(), R"({"k":1})");
    EXPECT_EQ(doc.GetJson("data[0].obj"), R"({"k":"v","z":2})");
}

TEST(JsonReads, GetDocumentOfStoredBackslashesDecodesOrDrops)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.SetValue("ok", R"("x\u0041")"));  // an escape sequence the caller put in
    ASSERT_TRUE(doc.SetValue("bad", "C:\\dir"));
    EXPECT_EQ(doc.GetJson("ok"), R"("\"x\u0041\"")");
    EXPECT_EQ(doc.GetDocument("ok").Serialize(), R"("xA")");
    // The backslash again goes out bare, and \d is no JSON escape, so the second read fails and
    // the part is null.
    EXPECT_EQ(doc.GetDocument("bad").Serialize(), "null");
}

}  // namespace
}  // namespace qm::json
