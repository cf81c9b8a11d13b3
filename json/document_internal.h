#pragma once

// Shared by the two halves of JsonDocument: the document's storage and the path
// qualification that every operation starts with.

#include <string_view>

#include "json/json_document.h"
#include "json/path.h"
#include "json/value.h"

namespace qm::json {

struct JsonDocument::Engine {
    Value root = Value::Object();
};

namespace detail {

inline std::string_view UpToZero(std::string_view s)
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
void Qualify(const Value& root, std::string_view gbkPath, Target& out, text::Text* rewritten = nullptr);

}  // namespace detail
}  // namespace qm::json
