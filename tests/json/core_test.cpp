/*
 * Checks how JsonDocument loads JSON text, finds values by path, and prints them as a JavaScript
 * engine would. Tests on LoadedDocument read a shared catalogue that is parsed afresh for each of
 * them, while the JsonDocumentCore tests build small documents of their own. Together they fix
 * what a caller gets when a path, a text or a document is no good: empty texts, zero counts and
 * false. The last tests use characters whose second GBK byte looks like JSON or path punctuation.
 */
#include <gtest/gtest.h>

#include "json/json_document.h"

#include "support.h"

namespace qm::json {
namespace {

using testing::CatalogueJson;
using testing::G;

class LoadedDocument : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so a catalogue that fails to
    // load gives one clear error and not a wrong value for every path.
    void SetUp() override { ASSERT_TRUE(doc.Parse(G(CatalogueJson))); }
    JsonDocument doc;
};

struct ValueCase {
    const char* path;
    const char* text;  // GetValue, UTF-8
    const char* json;  // GetValue with asJson
};

// GoogleTest finds this by its name and the argument's type, and uses it to show the parameter as
// its path.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.path;
}

class GetValueCases : public LoadedDocument, public ::testing::WithParamInterface<ValueCase> {};

// Asks for both forms of each path, because the plain text alone cannot tell some values apart: a
// null and a missing member both read as empty, but as JSON the null gives "null" and the missing
// member still gives nothing.
TEST_P(GetValueCases, GivesTheEngineText)
{
    const ValueCase& c = GetParam();
    EXPECT_EQ(doc.GetValue(G(c.path)), G(c.text)) << c.path;
    EXPECT_EQ(doc.GetValue(G(c.path), true), G(c.json)) << c.path;
}

// Arrays read as text are joined with commas the way JavaScript does it. For
// [1,null,"x",{"a":1},[2,3]] the null leaves an empty place, the object becomes "[object Object]"
// and the inner array is joined in turn, which gives "1,,x,[object Object],2,3".
INSTANTIATE_TEST_SUITE_P(
    Paths, GetValueCases,
    ::testing::Values(
        ValueCase{"data[0].ename", "105", "105"}, ValueCase{"data[1].cname", "青禾", "\"青禾\""},
        ValueCase{"data[0].n", "12", "12"}, ValueCase{"data[0].f", "0.5", "0.5"}, ValueCase{"data[0].neg", "-3", "-3"},
        ValueCase{"data[0].big", "1e+21", "1e+21"}, ValueCase{"data[0].small", "1e-7", "1e-7"},
        ValueCase{"data[0].t", "true", "true"}, ValueCase{"data[0].nil", "", "null"},
        ValueCase{"data[0].empty", "", "\"\""},
        ValueCase{"data[0].arr", "1,,x,[object Object],2,3", R"([1,null,"x",{"a":1},[2,3]])"},
        ValueCase{"data[0].obj", "[object Object]", R"({"k":"v"})"}, ValueCase{"data[0].arr[4][1]", "3", "3"},
        // A member only some elements have, and members of missing parents.
        ValueCase{"data[1].hero_type2", "1", "1"}, ValueCase{"data[0].hero_type2", "", ""},
        ValueCase{"data[7].cname", "", ""}, ValueCase{"nothing.at.all", "", ""}, ValueCase{"data.length", "2", "2"},
        // Paths through a text or a number hold nothing.
        ValueCase{"data[0].cname.x", "", ""}, ValueCase{"data[0].n[0]", "", ""},
        // "da" names the document; a member called "da" is reached through da.da, and
        // a da-path that names nothing is qualified like any other.
        ValueCase{"da.da.inner", "7", "7"}, ValueCase{"da.inner", "7", "7"}, ValueCase{"[0]", "zero", "\"zero\""},
        ValueCase{"da[0]", "zero", "\"zero\""},
        // Outside the grammar.
        ValueCase{"data[", "", ""}, ValueCase{"data[-1].cname", "", ""}, ValueCase{"data..x", "", ""},
        ValueCase{".data", "", ""}, ValueCase{"data[0]x", "", ""}, ValueCase{"data[]", "", ""},
        ValueCase{"data[99999999999999999999]", "", ""}, ValueCase{"data[0].", "", ""}, ValueCase{"data]", "", ""}));

TEST_F(LoadedDocument, WholeDocumentThroughTheEmptyPath)
{
    EXPECT_EQ(doc.GetValue(""), "[object Object]");
    EXPECT_EQ(doc.GetValue("", true), doc.Serialize());
    EXPECT_EQ(doc.GetValue("da", true), doc.Serialize());
}

// A result of 0 has several causes: no array at the path, no value there, or a path outside the
// grammar.
TEST_F(LoadedDocument, GetCountCountsArraysOnly)
{
    const std::pair<const char*, int> cases[] = {
        {"data", 2},        {"data[0].arr", 5}, {"data[0]", 0},        {"data[0].cname", 0}, {"data[0].n", 0},
        {"data[0].nil", 0}, {"missing", 0},     {"missing.deeper", 0}, {"data[", 0},         {"da.data", 2},
    };
    for (const auto& [path, count] : cases) {
        EXPECT_EQ(doc.GetCount(path), count) << path;
    }
}

// The path is rewritten in place, and this happens even when the result is false: "nope" comes
// back as "da.nope". A null counts as no value, so "data[0].nil" is false although the member
// exists.
TEST_F(LoadedDocument, QualifyPathRewritesAndTellsWhetherAValueIsThere)
{
    struct Case {
        const char* path;
        const char* qualified;
        bool holds;
    };
    const Case cases[] = {
        {"data", "da.data", true},
        {"data[1].cname", "da.data[1].cname", true},
        {"", "da", true},
        {"[0]", "da[0]", true},
        {"da", "da", true},
        {"da.da", "da.da", true},
        {"da.inner", "da.da.inner", true},
        {"data[0].nil", "da.data[0].nil", false},
        {"nope", "da.nope", false},
        {"nope.deeper", "da.nope.deeper", false},
    };
    for (const auto& c : cases) {
        // A copy for each row, since QualifyPath changes the text it is given.
        std::string path = c.path;
        EXPECT_EQ(doc.QualifyPath(path), c.holds) << c.path;
        EXPECT_EQ(path, c.qualified) << c.path;
    }
}

// A new document is an empty object and not null, so the whole of it counts as a value before
// anything is parsed.
TEST(JsonDocumentCore, FreshDocumentIsAnEmptyObject)
{
    const JsonDocument doc;
    EXPECT_EQ(doc.Serialize(), "{}");
    EXPECT_EQ(doc.GetValue(""), "[object Object]");
    EXPECT_EQ(doc.GetValue("data"), "");
    EXPECT_EQ(doc.GetCount("data"), 0);
    EXPECT_TRUE(doc.HasValue(""));
    EXPECT_EQ(JsonDocument::VarName, "da");
}

TEST(JsonDocumentCore, NumbersPrintAsTheEngineDoes)
{
    // Numbers are held as doubles and printed with the fewest digits that read back the same, so
    // 123456789012345678 ends in 680. The exponent form starts at 1e21 and below 0.000001: 123e18
    // is written out in full, while 1.5e-7 keeps its exponent.
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12"},
        {"12.0", "12"},
        {"-0", "0"},
        {"0.1", "0.1"},
        {"100", "100"},
        {"1e21", "1e+21"},
        {"123e18", "123000000000000000000"},
        {"1.5e-7", "1.5e-7"},
        {"0.000001", "0.000001"},
        {"123456789012345678", "123456789012345680"},
        {"18446744073709551615", "18446744073709552000"},
        {"-1.7976931348623157e308", "-1.7976931348623157e+308"},
        {"5e-324", "5e-324"},
        {"0.30000000000000004", "0.30000000000000004"},
    };
    JsonDocument doc;
    for (const auto& [json, text] : cases) {
        ASSERT_TRUE(doc.Parse(std::string("{\"n\":") + json + "}")) << json;
        EXPECT_EQ(doc.GetValue("n"), text) << json;
        EXPECT_EQ(doc.GetValue("n", true), text) << json;
    }
}

TEST(JsonDocumentCore, TextThatIsNotJsonLeavesNullAndReportsWhere)
{
    JsonDocument doc;
    ScriptErrorInfo info;
    EXPECT_FALSE(doc.Parse("{\n  \"a\": tru,\n  \"b\": 1\n}", false, &info));
    EXPECT_NE(info.Number, 0);
    // Lines and columns count from 1. In the second line the t of "tru" is at column 8, so column
    // 11 is the comma, where the word turns out not to be "true".
    EXPECT_EQ(info.Line, 2);
    EXPECT_EQ(info.Column, 11);
    EXPECT_NE(info.Description.find("line 2"), std::string::npos) << info.Description;
    EXPECT_NE(info.Text.find("tru"), std::string::npos) << info.Text;

    // A failed load leaves null behind, so later reads give empty texts and zero counts.
    EXPECT_EQ(doc.Serialize(), "null");
    EXPECT_EQ(doc.GetCount("a"), 0);
    EXPECT_EQ(doc.GetValue("a"), "");
    EXPECT_EQ(doc.GetValue(""), "");
    std::string path = "a";
    EXPECT_FALSE(doc.QualifyPath(path));

    // A later good load clears the record.
    EXPECT_TRUE(doc.Parse("[1]", false, &info));
    EXPECT_EQ(info.Number, 0);
    EXPECT_TRUE(info.Description.empty());
    EXPECT_EQ(info.Line, 0);
}

// Counting characters would put the x at column 7 and counting UTF-8 bytes would put it at 11, so
// 9 settles the unit.
TEST(JsonDocumentCore, ErrorColumnCountsGbkBytes)
{
    JsonDocument doc;
    ScriptErrorInfo info;
    EXPECT_FALSE(doc.Parse(G(R"({"名字":x})"), false, &info));
    EXPECT_EQ(info.Line, 1);
    EXPECT_EQ(info.Column, 9);  // {"名字": is eight GBK bytes
}

TEST(JsonDocumentCore, ParseResultAndTheDefaultFormsSecondRead)
{
    struct Case {
        const char* text;
        bool isPlain;
        bool loads;
        const char* serialized;
    };
    // Unless isPlain is set, a text that holds a JSON string is read a second time, and if that
    // fails the document is null. The result tells whether a value other than null was loaded:
    // "null" is valid JSON but gives false, while 0 and false load and give true.
    const Case cases[] = {
        {R"({"a":1})", false, true, R"({"a":1})"},
        {R"("{\"a\":1}")", false, true, R"({"a":1})"},
        {R"("{\"a\":1}")", true, true, R"("{\"a\":1}")"},
        {R"("\"twice\"")", false, true, R"("twice")"},  // read once more, not twice
        {R"("plain words")", false, false, "null"},
        {R"("plain words")", true, true, R"("plain words")"},
        {"null", false, false, "null"},
        {"0", false, true, "0"},
        {"false", false, true, "false"},
        {" [1, 2] ", false, true, "[1,2]"},
        {"", false, false, "null"},
        {"[1,]", false, false, "null"},
        {"{} {}", false, false, "null"},
        {"{'a':1}", false, false, "null"},
        {"[1] // note", false, false, "null"},
        {"[1e400]", false, true, "[null]"},  // Infinity, which JSON text writes as null
    };
    for (const auto& c : cases) {
        // A new document for each row, so that no value from the row before can pass for a result.
        JsonDocument doc;
        EXPECT_EQ(doc.Parse(c.text, c.isPlain), c.loads) << c.text;
        EXPECT_EQ(doc.Serialize(), c.serialized) << c.text;
    }
}

// The second "a" replaces the value 1 but not the position, so it is still printed before "b".
TEST(JsonDocumentCore, RepeatedKeyKeepsFirstPlaceAndLastValue)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":2,"a":{"c":3}})"));
    EXPECT_EQ(doc.Serialize(), R"({"a":{"c":3},"b":2})");
}

TEST(JsonDocumentCore, SecondParseKeepsNothingOfTheFirst)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":1,"b":[1,2]})"));
    ASSERT_TRUE(doc.Parse(R"({"c":2})"));
    EXPECT_EQ(doc.GetValue("a"), "");
    EXPECT_EQ(doc.GetCount("b"), 0);
    EXPECT_EQ(doc.Serialize(), R"({"c":2})");
    // A failed parse drops the earlier document too, so "c" can no longer be read.
    EXPECT_FALSE(doc.Parse("oops"));
    EXPECT_EQ(doc.GetValue("c"), "");
}

// A copy refers to the same document, so a change through either object shows in both. Parse and
// InitEngine give the object they are called on a new document and leave the other holder's alone.
// That is why "d" does not reach the copy after its Parse, and why the assigned object keeps its
// three members when the original starts anew.
TEST(JsonDocumentCore, CopySharesTheDocumentUntilOneParses)
{
    JsonDocument original;
    ASSERT_TRUE(original.Parse(R"({"a":1})"));
    JsonDocument copy = original;
    EXPECT_TRUE(copy.SetNumber("b", 2));
    EXPECT_EQ(original.Serialize(), R"({"a":1,"b":2})");

    ASSERT_TRUE(copy.Parse(R"({"c":3})"));
    EXPECT_EQ(original.Serialize(), R"({"a":1,"b":2})");
    EXPECT_TRUE(original.SetNumber("d", 4));
    EXPECT_EQ(copy.Serialize(), R"({"c":3})");

    JsonDocument assigned;
    assigned = original;
    original.InitEngine();
    EXPECT_EQ(original.Serialize(), "{}");
    EXPECT_EQ(assigned.Serialize(), R"({"a":1,"b":2,"d":4})");
}

// After a move the source has no document, and even Parse does not give it one. Its methods report
// this through their results: an empty text, 0, -1 or false. InitEngine makes it usable again as
// an empty object.
TEST(JsonDocumentCore, MovedFromDocumentAnswersWithFailureValues)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":[1]})"));
    JsonDocument taken = std::move(doc);
    EXPECT_EQ(taken.GetCount("a"), 1);
    // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is defined.
    EXPECT_FALSE(doc.Parse(R"({"a":[1]})"));
    EXPECT_EQ(doc.GetCount("a"), 0);
    EXPECT_EQ(doc.Serialize(), "");
    EXPECT_EQ(doc.GetType("a"), -1);
    EXPECT_FALSE(doc.SetNumber("a", 1));
    EXPECT_EQ(doc.GetDocument("").Serialize(), "null");
    doc.InitEngine();
    EXPECT_EQ(doc.Serialize(), "{}");
    // NOLINTEND(bugprone-use-after-move)
}

TEST(JsonDocumentCore, GbkTextsSurviveTheRoundTrip)
{
    JsonDocument doc;
    // "淺" has a backslash as its second GBK byte.
    ASSERT_TRUE(doc.Parse(G(R"({"名":"淺水\\湾","thai":"\u0e01"})")));
    // The two backslashes in the JSON text are one escaped backslash, so the value holds one and
    // the JSON form below prints two again. The one inside the first character must not be taken
    // for an escape.
    EXPECT_EQ(doc.GetValue(G("名")), G("淺水\\湾"));
    EXPECT_EQ(doc.GetValue(G("名"), true), G(R"("淺水\\湾")"));
    // A character GBK lacks cannot come back; everything else does.
    EXPECT_EQ(doc.GetValue("thai"), "?");
}

TEST(JsonDocumentCore, PathsSplitOnlyWhereACharacterBegins)
{
    // The second bytes of 擺 and 沒 are "[" and "]".
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(G(R"({"擺":{"沒":[5]}})")));
    EXPECT_EQ(doc.GetValue(G("擺.沒[0]")), "5");
    EXPECT_EQ(doc.GetCount(G("擺.沒")), 1);
    // Index 1 is just past the end of [5], so setting it makes the array longer, and the next line
    // reads "5,6".
    EXPECT_TRUE(doc.SetNumber(G("擺.沒[1]"), 6));
    EXPECT_EQ(doc.GetValue(G("擺.沒")), "5,6");
}

}  // namespace
}  // namespace qm::json
