#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/gbk.h"
#include "text/safename.h"

// Input: a name as downloaded data might give it. Made safe, it is one path component
// however it is joined, holds no control character and is never "." or "..".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::text::Text name(reinterpret_cast<const char*>(data), size);
    const qm::text::Text safe = qm::text::SafeName(name);
    if (qm::text::GbkSplit("x\\" + safe + "\\y", "\\").size() != 3 || qm::text::GbkContains(safe, "/")) {
        std::abort();
    }
    for (const char c : safe) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            std::abort();
        }
    }
    if (safe == "." || safe == ".." || qm::text::EndsInLoneLeadByte(safe)) {
        std::abort();
    }
    if (qm::text::SafeNameOr(name, "105").empty()) {
        std::abort();
    }
    return 0;
}
