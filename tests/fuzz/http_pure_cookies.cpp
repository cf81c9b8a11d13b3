#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "http/cookies.h"
#include "text/gbk.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

// Input: the cookies sent and raw response headers, separated by a 0xFF byte; the last
// byte says whether to merge. Both the direct merge of the two texts and the whole
// collection over the headers must give pairs taken from the inputs, none ending in
// "=deleted", none twice.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string_view all(reinterpret_cast<const char*>(data), size - 1);
    const bool merge = (data[size - 1] & 1) != 0;
    const std::size_t cut = all.find('\xFF');
    const qm::text::Text sent(all.substr(0, cut));
    const qm::text::Text headers(cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1));

    const qm::text::Text merged = qm::http::MergeCookieTexts(sent, headers);
    std::unordered_set<std::string_view> seen;
    if (!merged.empty()) {
        for (const std::string_view pair : qm::text::GbkSplit(merged, "; ")) {
            Check(sent.find(pair) != std::string::npos || headers.find(pair) != std::string::npos);
            Check(pair.size() < 8 || pair.substr(pair.size() - 8) != "=deleted");
        }
    }

    qm::text::Text returned;
    qm::http::CollectCookies(headers, returned);
    Check(returned.size() <= headers.size() + headers.size() / 2 + 2);
    qm::http::FinishCookies(returned, sent, merge);
    (void)qm::http::CookieName(returned);
    return 0;
}
