#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace qm::json {

// One step of a path: ".name" or "[index]". Names are UTF-8.
struct PathStep {
    bool isIndex = false;
    std::string name;
    std::int64_t index = 0;

    // The member name the step stands for on an object: an index is its decimal text.
    std::string Key() const { return isIndex ? std::to_string(index) : name; }
};

// Steps from the document's root. A path outside the grammar has valid == false and
// behaves as a failed evaluation.
struct Path {
    bool valid = true;
    std::vector<PathStep> steps;
};

// Parses GBK steps text. With leadingName the text begins with a bare member name (the
// caller's "data[1].x"), otherwise with "." or "[" (the rest after the variable name).
Path ParseSteps(std::string_view gbk, bool leadingName);

// The outcome of evaluating a path: an error (a step from null or undefined, or a path
// outside the grammar), undefined, or a value.
struct Lookup {
    bool error = false;
    const Value* value = nullptr;  // never null unless error
    Value synthetic;               // holds an array's length

    bool HasValue() const { return !error && !value->IsNullish(); }
};

void Resolve(const Value& root, const Path& path, Lookup& out);

// The value the path names, for changing it in place; null when the path does not name
// an existing value inside a container or at the root.
Value* ResolveMutable(Value& root, const Path& path);

// The container that the last step of the path applies to, or null when the steps before
// it do not lead to an array or object. Not for the empty path.
Value* ResolveParent(Value& root, const Path& path);

}  // namespace qm::json
