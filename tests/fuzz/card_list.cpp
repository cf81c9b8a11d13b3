#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/list_text.h"
#include "reasons/reasons.h"

// Input: the card list as it might come. It is read as the card step reads it, and a
// list that did not read says where.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view list(reinterpret_cast<const char*>(data), size);
    const qm::json::ListText read = qm::json::ReadListText(list, {}, "createList");
    const bool notJson = read.failure.starts_with("第 ") && read.failure.ends_with(" 字节起不是 JSON 文本");
    if (!read.Ok() && read.failure != qm::reasons::Render(qm::reasons::Kind::EmptyAnswer) && !notJson) {
        std::abort();
    }
    const qm::json::JsonDocument& cards = read.document;
    const std::int32_t count = cards.GetType("yylb_34") == 5 ? cards.GetCount("yylb_34") : 0;
    for (std::int32_t i = 0; i < count && i < 64; ++i) {
        const std::string entry = "yylb_34[" + std::to_string(i) + "].";
        (void)cards.GetValue(entry + "yxid_a7");
        (void)cards.GetValue(entry + "pfspfm_94");
    }
    return 0;
}
