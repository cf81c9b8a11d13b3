/*
 * Turns a path text into steps and walks them through a document's values. ParseSteps does the
 * splitting; Resolve then follows the steps for reading, ResolveMutable and ResolveParent for
 * edits. Reading tells a missing value (undefined) from a step through a missing parent (an
 * error), while the mutable walks answer null for both. No walk creates anything in the document.
 */
#include "json/path.h"

#include "json/encoding.h"
#include "text/gbk.h"

namespace qm::json {
namespace {

// One lasting undefined, so that Step can return a pointer to it for whatever is missing.
const Value& UndefinedValue()
{
    static const Value undefined;
    return undefined;
}

// Longer indices are outside the grammar rather than silently rounded.
constexpr std::size_t MaxIndexDigits = 15;

// Expects pos just after "[" and leaves it just after "]": in "[12]" it goes from 1 to 4. An
// empty, signed or unclosed index fails, and index is written only on success.
bool ReadIndex(std::string_view gbk, std::size_t& pos, std::int64_t& index)
{
    const std::size_t begin = pos;
    std::int64_t value = 0;
    while (pos < gbk.size() && gbk[pos] >= '0' && gbk[pos] <= '9') {
        value = value * 10 + (gbk[pos] - '0');
        ++pos;
        // Stops at the sixteenth digit, long before value could overflow 64 bits.
        if (pos - begin > MaxIndexDigits) {
            return false;
        }
    }
    if (pos == begin || pos >= gbk.size() || gbk[pos] != ']') {
        return false;
    }
    ++pos;
    index = value;
    return true;
}

// A member name runs to the next ".", "[" or "]" that begins a character: a GBK trail
// byte may equal "[" or "]".
bool ReadName(std::string_view gbk, std::size_t& pos, std::string& name)
{
    const std::size_t begin = pos;
    while (pos < gbk.size()) {
        const char c = gbk[pos];
        if (c == '.' || c == '[' || c == ']') {
            break;
        }
        pos += text::GbkCharLength(gbk, pos);
    }
    // An empty name is refused, so "a..b" and "a." are not paths.
    if (pos == begin) {
        return false;
    }
    name = FromGbk(gbk.substr(begin, pos - begin));
    return true;
}

// One step applied to a value that is not null or undefined.
const Value* Step(const Value& from, const PathStep& step, Value& synthetic)
{
    switch (from.kind()) {
    case Value::Kind::Object: {
        // An index on an object looks up the member of that name: [3] finds "3".
        const Value* found =
            step.isIndex ? from.AsObject().Find(std::to_string(step.index)) : from.AsObject().Find(step.name);
        return found != nullptr ? found : &UndefinedValue();
    }
    case Value::Kind::Array: {
        const auto& items = from.AsArray().items;
        if (step.isIndex) {
            if (step.index >= 0 && static_cast<std::uint64_t>(step.index) < items.size()) {
                return &items[static_cast<std::size_t>(step.index)];
            }
            return &UndefinedValue();
        }
        if (step.name == "length") {
            // The length is not stored in the array, so it is built in the caller's synthetic
            // value, which must outlive the returned pointer.
            synthetic = Value::Number(static_cast<double>(items.size()));
            return &synthetic;
        }
        return &UndefinedValue();
    }
    default:
        // Texts, numbers and booleans have no members of their own here.
        return &UndefinedValue();
    }
}

// Returns only values that really stand in the document. An array's length and missing members
// give null, so an edit can never write to a synthetic or shared value.
Value* StepMutable(Value& from, const PathStep& step)
{
    if (from.kind() == Value::Kind::Object) {
        return step.isIndex ? from.AsObject().Find(std::to_string(step.index)) : from.AsObject().Find(step.name);
    }
    if (from.kind() == Value::Kind::Array && step.isIndex && step.index >= 0) {
        auto& items = from.AsArray().items;
        if (static_cast<std::uint64_t>(step.index) < items.size()) {
            return &items[static_cast<std::size_t>(step.index)];
        }
    }
    return nullptr;
}

}  // namespace

// With leadingName, "data[3].cname" gives the name data, the index 3 and the name cname; without
// it the text must begin with "." or "[". An empty text is a valid path without steps, meaning the
// root.
Path ParseSteps(std::string_view gbk, bool leadingName)
{
    Path path;
    std::size_t pos = 0;
    if (leadingName && !gbk.empty() && gbk[0] != '[') {
        PathStep step;
        if (!ReadName(gbk, pos, step.name)) {
            path.valid = false;
            return path;
        }
        path.steps.push_back(std::move(step));
    }
    while (pos < gbk.size()) {
        PathStep step;
        const char c = gbk[pos++];
        bool ok = false;
        if (c == '.') {
            ok = ReadName(gbk, pos, step.name);
        } else if (c == '[') {
            step.isIndex = true;
            ok = ReadIndex(gbk, pos, step.index);
        }
        // Also catches a character that is neither "." nor "[" where a step should begin, as in
        // "a[0]b".
        if (!ok) {
            path.valid = false;
            path.steps.clear();
            return path;
        }
        path.steps.push_back(std::move(step));
    }
    return path;
}

void Resolve(const Value& root, const Path& path, Lookup& out)
{
    out.error = !path.valid;
    out.value = &root;
    if (out.error) {
        return;
    }
    for (const auto& step : path.steps) {
        // Checked before a step is taken, so a missing last member is no error. On {"a":{}}, a.b
        // gives undefined, while a.b.c fails at c.
        if (out.value->IsNullish()) {
            out.error = true;
            return;
        }
        out.value = Step(*out.value, step, out.synthetic);
    }
}

// A path without steps gives the root itself.
Value* ResolveMutable(Value& root, const Path& path)
{
    if (!path.valid) {
        return nullptr;
    }
    Value* current = &root;
    for (const auto& step : path.steps) {
        current = StepMutable(*current, step);
        if (current == nullptr) {
            return nullptr;
        }
    }
    return current;
}

// The last step is not looked up, so the member or element it names need not exist yet; this is
// how Store can add one.
Value* ResolveParent(Value& root, const Path& path)
{
    if (!path.valid || path.steps.empty()) {
        return nullptr;
    }
    Value* current = &root;
    for (std::size_t i = 0; i + 1 < path.steps.size(); ++i) {
        current = StepMutable(*current, path.steps[i]);
        if (current == nullptr) {
            return nullptr;
        }
    }
    // Callers rely on this check: once they have ruled out an object, they use the parent as an
    // array.
    return current->IsContainer() ? current : nullptr;
}

}  // namespace qm::json
