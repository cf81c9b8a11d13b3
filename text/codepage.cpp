/*
 * Converts text between code pages through little-endian UTF-16 with iconv. ToWide and WideToBytes
 * are the two halves, and the other conversions chain them. Each half cuts its input at the first
 * zero, borrows a converter cached for the thread and lets ConvertAll run it, with a callback that
 * replaces what cannot be converted. An unknown code page or a converter that cannot be opened
 * gives an empty result, so callers cannot tell it from empty input. IsUtf8 checks the bytes by
 * hand, without iconv.
 */
#include "text/codepage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace qm::text {
namespace {

constexpr std::uint16_t ReplacementCharacter = 0xFFFD;

// Gives a string literal, which Converter can keep by pointer, or null for a code page not listed.
const char* IconvName(int codePage)
{
    switch (codePage) {
    case 0:  // the system ANSI code page
    case CodePageGbk:
        return "CP936";
    case CodePageUtf8:
        return "UTF-8";
    case 1200:
        return "UTF-16LE";
    case 1252:
        return "CP1252";
    case 20127:
        return "ASCII";
    case 28591:
        return "ISO-8859-1";
    case 54936:
        return "GB18030";
    default:
        return nullptr;
    }
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// iconv_open loads a converter module: keep one per direction and thread.
iconv_t Converter(const char* from, const char* to)
{
    // The names are kept and compared as pointers, not by content, so they must outlive the
    // thread's cache. String literals do; a temporary buffer would not.
    struct Entry {
        const char* from;
        const char* to;
        IconvHandle handle;
    };
    thread_local std::vector<Entry> cache;
    for (auto& entry : cache) {
        if (entry.from == from && entry.to == to) {
            // Puts the converter back in its initial state, so that nothing left by an earlier
            // conversion affects this one.
            iconv(static_cast<iconv_t>(entry.handle.get()), nullptr, nullptr, nullptr, nullptr);
            return static_cast<iconv_t>(entry.handle.get());
        }
    }
    iconv_t cd = iconv_open(to, from);
    // A failed open is not cached: callers compare the result with -1, and the next call tries
    // again.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return cd;
    }
    // The cache owns the descriptor and closes it when the thread ends; callers must not close it.
    cache.push_back({from, to, IconvHandle(cd)});
    return cd;
}

// Length of the longest prefix of a malformed UTF-8 sequence that could still have
// begun a valid one (the "maximal subpart"); it becomes a single U+FFFD.
std::size_t Utf8MaximalSubpart(const unsigned char* p, std::size_t n)
{
    const unsigned char lead = p[0];
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // The range of the second byte depends on the lead: E0 and F0 raise the lower bound to shut
    // out overlong forms, ED lowers the upper one to shut out surrogates, and F4 lowers it to stay
    // within U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    // The lead always counts, so the result is at least 1 and the caller moves on. E4 B8 41 gives
    // 2, leaving the "A" to be read by itself; E0 80 gives 1, as 80 is below A0.
    std::size_t taken = 1;
    for (std::size_t i = 0; i < need && taken < n; ++i) {
        const unsigned char c = p[taken];
        const bool ok = i == 0 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) {
            break;
        }
        ++taken;
    }
    return taken;
}

void AppendUnit(Bytes& out, std::uint16_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Runs iconv over the whole input; on a sequence it cannot convert, onError decides how
// many input bytes to skip and what to append instead.
template <typename OnError>
bool ConvertAll(iconv_t cd, const std::uint8_t* data, std::size_t size, Bytes& out, OnError onError)
{
    std::array<char, 16384> buffer{};
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    std::size_t inLeft = size;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Whatever was converted before an error or a full buffer is kept, before errno is looked
        // at.
        out.insert(out.end(), buffer.data(), outPtr);
        if (rc != static_cast<std::size_t>(-1)) {
            continue;
        }
        // Only the buffer was full; iconv has moved the input pointer on, and the next round
        // continues from there.
        if (errno == E2BIG) {
            continue;
        }
        // EILSEQ is a bad sequence and EINVAL one cut off by the end of the input; both are
        // replaced. Other errors end the conversion.
        if (errno != EILSEQ && errno != EINVAL) {
            return false;
        }
        // The skip must be at least 1 and at most inLeft: zero would loop forever, and more would
        // wrap the unsigned count.
        const std::size_t skip = onError(reinterpret_cast<const std::uint8_t*>(in), inLeft, out);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

Bytes ToWideImpl(const std::uint8_t* data, std::size_t size, int codePage)
{
    // An empty vector may hand over a null pointer, which memchr must not get.
    if (size == 0) {
        return {};
    }
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    if (zero != nullptr) {
        size = static_cast<std::size_t>(zero - data);
    }
    const char* name = IconvName(codePage);
    if (size == 0 || name == nullptr) {
        return {};
    }
    iconv_t cd = Converter(name, "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    Bytes out;
    // No input byte yields more than one UTF-16 unit; the two extra bytes are for the terminator.
    out.reserve(size * 2 + 2);
    const bool utf8 = codePage == CodePageUtf8;
    // Outside UTF-8 a bad sequence costs one byte, so the byte after it is tried again as the
    // start of a character.
    const bool ok = ConvertAll(cd, data, size, out, [utf8](const std::uint8_t* p, std::size_t n, Bytes& o) {
        AppendUnit(o, ReplacementCharacter);
        return utf8 ? Utf8MaximalSubpart(p, n) : std::size_t{1};
    });
    if (!ok) {
        return {};
    }
    // Text of n units therefore takes 2n + 2 bytes, which DecodeUnicodeEscapes counts on.
    AppendUnit(out, 0);
    return out;
}

}  // namespace

Bytes ToWide(const Bytes& bytes, int codePage)
{
    return ToWideImpl(bytes.data(), bytes.size(), codePage);
}

Bytes ToWide(std::string_view bytes, int codePage)
{
    return ToWideImpl(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), codePage);
}

Bytes WideToBytes(const Bytes& utf16, int codePage)
{
    std::size_t units = utf16.size() / 2;
    // The end is sought by whole units, because a single zero byte is normal: "A" is 41 00.
    for (std::size_t i = 0; i < units; ++i) {
        if (utf16[2 * i] == 0 && utf16[2 * i + 1] == 0) {
            units = i;
            break;
        }
    }
    const char* name = IconvName(codePage);
    if (units == 0 || name == nullptr) {
        return {};
    }
    iconv_t cd = Converter("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return {};
    }
    Bytes out;
    out.reserve(units * 2);
    const bool toUtf8 = codePage == CodePageUtf8;
    const bool ok =
        ConvertAll(cd, utf16.data(), units * 2, out, [toUtf8](const std::uint8_t* p, std::size_t n, Bytes& o) {
            if (toUtf8) {
                // Only a lone surrogate can fail on the way to UTF-8.
                o.insert(o.end(), {0xEF, 0xBF, 0xBD});
            } else {
                o.push_back('?');
            }
            // A whole surrogate pair is one character and becomes one "?".
            if (n >= 4) {
                // U+1F600 arrives as 3D D8 00 DE, which reads as D83D and DE00; skipping only two
                // bytes would leave DE00 to fail again and add a second "?".
                const unsigned first = p[0] | (p[1] << 8);
                const unsigned second = p[2] | (p[3] << 8);
                if (first >= 0xD800 && first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) {
                    return std::size_t{4};
                }
            }
            return n >= 2 ? std::size_t{2} : n;
        });
    if (!ok) {
        return {};
    }
    return out;
}

// With useCodePage false the codePage argument is ignored and the text comes out in GBK.
Text WideToText(const Bytes& utf16, int codePage, bool useCodePage)
{
    return TextFromBytes(WideToBytes(utf16, useCodePage ? codePage : CodePageAnsi));
}

Text WideToAnsi(const Bytes& utf16)
{
    return WideToText(utf16, CodePageGbk, true);
}

Text Utf8ToAnsi(const Bytes& utf8)
{
    return WideToAnsi(ToWide(utf8, CodePageUtf8));
}

Text Utf8ToAnsi(std::string_view utf8)
{
    return WideToAnsi(ToWide(utf8, CodePageUtf8));
}

std::string GbkToUtf8(std::string_view gbk)
{
    const Bytes utf8 = WideToBytes(ToWide(gbk, CodePageGbk), CodePageUtf8);
    return std::string(utf8.begin(), utf8.end());
}

Text Gbk(std::string_view utf8Literal)
{
    return Utf8ToAnsi(utf8Literal);
}

// Uses the same second-byte ranges as Utf8MaximalSubpart, so the two must change together. Empty
// input and zero bytes pass.
bool IsUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A sequence cut off by the end is refused here, before the loop below could read past the
        // view.
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The GBK bytes D6 D0 fail the check, as D0 is no continuation byte, and are converted. GBK bytes
// that also happen to form valid UTF-8 are kept unchanged.
std::string AsUtf8(std::string_view bytes)
{
    return IsUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
}

}  // namespace qm::text
