/*
 * Loads JSON text into a value tree and answers questions about it by path. An operation on a path
 * qualifies it against the root, gets a Lookup back and turns that into text, a number, a list or
 * a new document. Callers' texts are GBK and the tree is UTF-8, so strings are converted on the
 * way in and out. The tree sits in an Engine behind a shared pointer, which is empty when its
 * allocation failed; the operations therefore test it before use. Guarded turns an exception into
 * the operation's failure value.
 */
#include "json/json_document.h"

#include <double-conversion/string-to-double.h>

#include <cmath>
#include <limits>

#include "json/document_internal.h"
#include "json/encoding.h"
#include "json/reader.h"
#include "json/writer.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::json {

namespace detail {

// Tries the path as already qualified first, and otherwise as relative to the root. With rewritten
// given, the relative path "a.b" becomes the name plus ".a.b", "[0]" the name plus "[0]", and an
// empty path the bare name, whether or not a value is found.
void Qualify(const Value& root, std::string_view gbkPath, Target& out, text::Text* rewritten)
{
    gbkPath = UpToZero(gbkPath);
    const std::string_view name = JsonDocument::VarName;
    if (gbkPath.substr(0, name.size()) == name) {
        const std::string_view rest = gbkPath.substr(name.size());
        // The name has to end here; a longer key that merely starts with it is an ordinary member.
        if (rest.empty() || rest[0] == '.' || rest[0] == '[') {
            out.path = ParseSteps(rest, false);
            Resolve(root, out.path, out.lookup);
            // A miss is no answer yet: the document may have a member of its own with the
            // variable's name. The second attempt below then replaces both path and lookup.
            if (out.lookup.HasValue()) {
                if (rewritten != nullptr) {
                    *rewritten = text::Text(gbkPath);
                }
                return;
            }
        }
    }
    out.path = gbkPath.empty() ? Path{} : ParseSteps(gbkPath, true);
    Resolve(root, out.path, out.lookup);
    if (rewritten != nullptr) {
        text::Text qualified(name);
        if (!gbkPath.empty()) {
            if (gbkPath[0] != '[') {
                qualified += '.';
            }
            qualified += gbkPath;
        }
        *rewritten = std::move(qualified);
    }
}

}  // namespace detail

namespace {

using detail::Guarded;
using detail::Qualify;
using detail::Target;

// The number script engines report for a syntax error, so that callers comparing
// error numbers see the familiar one.
constexpr std::int32_t SyntaxErrorNumber = -2146827286;

text::Text ReadOut(std::string utf8)
{
    // This has to come first: the marker is a UTF-8 sequence, which the search would not find
    // after conversion to GBK.
    RestoreBackslashes(utf8);
    return ToGbk(utf8);
}

text::Text ValueText(const Lookup& lookup, bool asJson)
{
    // The error flag is tested before value is touched. Undefined gives the empty text in both
    // forms, whereas null is empty only as plain text and otherwise goes to the JSON writer.
    if (lookup.error || lookup.value->kind() == Value::Kind::Undefined) {
        return {};
    }
    std::string out;
    if (asJson) {
        AppendJsonText(out, *lookup.value);
    } else if (lookup.value->kind() != Value::Kind::Null) {
        AppendScriptText(out, *lookup.value);
    }
    return ReadOut(std::move(out));
}

// Splits the joined list the way the callers expect: the empty text is no item at all.
std::int32_t SplitInto(std::vector<text::Text>& list, const text::Text& joined, std::string_view separator)
{
    std::vector<text::Text> items;
    if (!joined.empty()) {
        for (const auto piece : text::GbkSplit(joined, separator)) {
            items.emplace_back(piece);
        }
    }
    // Assigned only once complete, so an exception while splitting leaves the caller's list as it
    // was.
    list = std::move(items);
    return static_cast<std::int32_t>(list.size());
}

// Gathers scalars, leaving out null and undefined. For {"a":1,"b":{"c":2},"d":null} it finds 1 and
// 2 when recursive and only 1 otherwise; a node that is itself a scalar yields nothing. The
// pointers refer into the tree and hold only while it stays unchanged.
void CollectLeaves(const Value& node, bool recursive, std::vector<const Value*>& leaves)
{
    auto visit = [&](const Value& v) {
        if (v.IsContainer()) {
            if (recursive) {
                CollectLeaves(v, recursive, leaves);
            }
        } else if (!v.IsNullish()) {
            leaves.push_back(&v);
        }
    };
    if (node.kind() == Value::Kind::Array) {
        for (const auto& item : node.AsArray().items) {
            visit(item);
        }
    } else if (node.kind() == Value::Kind::Object) {
        for (const auto& member : node.AsObject().Members()) {
            visit(member.value);
        }
    }
}

// The copy goes through the value's JSON text, stored backslashes restored, exactly as
// GetJson followed by Parse would: null when there is nothing to copy.
Value CopyThroughJson(const Lookup& lookup)
{
    if (lookup.error || lookup.value->kind() == Value::Kind::Undefined) {
        return Value::Null();
    }
    std::string json;
    AppendJsonText(json, *lookup.value);
    // A restored backslash stands bare in the JSON text, where it begins an escape instead of
    // being data.
    RestoreBackslashes(json);
    ReadResult read = ReadJson(json, false);
    return read.ok ? std::move(read.value) : Value::Null();
}

double TextToNumber(const std::string& s)
{
    using double_conversion::StringToDoubleConverter;
    // Surrounding spaces are allowed and the empty text counts as 0. Trailing junk is not
    // accepted, so "12abc" gives NaN, which the last line turns into 0; NaN survives only when the
    // text itself contains "NaN".
    const StringToDoubleConverter converter(
        StringToDoubleConverter::ALLOW_LEADING_SPACES | StringToDoubleConverter::ALLOW_TRAILING_SPACES, 0.0,
        std::numeric_limits<double>::quiet_NaN(), "Infinity", "NaN");
    int processed = 0;
    const double n = converter.StringToDouble(s.data(), static_cast<int>(s.size()), &processed);
    const bool junk = std::isnan(n) && s.find("NaN") == std::string::npos;
    return junk ? 0.0 : n;
}

}  // namespace

JsonDocument::JsonDocument()
{
    InitEngine();
}

// A copy shares the engine and so the same tree; GetDocument is the way to a separate one.
JsonDocument::JsonDocument(const JsonDocument& other) noexcept = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) noexcept = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;
JsonDocument::~JsonDocument() = default;

void JsonDocument::InitEngine()
{
    // A failed allocation is swallowed here and leaves engine_ empty, so constructing a document
    // does not throw for it.
    Guarded(false, [&] {
        engine_ = std::make_shared<Engine>();
        return true;
    });
}

bool JsonDocument::Parse(std::string_view text, bool isPlain, ScriptErrorInfo* errorInfo)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        // Every load starts afresh; a copy that shared the old document keeps it.
        engine_ = std::make_shared<Engine>();
        // Engine starts as an empty object; null in its place makes a text that fails to read
        // leave a document without a value.
        engine_->root = Value::Null();
        ReadResult read = ReadJson(FromGbk(text), isPlain);
        // Cleared on success too, so an old error does not linger. Without an engine, or when an
        // exception ends the load before this point, the caller's structure stays untouched.
        if (errorInfo != nullptr) {
            *errorInfo = ScriptErrorInfo{};
            if (!read.ok) {
                errorInfo->Number = SyntaxErrorNumber;
                errorInfo->Source = "JSON";
                errorInfo->Description = ToGbk(read.error.description);
                errorInfo->Text = ToGbk(read.error.lineText);
                errorInfo->Line = read.error.line;
                errorInfo->Column = read.error.column;
            }
        }
        if (read.ok) {
            engine_->root = std::move(read.value);
        }
        // A valid text consisting of null also returns false, though errorInfo then reports no
        // error.
        return !engine_->root.IsNullish();
    });
}

bool JsonDocument::QualifyPath(text::Text& path) const
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        // Qualify still reads the view of path while it builds the result, hence the separate
        // text. The path is rewritten even when it names no value; only the return value tells.
        text::Text rewritten;
        Qualify(engine_->root, path, target, &rewritten);
        path = std::move(rewritten);
        return target.lookup.HasValue();
    });
}

bool JsonDocument::HasValue(std::string_view path) const
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        return target.lookup.HasValue();
    });
}

std::int32_t JsonDocument::GetType(std::string_view path) const
{
    if (!engine_) {
        return -1;
    }
    return Guarded(-1, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        if (target.lookup.error) {
            return -1;
        }
        switch (target.lookup.value->kind()) {
        // Undefined shares 0 with null; -1 is kept for a lookup error or a failed operation.
        case Value::Kind::Undefined:
        case Value::Kind::Null:
            return 0;
        case Value::Kind::Boolean:
            return 1;
        case Value::Kind::Number:
            return 2;
        case Value::Kind::Object:
            return 4;
        case Value::Kind::Array:
            return 5;
        case Value::Kind::String:
            return 6;
        }
        return -1;
    });
}

text::Text JsonDocument::GetValue(std::string_view path, bool asJson) const
{
    if (!engine_) {
        return {};
    }
    return Guarded(text::Text(), [&] {
        Target target;
        Qualify(engine_->root, path, target);
        return ValueText(target.lookup, asJson);
    });
}

std::int32_t JsonDocument::GetCount(std::string_view path) const
{
    if (!engine_) {
        return 0;
    }
    return Guarded(0, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        // An object gives 0 however many members it has.
        if (target.lookup.error || target.lookup.value->kind() != Value::Kind::Array) {
            return 0;
        }
        return static_cast<std::int32_t>(target.lookup.value->AsArray().items.size());
    });
}

double JsonDocument::GetNumber(std::string_view path) const
{
    if (!engine_) {
        return 0.0;
    }
    return Guarded(0.0, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        // 0 also stands for an error, null, a container or unreadable text, so a caller who must
        // tell these from a real zero needs GetType or GetValue as well.
        if (target.lookup.error) {
            return 0.0;
        }
        const Value& v = *target.lookup.value;
        switch (v.kind()) {
        case Value::Kind::Number:
            return v.AsNumber();
        case Value::Kind::Boolean:
            return v.AsBoolean() ? 1.0 : 0.0;
        case Value::Kind::String: {
            std::string s = v.AsString();
            RestoreBackslashes(s);
            return TextToNumber(s);
        }
        default:
            return 0.0;
        }
    });
}

text::Text JsonDocument::GetJson(std::string_view path) const
{
    return GetValue(path, true);
}

text::Text JsonDocument::Serialize() const
{
    if (!engine_) {
        return {};
    }
    return Guarded(text::Text(), [&] {
        Lookup whole;
        whole.value = &engine_->root;
        return ValueText(whole, true);
    });
}

text::Text JsonDocument::GetElement(std::int32_t index, std::string_view path, bool asJson) const
{
    if (!engine_) {
        return {};
    }
    return Guarded(text::Text(), [&] {
        Target target;
        Qualify(engine_->root, path, target);
        // The index becomes one more step, and the whole path is resolved again from the root. The
        // first lookup is not consulted; an error or undefined in the second gives the empty text.
        target.path.steps.push_back(PathStep{true, {}, index});
        Lookup element;
        Resolve(engine_->root, target.path, element);
        return ValueText(element, asJson);
    });
}

std::int32_t JsonDocument::GetNames(std::vector<text::Text>& names, std::string_view path) const
{
    // Cleared ahead of the engine test, so a failure leaves no old names in the list.
    names.clear();
    if (!engine_) {
        return 0;
    }
    return Guarded(0, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        std::string joined;
        if (!target.lookup.error && target.lookup.value->kind() == Value::Kind::Object) {
            bool first = true;
            for (const auto& member : target.lookup.value->AsObject().Members()) {
                if (!first) {
                    joined += "\r\n";
                }
                first = false;
                joined += member.name;
            }
        }
        // The names of {"a":1,"b":2} are joined with one line break, converted in a single call
        // and split into two. An object without members gives the empty text and so a count of 0.
        return SplitInto(names, ToGbk(joined), "\r\n");
    });
}

std::int32_t JsonDocument::GetLeafValues(std::vector<text::Text>& values, std::string_view path, bool recursive) const
{
    values.clear();
    if (!engine_) {
        return 0;
    }
    return Guarded(0, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        std::vector<const Value*> leaves;
        if (!target.lookup.error) {
            CollectLeaves(*target.lookup.value, recursive, leaves);
        }
        // The values travel as one text joined with a separator that data is unlikely
        // to hold; a value that does hold it comes back as two.
        static const std::string separator = "[2020年7月20日20时0分0秒]";
        std::string joined;
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            if (i > 0) {
                joined += separator;
            }
            AppendScriptText(joined, *leaves[i]);
        }
        // The split happens after ReadOut, on GBK text, so the separator has to be GBK as well.
        static const text::Text gbkSeparator = text::Gbk(separator);
        return SplitInto(values, ReadOut(std::move(joined)), gbkSeparator);
    });
}

JsonDocument JsonDocument::GetDocument(std::string_view path) const
{
    return SubDocument(path, std::nullopt);
}

JsonDocument JsonDocument::GetElementDocument(std::int32_t index, std::string_view path) const
{
    return SubDocument(path, index);
}

// Without an index the value at path itself is copied, with one the element below it. The result
// has its own tree, so it stays as it is when this document changes.
JsonDocument JsonDocument::SubDocument(std::string_view path, std::optional<std::int32_t> index) const
{
    JsonDocument copy;
    Guarded(false, [&] {
        if (!copy.engine_) {
            return false;
        }
        // Replaces the empty object a new document starts with, so a path without a value, an
        // empty engine here or an exception during the copy all give a null document.
        copy.engine_->root = Value::Null();
        if (engine_) {
            Target target;
            Qualify(engine_->root, path, target);
            if (!index) {
                copy.engine_->root = CopyThroughJson(target.lookup);
                return true;
            }
            target.path.steps.push_back(PathStep{true, {}, *index});
            Lookup element;
            Resolve(engine_->root, target.path, element);
            copy.engine_->root = CopyThroughJson(element);
        }
        return true;
    });
    return copy;
}
}  // namespace qm::json
