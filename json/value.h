#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::json {

// Containers may nest this deep and no deeper: parsing refuses deeper text and edits
// refuse values that would end up deeper, so every walk over a document has a bounded
// recursion depth.
inline constexpr int MaxDepth = 512;

class ArrayData;
class ObjectData;

// One value with the semantics of a JavaScript engine's JSON data: undefined (also an
// array hole), null, boolean, number, string (UTF-8), array and object. Move-only.
// Destroying a deep tree does not recurse.
class Value {
public:
    enum class Kind : std::uint8_t { Undefined, Null, Boolean, Number, String, Array, Object };

    Value() noexcept = default;
    static Value Null();
    static Value Boolean(bool b);
    static Value Number(double n);
    static Value String(std::string s);
    static Value Array();
    static Value Object();

    Value(Value&& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();

    Kind kind() const { return kind_; }
    // null or undefined: what a script's "== null" is true for.
    bool IsNullish() const { return kind_ <= Kind::Null; }
    bool IsContainer() const { return kind_ >= Kind::Array; }

    bool AsBoolean() const { return u_.boolean; }
    double AsNumber() const { return u_.number; }
    const std::string& AsString() const { return *u_.string; }
    ArrayData& AsArray() { return *u_.array; }
    const ArrayData& AsArray() const { return *u_.array; }
    ObjectData& AsObject() { return *u_.object; }
    const ObjectData& AsObject() const { return *u_.object; }

private:
    void Release() noexcept;

    Kind kind_ = Kind::Undefined;
    union {
        bool boolean;
        double number;
        std::string* string;
        ArrayData* array;
        ObjectData* object;
    } u_{};
};

class ArrayData {
public:
    std::vector<Value> items;
};

// Members in insertion order; setting an existing name keeps its position. Large objects
// keep a name index so that loading and lookups stay linear; only mutators touch it, so
// reads never write.
class ObjectData {
public:
    struct Member {
        std::string name;
        Value value;
    };

    const Value* Find(std::string_view name) const;
    Value* Find(std::string_view name);
    // The member's value, appended as undefined when the name is new.
    Value& Slot(std::string_view name);
    void Remove(std::string_view name);

    const std::vector<Member>& Members() const { return members_; }
    std::vector<Member>& Members() { return members_; }

private:
    static constexpr std::size_t IndexThreshold = 16;

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Index = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

    std::ptrdiff_t Position(std::string_view name) const;
    void RebuildIndex();

    std::vector<Member> members_;
    std::unique_ptr<Index> index_;
};

}  // namespace qm::json
