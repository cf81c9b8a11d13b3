#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "regex/regex_object.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

// Input: one flag byte (case, multi-line, global), then a pattern and a subject
// separated by a 0xFF byte. Every read stays inside the subject; a rejected pattern or
// one that runs into the matcher's limits leaves no matches.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = rest.find('\xFF');
    if (cut == std::string_view::npos) {
        return 0;
    }
    const qm::text::Text pattern(rest.substr(0, cut));
    const qm::text::Text subject = qm::text::TextFromBytes(rest.substr(cut + 1));

    qm::regex::RegexObject re;
    const bool found = re.Search(pattern, subject, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0);
    Check(found || re.GetMatchCount() == 0);
    const int groups = re.GetSubMatchCount();
    for (int n = 1; n <= re.GetMatchCount(); ++n) {
        int position = -1;
        const qm::text::Text match = re.GetMatchText(n, &position);
        Check(position == -2 || subject.compare(static_cast<std::size_t>(position), match.size(), match) == 0);
        for (int m = 1; m <= groups; ++m) {
            const qm::text::Text group = re.GetSubMatchText(n, m, &position);
            Check(position == -2 || subject.compare(static_cast<std::size_t>(position), group.size(), group) == 0);
        }
    }
    const qm::regex::RegexObject copy(re);
    (void)copy.ReplaceMatches("$1$&$`$'$$$12$0$");
    return 0;
}
