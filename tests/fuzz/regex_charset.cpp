#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/decode_response.h"
#include "regex/regex_object.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool IsCharsetCharacter(char c)
{
    return c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A text with a position must stand at that position of the subject.
void CheckPosition(const qm::text::Text& subject, const qm::text::Text& piece, int position)
{
    Check(position == -2 || position >= 0);
    if (position >= 0) {
        Check(subject.compare(static_cast<std::size_t>(position), piece.size(), piece) == 0);
    }
}

}  // namespace

// The meta charset search of the response decoding over fuzzed page heads, and the
// whole decoding of the same bytes as a body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::text::Text subject = qm::text::TextFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    qm::regex::RegexObject re;
    Check(re.Search("<meta.+?charset=[^\\w]?([-\\w]+)", subject));
    for (int n = 1; n <= re.GetMatchCount(); ++n) {
        int position = -1;
        const qm::text::Text match = re.GetMatchText(n, &position);
        CheckPosition(subject, match, position);
        const qm::text::Text charset = re.GetSubMatchText(n, 1, &position);
        CheckPosition(subject, charset, position);
        Check(!charset.empty());
        for (const char c : charset) {
            Check(IsCharsetCharacter(c));
        }
    }
    (void)re.ReplaceMatches("[$1|$&|$`|$'|$$|$2]");
    (void)qm::http::DecodeResponseText(qm::text::Bytes(data, data + size));
    return 0;
}
