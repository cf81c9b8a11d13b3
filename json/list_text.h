#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_document.h"

#include "reasons/reasons.h"

namespace qm::json {

// A JSON list as a server sends it (UTF-8), read the same way wherever the program reads
// one: a leading byte-order mark and white space are skipped; when `call` is given and
// the text is a call of it ("createList(" … ")"), the JSON inside is read, up to the last
// ")"; any other text is read as it stands. The value lands under `member` of the
// document, so that its elements are addressed as member[k]; without a member it is
// the document itself.
struct ListText {
    JsonDocument document;
    // Why nothing was read: "答复是空的" or "第 N 字节起不是 JSON 文本" (N counts the bytes
    // as received, from 1). Empty when the text was JSON.
    std::string failure;
    bool Ok() const { return failure.empty(); }
};

ListText ReadListText(std::string_view utf8, std::string_view member, std::string_view call = {});

// The elements of the array at `path`; anything else (an object, a text) has none.
std::int32_t ArrayCount(const JsonDocument& document, std::string_view path);

// Why a list cannot be worked on: its failure, or the reason `noEntries` ("列表里没有英雄")
// when the array at `path` is missing or empty; empty when it has entries.
std::string ListProblem(const ListText& list, std::string_view path, reasons::Kind noEntries);

}  // namespace qm::json
