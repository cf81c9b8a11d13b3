/*
 * Builds the header text of a request and picks fields out of a response. On the way out,
 * BuildRequestHeaders adds defaults to the caller's lines, normalises the names, removes a
 * keep-alive line and appends cookies last. On the way back, AddResponseHeaderLine gathers lines
 * into a ResponseHeaders, which StatusLine and ResponseField then read. The text is GBK, where the
 * second byte of a character can equal an ASCII letter, so the request side searches with the
 * text::Gbk helpers.
 */
#include "http/headers.h"

#include <string_view>

#include "text/gbk.h"

namespace qm::http {
namespace {

using text::Text;

constexpr int MethodPost = 1;

struct DefaultHeader {
    std::string_view key;
    std::string_view line;
    bool postOnly;
};

// The lines an Internet Explorer 9 request carried. The keys are searched anywhere in
// the text with case ignored; the Content-Type key has no space after its colon.
constexpr DefaultHeader DefaultHeaders[] = {
    {"User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n", false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    // The body is never decompressed, so ask for it uncompressed.
    {"Accept-Encoding: ", "Accept-Encoding: identity\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
};

// Only ASCII a to z is raised; GBK lead bytes lie outside that range and pass through, and an
// empty word adds nothing.
void CapitaliseInto(Text& out, std::string_view word)
{
    out.append(word);
    const std::size_t first = out.size() - word.size();
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') {
        out[first] = static_cast<char>(word[0] - 'a' + 'A');
    }
}

}  // namespace

Text BuildRequestHeaders(const Text& extraHeaders, int method, const Text& sendCookies, bool addDefaultHeaders,
                         bool normalizeHeaderCase)
{
    const Text extra = text::TextFromBytes(extraHeaders);
    const Text cookies = text::TextFromBytes(sendCookies);

    Text headers;
    if (!extra.empty()) {
        // The added line end keeps the caller's last line apart from the first default. If the
        // caller already ended with one, the blank line this makes is dropped when names are
        // normalised.
        headers = extra + "\r\n";
    }
    if (addDefaultHeaders) {
        for (const DefaultHeader& row : DefaultHeaders) {
            if (row.postOnly && method != MethodPost) {
                continue;
            }
            if (!text::GbkContains(headers, row.key, true)) {
                headers.append(row.line);
            }
        }
    }
    if (normalizeHeaderCase) {
        // This comes before the keep-alive test, which is case-sensitive: "connection: keep-alive"
        // is recognised there only once its name has been capitalised.
        headers = NormalizeHeaderNames(headers);
    }
    // Each request is a connection of its own, so a keep-alive request is left out. A
    // line at the very end has no "\r\n" after it and stays.
    if (text::GbkContains(headers, "Connection") && HeaderValue(headers, "Connection") == "keep-alive") {
        headers = text::GbkReplaceAll(headers, "Connection: keep-alive\r\n", "");
    }
    if (!cookies.empty() && !text::GbkContains(headers, "Cookie:", true)) {
        // sendCookies may hold bare pairs such as a=1 or a finished Cookie line; a finished one
        // must not get a second name.
        if (text::GbkContains(cookies, "Cookie:", true)) {
            headers += "\r\n" + cookies + "\r\n";
        } else {
            headers += "\r\nCookie: " + cookies + "\r\n";
        }
    }
    return headers;
}

Text NormalizeHeaderNames(const Text& headers)
{
    Text out;
    out.reserve(headers.size());
    for (const std::string_view line : text::GbkSplit(headers, "\r\n")) {
        const std::size_t colon = text::GbkFind(line, ":");
        if (colon == text::NotFound) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        bool firstPart = true;
        for (const std::string_view part : text::GbkSplit(name, "-")) {
            if (!firstPart) {
                out.push_back('-');
            }
            CapitaliseInto(out, part);
            firstPart = false;
        }
        // From the colon on the line is copied unchanged, so "x-test: a-b" becomes "X-Test: a-b".
        out.append(line.substr(colon));
        out.append("\r\n");
    }
    // When no line was kept, out is empty and there is no line end to cut.
    if (out.size() >= 2) {
        out.resize(out.size() - 2);
    }
    return out;
}

Text HeaderValue(const Text& headers, const Text& name)
{
    const Text marker = name + ": ";
    for (const std::string_view line : text::GbkSplit(headers, "\r\n")) {
        if (line.substr(0, name.size()) != name || text::GbkFind(line, name) != 0) {
            continue;
        }
        // The last marker; each search starts on the character after the previous hit.
        std::size_t last = text::NotFound;
        // For name A, the line "A: 1 A: 2" hits at 0 and then at 5, so the value is 2. Stepping by
        // a whole character keeps the next search from starting on a trail byte.
        std::size_t from = 0;
        while (from < line.size()) {
            const std::size_t rel = text::GbkFind(line.substr(from), marker);
            if (rel == text::NotFound) {
                break;
            }
            last = from + rel;
            from = last + text::GbkCharLength(line, last);
        }
        return last == text::NotFound ? Text() : Text(line.substr(last + marker.size()));
    }
    return {};
}

void AddResponseHeaderLine(ResponseHeaders& headers, std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // The reset precedes the append, so the status line becomes the first stored line, which is
    // where StatusLine looks.
    if (line.substr(0, 5) == "HTTP/") {
        headers = {};
    }
    if (line.empty()) {
        return;
    }
    headers.lines.append(line);
    headers.lines.append("\r\n");
}

Text StatusLine(const ResponseHeaders& headers)
{
    const std::string_view first = std::string_view(headers.lines).substr(0, headers.lines.find("\r\n"));
    return first.substr(0, 5) == "HTTP/" ? Text(first) : Text();
}

Text ResponseField(const ResponseHeaders& headers, std::string_view name)
{
    const Text wanted = text::GbkToLowerAscii(name);
    Text found;
    for (const std::string_view line : text::GbkSplit(headers.lines, "\r\n")) {
        // A colon is never a GBK trail byte, so a byte search finds the name's end.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || text::GbkToLowerAscii(line.substr(0, colon)) != wanted) {
            continue;
        }
        // "ETag:x" and "ETag: x" give the same value; white space after the value is kept.
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        // No early exit: a later field of the same name overwrites this one, even with an empty
        // value.
        found = Text(value);
    }
    return found;
}

}  // namespace qm::http
