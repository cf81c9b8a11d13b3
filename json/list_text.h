#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json_document.h"

namespace qm::json {

// A JSON list as a server sends it (UTF-8), read the same way wherever the program reads
// one: a leading byte-order mark and white space are skipped; when `call` is given and
// the text is a call of it ("createList(" … ")"), the JSON inside is read, up to the last
// ")"; any other text is read as it stands. The value lands under `member` of the
// document, so that its elements are addressed as member[k]; without a member it is
// the document itself.
struct ListText {
    JsonDocument document;
    // Why nothing was read: "empty answer" or "not JSON at byte N" (N counts the bytes as
    // received, from 1). Empty when the text was JSON.
    std::string failure;
    bool Ok() const { return failure.empty(); }
};

ListText ReadListText(std::string_view utf8, std::string_view member, std::string_view call = {});

// "no hero entries": the reason for a list that was read but holds nothing to work on.
std::string NoEntriesReason(std::string_view what);

}  // namespace qm::json
