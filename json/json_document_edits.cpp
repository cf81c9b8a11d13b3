#include <algorithm>

#include "json/document_internal.h"
#include "json/encoding.h"
#include "json/reader.h"

// The edits of JsonDocument: setting, merging, deleting and array changes.
namespace qm::json {
namespace {

using detail::Guarded;
using detail::Qualify;
using detail::Target;
using detail::UpToZero;

// Setting an element far past the end would allocate every hole in between; one edit
// may add at most this many.
constexpr std::int64_t MaxHolesPerEdit = std::int64_t{1} << 20;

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

}  // namespace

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
