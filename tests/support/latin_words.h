#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// The Latin words of a reason that a person would have to read as English: every run of
// Latin letters (with the digits, "/" and "." inside it) except the common acronyms and the
// program's name, once the details it names (addresses, hosts, paths) are taken out.
// Empty for a reason that is all Chinese.
inline std::vector<std::string> StrayLatinWords(std::string text, std::vector<std::string> details = {})
{
    // The longest first: a host is part of an address.
    std::sort(details.begin(), details.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    static const std::vector<std::string_view> allowed = {"HTTP", "HTTPS", "HTTP/2", "TLS",       "SSL",
                                                          "DNS",  "JSON",  "URL",    "MP3",       "PNG",
                                                          "JPEG", "MB",    "KB",     "Quillmere", "quillmere"};
    for (const std::string& detail : details) {
        for (std::size_t at; !detail.empty() && (at = text.find(detail)) != std::string::npos;) {
            text.replace(at, detail.size(), " ");
        }
    }
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto inWord = [&](char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '/'; };
    std::vector<std::string> stray;
    for (std::size_t at = 0; at < text.size();) {
        if (!isLetter(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && inWord(text[end])) {
            ++end;
        }
        const std::string word = text.substr(at, end - at);
        bool ok = false;
        for (const std::string_view a : allowed) {
            ok = ok || word == a;
        }
        if (!ok) {
            stray.push_back(word);
        }
        at = end;
    }
    return stray;
}

}  // namespace qm::test
