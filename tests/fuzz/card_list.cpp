#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/hero_cards.h"
#include "json/json_document.h"

// Input: the card list as it might come. Unwrapping only ever cuts the text, and the
// rest goes to the JSON reader as the card step gives it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::text::Text list(reinterpret_cast<const char*>(data), size);
    const qm::text::Text unwrapped = qm::download::UnwrapCardList(list);
    if (unwrapped.size() > list.size() || list.find(unwrapped) == qm::text::Text::npos) {
        std::abort();
    }
    qm::json::JsonDocument cards;
    cards.Parse(unwrapped);
    const std::int32_t count = cards.GetType("yylb_34") == 5 ? cards.GetCount("yylb_34") : 0;
    for (std::int32_t i = 0; i < count && i < 64; ++i) {
        const std::string entry = "yylb_34[" + std::to_string(i) + "].";
        (void)cards.GetValue(entry + "yxid_a7");
        (void)cards.GetValue(entry + "pfspfm_94");
    }
    return 0;
}
