/*
 * Feeds the document input that is too deep, too large, cut short or malformed, and numbers beyond
 * the range of a double. Refused texts must leave a null document and an error that says where
 * reading stopped, and refused edits must leave the content as it was. The nesting limit is tested
 * on both ways in, parsing and editing, since an edit can join two parts that each fit. One test
 * goes below JsonDocument and builds a Value by hand, to reach a depth the document itself
 * refuses.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "json/json_document.h"
#include "json/value.h"

namespace qm::json {
namespace {

// Gives depth copies of open, a 0, then depth copies of close: Nested(2) is [[0]]. An object needs
// its member name inside open, as in {"a": with }.
std::string Nested(int depth, const char* open = "[", const char* close = "]")
{
    std::string s;
    for (int i = 0; i < depth; ++i) {
        s += open;
    }
    s += "0";
    for (int i = 0; i < depth; ++i) {
        s += close;
    }
    return s;
}

TEST(JsonHostile, NestingIsRefusedPastTheLimit)
{
    JsonDocument doc;
    EXPECT_TRUE(doc.Parse(Nested(MaxDepth)));
    EXPECT_EQ(doc.GetCount(""), 1);
    EXPECT_EQ(doc.Serialize(), Nested(MaxDepth));

    ScriptErrorInfo info;
    EXPECT_FALSE(doc.Parse(Nested(MaxDepth + 1), false, &info));
    EXPECT_NE(info.Number, 0);
    // The text is nothing but brackets up to the 0, so the first one too many stands at column
    // MaxDepth + 1, counted from 1.
    EXPECT_EQ(info.Column, MaxDepth + 1);
    // The limit is a literal here, so this line has to follow when MaxDepth changes.
    EXPECT_NE(info.Description.find("512"), std::string::npos) << info.Description;

    EXPECT_FALSE(doc.Parse(Nested(100000, "{\"a\":", "}"), false, &info));
    EXPECT_EQ(doc.Serialize(), "null");
    // Truncated deep text fails the same way.
    EXPECT_FALSE(doc.Parse(std::string(100000, '[')));
}

TEST(JsonHostile, EditsCannotBuildPastTheLimit)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(Nested(MaxDepth)));
    // One [0] for each level, so the path ends at the innermost 0.
    std::string deepest = "[0]";
    for (int i = 1; i < MaxDepth; ++i) {
        deepest += "[0]";
    }
    EXPECT_EQ(doc.GetValue(deepest), "0");
    // A plain value in that place adds no level, but [1] does. AddElement would have to turn the 1
    // into an array, which is just as deep.
    EXPECT_TRUE(doc.SetJson(deepest, "1"));
    EXPECT_FALSE(doc.SetJson(deepest, "[1]"));
    EXPECT_FALSE(doc.AddElement("1", deepest, true));
    EXPECT_FALSE(doc.SetValue(deepest + "[0]", "[]", true));
    EXPECT_FALSE(doc.SetElement(0, deepest, "1", true));
    EXPECT_EQ(doc.GetValue(deepest), "1");

    // Fits the limit by itself, but setting it at its own innermost value would give twice
    // MaxDepth / 2 + 1 levels, which is past the limit.
    const std::string half = Nested(MaxDepth / 2 + 1, "{\"a\":", "}");
    ASSERT_TRUE(doc.Parse(half));
    std::string middle = "a";
    for (int i = 1; i < MaxDepth / 2 + 1; ++i) {
        middle += ".a";
    }
    EXPECT_FALSE(doc.SetJson(middle, half));
    // Without the last ".a" the path names the innermost object. Its number a would take the a of
    // half, so the merge has to count levels as well.
    EXPECT_FALSE(doc.SetValue(middle.substr(0, middle.size() - 2), half, true));  // merge into an object
    EXPECT_EQ(doc.Serialize(), half);
}

TEST(JsonHostile, DeepValueDestroysWithoutRecursion)
{
    // Built by hand past the document's limit: destruction itself must not recurse.
    Value root = Value::Array();
    Value* tip = &root;
    // After each round tip points at an empty array, which AsArray needs. Even rounds go down
    // through an object and its member k, odd ones straight into an array, so both kinds of
    // container are in the chain. The pointer stays valid because a container is not touched again
    // once it has its one child.
    for (int i = 0; i < 200000; ++i) {
        tip->AsArray().items.push_back(i % 2 == 0 ? Value::Object() : Value::Array());
        Value& child = tip->AsArray().items.back();
        if (child.kind() == Value::Kind::Object) {
            Value& member = child.AsObject().Slot("k");
            member = Value::Array();
            tip = &member;
        } else {
            tip = &child;
        }
    }
    // The assignment destroys the whole chain, about 300000 levels; one stack frame or more for
    // each would exhaust the stack.
    root = Value::Null();
    EXPECT_TRUE(root.IsNullish());
}

TEST(JsonHostile, FiftyMegabyteArray)
{
    std::string text = "[";
    // Long elements keep the element count, and so the sanitizer run, moderate.
    const std::string element = "\"" + std::string(88, 'x') + "\",1234567.5,";
    const std::size_t count = 50U * 1024 * 1024 / element.size();
    // The 8 extra bytes are the opening bracket and the closing "last"], so the text is built
    // without growing again.
    text.reserve(count * element.size() + 8);
    for (std::size_t i = 0; i < count; ++i) {
        text += element;
    }
    text += "\"last\"]";
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(text));
    // Each repeat holds two array elements, a string and a number, and "last" makes one more. With
    // 101 bytes to a repeat, count is 519097 and the array has 1038195 elements.
    EXPECT_EQ(doc.GetCount(""), static_cast<int>(2 * count + 1));
    EXPECT_EQ(doc.GetElement(static_cast<int>(2 * count), ""), "last");
    EXPECT_EQ(doc.GetValue("[" + std::to_string(2 * count - 1) + "]"), "1234567.5");
}

TEST(JsonHostile, TruncatedAndBrokenTextsLoadNothing)
{
    const std::string whole = R"({"data":[{"ename":105,"cname":"x"},{"ename":106}],"n":-1.5e3})";
    JsonDocument doc;
    // Stops before the full length, since the whole text is valid. The closing brace is its last
    // character, so no shorter piece is complete; cut 0 tests the empty text.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        EXPECT_FALSE(doc.Parse(whole.substr(0, cut))) << cut;
        EXPECT_EQ(doc.GetCount("data"), 0);
        EXPECT_EQ(doc.GetValue("data[0].ename"), "");
    }
    ScriptErrorInfo info;
    // A megabyte of unterminated string: the error must quote an excerpt, not carry the whole
    // input along.
    EXPECT_FALSE(doc.Parse("[\"" + std::string(1 << 20, 'x'), false, &info));
    EXPECT_LT(info.Description.size(), 400U);
    EXPECT_LT(info.Text.size(), 400U);
    const char* broken[] = {"\xff\xfe",  "[\"\\ud800\"]", "[\"\\x41\"]", "[01]",  "[.5]",       "[1.]",
                            "{\"a\" 1}", "[\"a\nb\"]",    "nul",         "[NaN]", "[Infinity]", "\"unterminated"};
    for (const char* text : broken) {
        EXPECT_FALSE(doc.Parse(text)) << text;
        EXPECT_EQ(doc.Serialize(), "null") << text;
    }
}

TEST(JsonHostile, NumbersPastDoubleReadAsTheEngineReadsThem)
{
    // 2^1024 - 2^970: from here up a decimal rounds to Infinity (the tie goes to the even 2^1024).
    const std::string threshold =
        "17976931348623158079372897140530341507993413271003782693617377898044496829276475094"
        "66490179775872070963302864166928879109465555478519404026306574886715058206819089020"
        "00708383676273854845817711531764475730270069855571366959622842914819860834936475292"
        "719074168444365510704342711559699508093042880177904174497792";
    // Below it by less than any of its first 399 digits can show.
    const std::string justBelow = threshold.substr(0, threshold.size() - 1) + "1." + std::string(90, '9');
    struct Case {
        std::string number;
        const char* text;  // what String() gives; JSON text has null for the infinities
        double value;
    };
    // Neither the exponent nor the number of digits decides alone: 0.0000001e316 is 1e309 and
    // overflows, while 1 with 308 zeros fits and 2 with 308 zeros does not. Exponents too long for
    // an integer must work too, and with a zero in front they still give 0.
    const Case cases[] = {
        {"1e999", "Infinity", INFINITY},
        {"-1e999", "-Infinity", -INFINITY},
        {"1E+400", "Infinity", INFINITY},
        {"1e99999999999999999999", "Infinity", INFINITY},
        {"0.0000001e316", "Infinity", INFINITY},
        {"18e307", "Infinity", INFINITY},
        {"1.7976931348623159e308", "Infinity", INFINITY},
        {"2" + std::string(308, '0'), "Infinity", INFINITY},
        {threshold, "Infinity", INFINITY},
        {"-" + threshold + ".5", "-Infinity", -INFINITY},
        {justBelow, "1.7976931348623157e+308", DBL_MAX},
        {"1.7976931348623158e308", "1.7976931348623157e+308", DBL_MAX},
        {"123456789e300", "1.23456789e+308", 1.23456789e308},
        {"1" + std::string(308, '0'), "1e+308", 1e308},
        {"1e-999", "0", 0.0},
        {"-1e-999", "0", -0.0},
        {"0e99999999999999999999", "0", 0.0},
    };
    JsonDocument doc;
    for (const auto& c : cases) {
        // Numbers around it and the same text in a string must stay as they are.
        ASSERT_TRUE(doc.Parse(R"({"a":[-1,)" + c.number + R"(,2],"s":")" + c.number + R"(","b":3})")) << c.number;
        EXPECT_EQ(doc.GetValue("a[1]"), c.text) << c.number;
        // -0.0 equals 0.0 in this comparison, so the sign of a zero is not tested.
        EXPECT_EQ(doc.GetNumber("a[1]"), c.value) << c.number;
        EXPECT_EQ(doc.GetValue("a", true), std::isinf(c.value) ? "[-1,null,2]" : "[-1," + std::string(c.text) + ",2]")
            << c.number;
        EXPECT_EQ(doc.GetValue("s"), c.number);
        EXPECT_EQ(doc.GetValue("b"), "3") << c.number;
    }

    // The second read of a string and the edits read numbers the same way.
    ASSERT_TRUE(doc.Parse(R"("[1e999]")"));
    EXPECT_EQ(doc.GetValue("[0]"), "Infinity");
    ASSERT_TRUE(doc.SetJson("[1]", "-1e999"));
    EXPECT_EQ(doc.GetValue(""), "Infinity,-Infinity");

    // A broken text with such numbers is still refused at its own fault, quoted as it came.
    ScriptErrorInfo info;
    EXPECT_FALSE(doc.Parse("[1e999, -1e999 x]", false, &info));
    // Column 16 is the x, counted in the text as given; the two large numbers before it must not
    // shift it.
    EXPECT_EQ(info.Column, 16);
    EXPECT_EQ(info.Text, "[1e999, -1e999 x]");
    EXPECT_EQ(info.Description.find("0     "), std::string::npos) << info.Description;
    EXPECT_FALSE(doc.Parse("[1e999, 1e]"));
}

TEST(JsonHostile, EveryOperationSurvivesPathsOutsideTheGrammar)
{
    const char* paths[] = {"[",     "]",      "[-1]", "[1", "a..b", "a.", ".", "[99999999999999999999]",
                           "a[0]b", "a[ 0 ]", "da.",  "da["};
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":[{"b":1}],"s":"t"})"));
    const std::string before = doc.Serialize();
    for (const char* path : paths) {
        std::vector<std::string> list;
        EXPECT_EQ(doc.GetValue(path), "") << path;
        EXPECT_EQ(doc.GetCount(path), 0) << path;
        EXPECT_EQ(doc.GetType(path), -1) << path;
        EXPECT_EQ(doc.GetNames(list, path), 0) << path;
        EXPECT_EQ(doc.GetLeafValues(list, path, true), 0) << path;
        EXPECT_EQ(doc.GetDocument(path).Serialize(), "null") << path;
        // The value is valid JSON in these edits, so the path is the reason for the refusal.
        EXPECT_FALSE(doc.SetValue(path, "1", true)) << path;
        EXPECT_FALSE(doc.SetJson(path, "1")) << path;
        EXPECT_FALSE(doc.AddElement("1", path)) << path;
        EXPECT_FALSE(doc.SetElement(0, path, "1")) << path;
        EXPECT_FALSE(doc.RemoveElement(0, path)) << path;
        EXPECT_FALSE(doc.DeleteValue(path)) << path;
    }
    EXPECT_EQ(doc.Serialize(), before);
}

}  // namespace
}  // namespace qm::json
