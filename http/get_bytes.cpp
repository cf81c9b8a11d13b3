#include "http/get_bytes.h"

#include "http/curl_setup.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::http {
namespace {

// Sent with every GET of the program, as by the page requests.
constexpr const char* UserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";

struct BodySink {
    Bytes* body;
    bool tooLarge = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    return AppendWithinLimit(*sink->body, sink->tooLarge, data, n) ? n : 0;
}

}  // namespace

std::string RequestUrl(const Text& url)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    const std::string utf8 = text::GbkToUtf8(url);
    std::string out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool IsWebUrl(const Text& url)
{
    const Text lower = text::GbkToLowerAscii(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

FetchResult HttpGet(const Text& url)
{
    FetchResult result;
    // libcurl would guess a scheme for a bare host name; the program only speaks to
    // http and https addresses it was given in full.
    if (!IsWebUrl(url)) {
        result.error = "not an http or https URL";
        return result;
    }
    CURL* easy = ThreadEasyHandle();
    const SlistHandle routes = ApplyCommonOptions(easy);
    const std::string wireUrl = RequestUrl(url);
    BodySink sink{&result.body};
    curl_easy_setopt(easy, CURLOPT_URL, wireUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    result.complete = code == CURLE_OK;
    if (!result.complete) {
        result.error = sink.tooLarge ? "body larger than the size limit" : curl_easy_strerror(code);
    }
    return result;
}

Bytes HttpGetBytes(const Text& url)
{
    FetchResult result = HttpGet(url);
    if (!result.Good()) {
        return {};
    }
    return std::move(result.body);
}

}  // namespace qm::http
