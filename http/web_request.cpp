#include "http/web_request.h"

#include <algorithm>

#include "http/cookies.h"
#include "http/curl_setup.h"
#include "http/decode_response.h"
#include "http/get_bytes.h"
#include "http/headers.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::http {
namespace {

using text::Gbk;

// The failure texts callers and users know, numbered by the stage that failed.
enum class Failure {
    Platform,
    Url,
    Session,
    Connection,
    Request,
    Timeouts,
    Credentials,
    Cookies,
    Redirects,
    Headers,
    Send,
    NoAnswer,
    Read
};

Text FailureText(Failure failure)
{
    switch (failure) {
    case Failure::Platform:
        return Gbk("700 当前系统不支持WinHttp服务!");
    case Failure::Url:
        return Gbk("701 解析URL地址失败!");
    case Failure::Session:
        return Gbk("702 创建WinHttp会话失败!");
    case Failure::Connection:
        return Gbk("703 创建WinHttp连接失败!");
    case Failure::Request:
        return Gbk("704 创建WinHttp请求失败!");
    case Failure::Timeouts:
        return Gbk("705 设置超时时间失败!");
    case Failure::Credentials:
        return Gbk("707 设置代理凭证失败!");
    case Failure::Cookies:
        return Gbk("708 禁止自动设置Cookies失败!");
    case Failure::Redirects:
        return Gbk("709 重定向设置失败!");
    case Failure::Headers:
        return Gbk("710 设置协议头失败!");
    case Failure::Send:
        return Gbk("711 发送请求失败!");
    case Failure::NoAnswer:
        return Gbk("712 服务器未响应!");
    case Failure::Read:
        return Gbk("713 读取数据失败!");
    }
    return {};
}

const char* const Verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};

bool HasPrefixFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text::GbkToLowerAscii(text.substr(0, prefix.size())) == prefix;
}

struct Exchange {
    Bytes body;
    ResponseHeaders headers;  // of the latest response
    bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    return AppendWithinLimit(exchange->body, exchange->tooLarge, data, n) ? n : 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    const std::size_t n = size * count;
    AddResponseHeaderLine(static_cast<Exchange*>(user)->headers, std::string_view(data, n));
    return n;
}

// The wire form of a text that goes into a URL: UTF-8, non-ASCII percent-encoded.
std::string WireText(const Text& value)
{
    return text::GbkToUtf8(value);
}

// User name and password for one Basic authentication target; set only when both are given.
class BasicCredentials {
public:
    BasicCredentials(const Text& user, const Text& password)
        : given_(!user.empty() && !password.empty())
        , user_(WireText(user))
        , password_(WireText(password))
    {
    }

    void Apply(CURL* easy, CURLoption authOption, CURLoption userOption, CURLoption passwordOption) const
    {
        if (!given_) {
            return;
        }
        curl_easy_setopt(easy, authOption, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, userOption, user_.c_str());
        curl_easy_setopt(easy, passwordOption, password_.c_str());
    }

private:
    bool given_;
    std::string user_;
    std::string password_;
};

}  // namespace

CrackedUrl CrackUrl(const Text& url)
{
    CrackedUrl cracked;
    std::string_view rest = url;
    if (HasPrefixFolded(rest, "https://")) {
        cracked.secure = true;
        rest.remove_prefix(8);
    } else if (HasPrefixFolded(rest, "http://")) {
        rest.remove_prefix(7);
    } else {
        return cracked;
    }
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return cracked;
        }
    }
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = rest.substr(authorityEnd);
    // User name and password in the URL are not used.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        return cracked;
    }
    cracked.port = cracked.secure ? 443 : 80;
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return cracked;
        }
        cracked.port = std::stoi(std::string(port));
        if (cracked.port < 1 || cracked.port > 65535) {
            return cracked;
        }
    }
    cracked.host = Text(host);
    // Without a path the request goes to "/" and the query is not sent.
    tail = tail.substr(0, tail.find('#'));
    cracked.objectName = (!tail.empty() && tail.front() == '/') ? Text(tail) : Text("/");
    cracked.ok = true;
    return cracked;
}

Text WebRequest(const Text& Url)
{
    WebRequestOptions options;
    return WebRequest(Url, options);
}

Text WebRequest(const Text& Url, WebRequestOptions& options)
{
    CURL* easy = ThreadEasyHandle();
    if (easy == nullptr) {
        options.StatusText = FailureText(Failure::Platform);
        return {};
    }
    const CrackedUrl cracked = CrackUrl(Url);
    if (!cracked.ok) {
        options.StatusText = FailureText(Failure::Url);
        return {};
    }

    const std::chrono::milliseconds phaseTimeout =
        options.TimeoutSeconds > 0 ? std::chrono::milliseconds(options.TimeoutSeconds * 1000LL) : DefaultPhaseTimeout;
    const SlistHandle routes = ApplyCommonOptions(easy, phaseTimeout);

    const std::string wireUrl = std::string(cracked.secure ? "https://" : "http://") + WireText(cracked.host) + ":"
                                + std::to_string(cracked.port) + RequestUrl(cracked.objectName);
    curl_easy_setopt(easy, CURLOPT_URL, wireUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));

    // Without a proxy of its own the request follows the environment as every request
    // of the program does (http_proxy, https_proxy, all_proxy, no_proxy: libcurl reads
    // them when CURLOPT_PROXY is left unset). A proxy given here wins over them all,
    // no_proxy included.
    std::string proxy;
    if (!options.Proxy.empty()) {
        proxy = "http://" + WireText(options.Proxy);
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    }

    const int method = options.Method >= 0 && options.Method <= 7 ? options.Method : 0;
    const Bytes body = !options.PostBytes.empty() ? options.PostBytes : text::BytesFromText(options.PostText);
    if (method == 2) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != 0 || !body.empty()) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, Verbs[method]);
    }
    if (!body.empty() || method == 1) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    }

    // Credentials go out only when both halves are given, as Basic authentication.
    const BasicCredentials server(options.ServerUser, options.ServerPassword);
    server.Apply(easy, CURLOPT_HTTPAUTH, CURLOPT_USERNAME, CURLOPT_PASSWORD);
    const BasicCredentials proxyCredentials(options.ProxyUser, options.ProxyPassword);
    proxyCredentials.Apply(easy, CURLOPT_PROXYAUTH, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD);

    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.NoRedirect ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);

    const Text headerText = BuildRequestHeaders(options.ExtraHeaders, options.Method, options.SendCookies,
                                                options.AddDefaultHeaders, options.NormalizeHeaderCase);
    if (headerText.empty()) {
        options.StatusText = FailureText(Failure::Headers);
        return {};
    }
    // Exactly the header text goes out: the blank entries switch off libcurl's own
    // Accept, Expect and form Content-Type lines where the text does not replace them.
    SlistHandle headerList;
    auto addHeader = [&headerList](const std::string& line) { AppendToList(headerList, line); };
    bool hasContentType = false;
    bool hasAccept = false;
    for (const auto line : text::GbkSplit(headerText, "\r\n")) {
        // An empty line would end the header block early.
        if (line.empty()) {
            continue;
        }
        hasContentType = hasContentType || HasPrefixFolded(line, "content-type:");
        hasAccept = hasAccept || HasPrefixFolded(line, "accept:");
        addHeader(std::string(line));
    }
    if (!hasAccept) {
        addHeader("Accept:");
    }
    if (!hasContentType) {
        addHeader("Content-Type:");
    }
    addHeader("Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());

    Exchange exchange;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);

    const CURLcode code = curl_easy_perform(easy);
    long responseCode = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &responseCode);
    const bool answered = responseCode > 0 && !exchange.headers.lines.empty();

    if (code != CURLE_OK && !answered) {
        // No response: a connection that never stood (refused, no such host, a
        // certificate refused) failed to send; one that stood got no answer in time.
        long connected = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connected);
        double connectTime = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connectTime);
        const bool sendStage =
            code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT
            || code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SEND_ERROR
            || code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CIPHER
            || code == CURLE_SSL_ENGINE_NOTFOUND || code == CURLE_LOGIN_DENIED || code == CURLE_URL_MALFORMAT
            || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_PROXY
            || (code == CURLE_OPERATION_TIMEDOUT && connectTime <= 0.0);
        options.StatusText = FailureText(sendStage ? Failure::Send : Failure::NoAnswer);
        return {};
    }
    if (exchange.tooLarge) {
        // Refused rather than held: the bytes are dropped and nothing else is reported.
        options.StatusText = FailureText(Failure::Read);
        return {};
    }
    // A body cut short is handled like a whole body with the bytes read so far; its
    // read failure gives way to the status line below, as the headers could be read.

    options.ResponseHeaders = exchange.headers.lines;
    const std::size_t lineEnd = text::GbkFind(exchange.headers.lines, "\r\n", 9);
    options.StatusText = exchange.headers.lines.size() > 9 ? exchange.headers.lines.substr(9, lineEnd - 9) : Text();
    for (const auto line : text::GbkSplit(exchange.headers.lines, "\r\n")) {
        CollectCookieLine(line, options.ReturnedCookies);
        if (HasPrefixFolded(line, "location: ")) {
            options.RedirectLocation = Text(line.substr(10));
        }
    }
    FinishCookies(options.ReturnedCookies, options.SendCookies, options.MergeCookies);
    options.ResponseBytes = exchange.body;
    return DecodeResponseText(exchange.body);
}

}  // namespace qm::http
