#include "json/json_document.h"

#include <double-conversion/string-to-double.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "json/encoding.h"
#include "json/path.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::json {

struct JsonDocument::Engine {
    Value root = Value::Object();
};

namespace {

// The number script engines report for a syntax error, so that callers comparing
// error numbers see the familiar one.
constexpr std::int32_t SyntaxErrorNumber = -2146827286;

// Setting an element far past the end would allocate every hole in between; one edit
// may add at most this many.
constexpr std::int64_t MaxHolesPerEdit = std::int64_t{1} << 20;

std::string_view UpToZero(std::string_view s)
{
    return s.substr(0, s.find('\0'));
}

// Runs an operation so that no exception leaves the class.
template <typename R, typename F>
R Guarded(R failure, F&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

struct Target {
    Path path;
    Lookup lookup;
};

// Qualifies a caller's path against the document and evaluates it. A path already
// beginning with the variable's name is taken as it is when it names a value.
void Qualify(const Value& root, std::string_view gbkPath, Target& out, text::Text* rewritten = nullptr)
{
    gbkPath = UpToZero(gbkPath);
    const std::string_view name = JsonDocument::VarName;
    if (gbkPath.substr(0, name.size()) == name) {
        const std::string_view rest = gbkPath.substr(name.size());
        if (rest.empty() || rest[0] == '.' || rest[0] == '[') {
            out.path = ParseSteps(rest, false);
            Resolve(root, out.path, out.lookup);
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

text::Text ReadOut(std::string utf8)
{
    RestoreBackslashes(utf8);
    return ToGbk(utf8);
}

text::Text ValueText(const Lookup& lookup, bool asJson)
{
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
    list = std::move(items);
    return static_cast<std::int32_t>(list.size());
}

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

// Stores v at the path: the root, a member of an object (added at the end when new) or
// an element of an array (holes fill any gap).
bool Store(Value& root, const Path& path, Value v, int nesting)
{
    if (!path.valid) {
        return false;
    }
    if (path.steps.empty()) {
        root = std::move(v);
        return true;
    }
    if (static_cast<std::int64_t>(path.steps.size()) + nesting > MaxDepth) {
        return false;
    }
    Value* parent = ResolveParent(root, path);
    if (parent == nullptr) {
        return false;
    }
    const PathStep& last = path.steps.back();
    if (parent->kind() == Value::Kind::Object) {
        parent->AsObject().Slot(last.Key()) = std::move(v);
        return true;
    }
    if (!last.isIndex || last.index < 0) {
        return false;
    }
    auto& items = parent->AsArray().items;
    const auto size = static_cast<std::int64_t>(items.size());
    if (last.index - size > MaxHolesPerEdit) {
        return false;
    }
    if (last.index >= size) {
        items.resize(static_cast<std::size_t>(last.index) + 1);
    }
    items[static_cast<std::size_t>(last.index)] = std::move(v);
    return true;
}

void MergeInto(Value& target, Value&& source);

void MergeMember(ObjectData& object, std::string_view name, Value&& source)
{
    Value& slot = object.Slot(name);
    if (slot.IsContainer()) {
        MergeInto(slot, std::move(source));
    } else {
        // Texts, truth values, numbers, null and missing members take the source's
        // value, and the merge goes on with the next member.
        slot = std::move(source);
    }
}

// Gives a target array or object the source's contents in place: arrays grow by the
// source's elements, objects merge member by member. A text, number or boolean source
// replaces the target; null, and an object meeting an array, add nothing.
void MergeInto(Value& target, Value&& source)
{
    switch (source.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::Null:
        return;
    case Value::Kind::Boolean:
    case Value::Kind::Number:
    case Value::Kind::String:
        target = std::move(source);
        return;
    default:
        break;
    }
    if (target.kind() == Value::Kind::Array) {
        if (source.kind() == Value::Kind::Array) {
            auto& items = target.AsArray().items;
            for (auto& item : source.AsArray().items) {
                items.push_back(std::move(item));
            }
        }
        return;
    }
    if (source.kind() == Value::Kind::Object) {
        for (auto& member : source.AsObject().Members()) {
            MergeMember(target.AsObject(), member.name, std::move(member.value));
        }
        return;
    }
    auto& items = source.AsArray().items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind() != Value::Kind::Undefined) {
            MergeMember(target.AsObject(), std::to_string(i), std::move(items[i]));
        }
    }
}

// A value handed to an edit in text form (asJson false) or JSON form.
struct Incoming {
    bool ok = true;
    bool empty = false;  // JSON form with no text at all
    Value value;
    int nesting = 0;
};

Incoming TakeValue(std::string_view gbk, bool asJson)
{
    Incoming in;
    gbk = UpToZero(gbk);
    if (!asJson) {
        in.value = Value::String(StoreBackslashes(FromGbk(gbk)));
        return in;
    }
    if (gbk.empty()) {
        in.empty = true;
        return in;
    }
    ReadResult read = ReadJson(FromGbk(gbk), false);
    in.ok = read.ok;
    in.value = std::move(read.value);
    in.nesting = read.nesting;
    return in;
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
    RestoreBackslashes(json);
    ReadResult read = ReadJson(json, false);
    return read.ok ? std::move(read.value) : Value::Null();
}

double TextToNumber(const std::string& s)
{
    using double_conversion::StringToDoubleConverter;
    const StringToDoubleConverter converter(StringToDoubleConverter::ALLOW_LEADING_SPACES
                                                | StringToDoubleConverter::ALLOW_TRAILING_SPACES,
                                            0.0, std::numeric_limits<double>::quiet_NaN(), "Infinity", "NaN");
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

JsonDocument::JsonDocument(const JsonDocument& other) noexcept = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) noexcept = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;
JsonDocument::~JsonDocument() = default;

void JsonDocument::InitEngine()
{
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
        engine_->root = Value::Null();
        ReadResult read = ReadJson(FromGbk(text), isPlain);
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
        target.path.steps.push_back(PathStep{true, {}, index});
        Lookup element;
        Resolve(engine_->root, target.path, element);
        return ValueText(element, asJson);
    });
}

std::int32_t JsonDocument::GetNames(std::vector<text::Text>& names, std::string_view path) const
{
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
        static const text::Text gbkSeparator = text::Gbk(separator);
        return SplitInto(values, ReadOut(std::move(joined)), gbkSeparator);
    });
}

JsonDocument JsonDocument::GetDocument(std::string_view path) const
{
    JsonDocument copy;
    Guarded(false, [&] {
        if (!copy.engine_) {
            return false;
        }
        copy.engine_->root = Value::Null();
        if (engine_) {
            Target target;
            Qualify(engine_->root, path, target);
            copy.engine_->root = CopyThroughJson(target.lookup);
        }
        return true;
    });
    return copy;
}

JsonDocument JsonDocument::GetElementDocument(std::int32_t index, std::string_view path) const
{
    JsonDocument copy;
    Guarded(false, [&] {
        if (!copy.engine_) {
            return false;
        }
        copy.engine_->root = Value::Null();
        if (engine_) {
            Target target;
            Qualify(engine_->root, path, target);
            target.path.steps.push_back(PathStep{true, {}, index});
            Lookup element;
            Resolve(engine_->root, target.path, element);
            copy.engine_->root = CopyThroughJson(element);
        }
        return true;
    });
    return copy;
}

bool JsonDocument::Clear()
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        engine_->root = Value::Object();
        return true;
    });
}

bool JsonDocument::SetValue(std::string_view path, std::string_view value, bool asJson)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        if (asJson && target.lookup.HasValue() && target.lookup.value->kind() == Value::Kind::Object) {
            const std::string_view mergeText = UpToZero(value).empty() ? std::string_view("{}") : value;
            ReadResult read = ReadJson(FromGbk(mergeText), false);
            if (!read.ok || static_cast<std::int64_t>(target.path.steps.size()) + read.nesting > MaxDepth) {
                return false;
            }
            Value* object = ResolveMutable(engine_->root, target.path);
            if (object == nullptr) {
                return false;
            }
            MergeInto(*object, std::move(read.value));
            return true;
        }
        Incoming in = TakeValue(value, asJson);
        if (!in.ok) {
            return false;
        }
        return Store(engine_->root, target.path, std::move(in.value), in.nesting);
    });
}

bool JsonDocument::SetJson(std::string_view path, std::string_view json)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        Incoming in = TakeValue(json, true);
        if (!in.ok) {
            return false;
        }
        return Store(engine_->root, target.path, std::move(in.value), in.nesting);
    });
}

bool JsonDocument::SetNumber(std::string_view path, double number)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        return Store(engine_->root, target.path, Value::Number(number), 0);
    });
}

bool JsonDocument::DeleteValue(std::string_view path)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        // The document itself cannot be deleted.
        if (target.path.steps.empty()) {
            return false;
        }
        Value* parent = ResolveParent(engine_->root, target.path);
        if (parent == nullptr) {
            return false;
        }
        const PathStep& last = target.path.steps.back();
        if (parent->kind() == Value::Kind::Object) {
            parent->AsObject().Remove(last.Key());
            return true;
        }
        if (!last.isIndex) {
            return last.name != "length";
        }
        auto& items = parent->AsArray().items;
        if (last.index >= 0 && static_cast<std::uint64_t>(last.index) < items.size()) {
            // Deleting an element leaves a hole; the array keeps its length.
            items[static_cast<std::size_t>(last.index)] = Value();
        }
        return true;
    });
}

bool JsonDocument::AddElement(std::string_view value, std::string_view path, bool asJson, bool atFront)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        // Bad JSON is refused before anything changes.
        Incoming in = TakeValue(value, asJson);
        if (!in.ok || static_cast<std::int64_t>(target.path.steps.size()) + 1 + in.nesting > MaxDepth) {
            return false;
        }
        Value* array = ResolveMutable(engine_->root, target.path);
        if (array == nullptr || array->kind() != Value::Kind::Array) {
            if (!Store(engine_->root, target.path, Value::Array(), 1)) {
                return false;
            }
            array = ResolveMutable(engine_->root, target.path);
        }
        if (in.empty) {
            return true;
        }
        auto& items = array->AsArray().items;
        if (atFront) {
            items.insert(items.begin(), std::move(in.value));
        } else {
            items.push_back(std::move(in.value));
        }
        return true;
    });
}

bool JsonDocument::SetElement(std::int32_t index, std::string_view path, std::string_view value, bool asJson)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        Incoming in = TakeValue(value, asJson);
        if (!in.ok || in.empty) {
            return false;
        }
        target.path.steps.push_back(PathStep{true, {}, index});
        return Store(engine_->root, target.path, std::move(in.value), in.nesting);
    });
}

bool JsonDocument::RemoveElement(std::int32_t index, std::string_view path)
{
    if (!engine_) {
        return false;
    }
    return Guarded(false, [&] {
        Target target;
        Qualify(engine_->root, path, target);
        Value* array = ResolveMutable(engine_->root, target.path);
        if (array == nullptr || array->kind() != Value::Kind::Array) {
            return false;
        }
        auto& items = array->AsArray().items;
        const auto size = static_cast<std::int64_t>(items.size());
        // A negative index counts from the end, as splice does.
        const std::int64_t start = index < 0 ? std::max<std::int64_t>(size + index, 0) : index;
        if (start < size) {
            items.erase(items.begin() + start);
        }
        return true;
    });
}

}  // namespace qm::json
