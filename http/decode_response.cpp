#include "http/decode_response.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>

#include "regex/regex_object.h"
#include "text/codepage.h"

namespace qm::http {
namespace {

using text::Bytes;
using text::Text;

const Text CharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr std::size_t CharsetLookAhead = 1024;

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

void AppendReplacementCharacter(Bytes& utf16)
{
    utf16.push_back(0xFD);
    utf16.push_back(0xFF);
}

// The body in the named character set to little-endian UTF-16 with a terminating zero
// unit. A byte sequence the set does not allow becomes U+FFFD, byte by byte, as a
// browser shows it. Empty when iconv does not know the name.
Bytes DecodeToUtf16(const Bytes& body, const Text& charset)
{
    const iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    const IconvHandle owner(cd);
    Bytes out;
    out.reserve(body.size() * 2 + 2);
    std::array<char, 16384> buffer{};
    char* in = const_cast<char*>(reinterpret_cast<const char*>(body.data()));
    std::size_t inLeft = body.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.insert(out.end(), buffer.data(), outPtr);
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) {
            continue;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            return {};
        }
        AppendReplacementCharacter(out);
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush what a stateful set keeps back.
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.insert(out.end(), buffer.data(), outPtr);

    // A byte-order mark says how the bytes are stored; it is not part of the page.
    if (out.size() >= 2 && out[0] == 0xFF && out[1] == 0xFE) {
        out.erase(out.begin(), out.begin() + 2);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace

Text DecodeResponseText(const Bytes& body)
{
    Text plain = text::TextFromBytes(body);

    regex::RegexObject regex;
    if (!regex.Search(CharsetPattern, plain.substr(0, CharsetLookAhead))) {
        return plain;
    }
    const Text charset = regex.GetSubMatchText(1, 1);
    // Pages already in the program's own code page are taken as they came.
    if (charset.empty() || charset == "gbk" || charset == "gb2312") {
        return plain;
    }
    const Bytes utf16 = DecodeToUtf16(body, charset);
    if (utf16.empty()) {
        return plain;
    }
    return text::WideToAnsi(utf16);
}

}  // namespace qm::http
