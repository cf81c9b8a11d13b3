#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace qm::json {

// Why a JSON text did not load: a description naming what was wrong, the line at fault
// (UTF-8) and the place, line and column counted from 1 (columns in GBK bytes).
struct ReadError {
    std::string description;
    std::string lineText;
    int line = 0;
    int column = 0;
};

struct ReadResult {
    bool ok = false;
    Value value;
    int nesting = 0;  // containers around the deepest value, the value itself included
    ReadError error;
};

// Reads a strict JSON text (UTF-8) as data. Unless plain, a text whose value is a
// string is read once more: the string's content, as a JSON text, becomes the value.
ReadResult ReadJson(std::string_view utf8, bool plain);

}  // namespace qm::json
