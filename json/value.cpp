/*
 * Builds, moves and frees the nodes of a JSON tree, and keeps an object's members findable by
 * name. The kind tag alone decides which union field is live and what gets freed, so tag and
 * payload have to change together, and a value that was moved from becomes undefined. An object's
 * member list holds the order and the content; the index, when there is one, only maps names to
 * positions in that list, so a change that shifts positions has to renew it.
 */
#include "json/value.h"

#include <algorithm>

namespace qm::json {

Value Value::Null()
{
    Value v;
    v.kind_ = Kind::Null;
    return v;
}

Value Value::Boolean(bool b)
{
    Value v;
    v.kind_ = Kind::Boolean;
    v.u_.boolean = b;
    return v;
}

Value Value::Number(double n)
{
    Value v;
    v.kind_ = Kind::Number;
    v.u_.number = n;
    return v;
}

Value Value::String(std::string s)
{
    Value v;
    v.u_.string = new std::string(std::move(s));
    // Set only after the allocation: if new throws, v is still undefined and its destructor frees
    // nothing.
    v.kind_ = Kind::String;
    return v;
}

Value Value::Array()
{
    Value v;
    v.u_.array = new ArrayData();
    v.kind_ = Kind::Array;
    return v;
}

Value Value::Object()
{
    Value v;
    v.u_.object = new ObjectData();
    v.kind_ = Kind::Object;
    return v;
}

Value::Value(Value&& other) noexcept
    : kind_(other.kind_)
    , u_(other.u_)
{
    // Both values now hold the same payload pointer; the undefined kind keeps other's destructor
    // from deleting it.
    other.kind_ = Kind::Undefined;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Take the other value first: it may live inside the tree this one releases.
        const Kind kind = other.kind_;
        const auto payload = other.u_;
        other.kind_ = Kind::Undefined;
        // After v = std::move(v.AsArray().items[0]) reaches this line, the array that held other
        // is gone, so other must not be touched below.
        Release();
        kind_ = kind;
        u_ = payload;
    }
    return *this;
}

Value::~Value()
{
    Release();
}

namespace {

// Looks at direct children only. v must be an array or object, because whatever is not an array is
// read as an object.
bool HasContainerChild(const Value& v)
{
    if (v.kind() == Value::Kind::Array) {
        const auto& items = v.AsArray().items;
        return std::any_of(items.begin(), items.end(), [](const Value& c) { return c.IsContainer(); });
    }
    const auto& members = v.AsObject().Members();
    return std::any_of(members.begin(), members.end(), [](const auto& m) { return m.value.IsContainer(); });
}

}  // namespace

void Value::Release() noexcept
{
    switch (kind_) {
    case Kind::String:
        delete u_.string;
        break;
    case Kind::Array:
    case Kind::Object: {
        if (HasContainerChild(*this)) {
            // Move nested containers out onto a work list before freeing each one, so
            // that no destructor below runs into a container: a deep tree costs heap,
            // not stack.
            std::vector<Value> pending;
            Value self;
            self.kind_ = kind_;
            self.u_ = u_;
            // self owns the payload from here on; a kind left in place would make this value free
            // it a second time.
            kind_ = Kind::Undefined;
            pending.push_back(std::move(self));
            while (!pending.empty()) {
                // By the end of the pass current has given up its nested containers, so its
                // destructor finds none and takes the plain delete below.
                Value current = std::move(pending.back());
                pending.pop_back();
                if (current.kind_ == Kind::Array) {
                    for (auto& item : current.u_.array->items) {
                        if (item.IsContainer()) {
                            pending.push_back(std::move(item));
                        }
                    }
                } else {
                    for (auto& member : current.u_.object->Members()) {
                        if (member.value.IsContainer()) {
                            pending.push_back(std::move(member.value));
                        }
                    }
                }
            }
            return;
        }
        if (kind_ == Kind::Array) {
            delete u_.array;
        } else {
            delete u_.object;
        }
        break;
    }
    default:
        break;
    }
    kind_ = Kind::Undefined;
}

std::ptrdiff_t ObjectData::Position(std::string_view name) const
{
    if (index_) {
        const auto it = index_->find(name);
        return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].name == name) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

const Value* ObjectData::Find(std::string_view name) const
{
    const auto pos = Position(name);
    return pos < 0 ? nullptr : &members_[static_cast<std::size_t>(pos)].value;
}

Value* ObjectData::Find(std::string_view name)
{
    const auto pos = Position(name);
    return pos < 0 ? nullptr : &members_[static_cast<std::size_t>(pos)].value;
}

// The reference points into the member vector, so a later append or removal can invalidate it.
Value& ObjectData::Slot(std::string_view name)
{
    const auto pos = Position(name);
    if (pos >= 0) {
        return members_[static_cast<std::size_t>(pos)].value;
    }
    members_.push_back(Member{std::string(name), Value()});
    if (index_) {
        index_->emplace(members_.back().name, members_.size() - 1);
    } else if (members_.size() > IndexThreshold) {
        RebuildIndex();
    }
    return members_.back().value;
}

void ObjectData::Remove(std::string_view name)
{
    const auto pos = Position(name);
    if (pos < 0) {
        return;
    }
    members_.erase(members_.begin() + pos);
    if (index_) {
        // Removing position 3 moves member 4 to 3 and so on, which makes the stored positions
        // stale. With 16 or fewer members left, the rebuild drops the index.
        RebuildIndex();
    }
}

void ObjectData::RebuildIndex()
{
    if (members_.size() <= IndexThreshold) {
        index_.reset();
        return;
    }
    auto index = std::make_unique<Index>();
    index->reserve(members_.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
        index->emplace(members_[i].name, i);
    }
    index_ = std::move(index);
}

}  // namespace qm::json
