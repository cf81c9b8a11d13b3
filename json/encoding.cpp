#include "json/encoding.h"

#include <algorithm>

#include "text/codepage.h"

namespace qm::json {
namespace {

std::string_view UpToZero(std::string_view s)
{
    return s.substr(0, s.find('\0'));
}

bool IsAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string FromGbk(std::string_view gbk)
{
    gbk = UpToZero(gbk);
    // Most paths and numbers are plain ASCII, which reads the same in both code pages.
    if (IsAscii(gbk)) {
        return std::string(gbk);
    }
    return text::GbkToUtf8(gbk);
}

text::Text ToGbk(std::string_view utf8)
{
    utf8 = UpToZero(utf8);
    if (IsAscii(utf8)) {
        return text::Text(utf8);
    }
    return text::Utf8ToAnsi(utf8);
}

std::string StoreBackslashes(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\') {
            out += StoredBackslash;
        } else {
            out += c;
        }
    }
    return out;
}

void RestoreBackslashes(std::string& utf8)
{
    // UTF-8 sequences cannot begin inside another character, so a plain search is exact.
    std::size_t pos = utf8.find(StoredBackslash);
    if (pos == std::string::npos) {
        return;
    }
    std::size_t out = pos;
    while (pos < utf8.size()) {
        if (utf8.compare(pos, StoredBackslash.size(), StoredBackslash) == 0) {
            utf8[out++] = '\\';
            pos += StoredBackslash.size();
        } else {
            utf8[out++] = utf8[pos++];
        }
    }
    utf8.resize(out);
}

}  // namespace qm::json
