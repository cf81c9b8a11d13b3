/*
 * Decides whether an address may be fetched by splitting it with libcurl's URL parser and testing
 * the pieces in turn. AddressRefusal checks that the address is complete, then its scheme, then
 * user name, host and port, and last the step down from https; the first test that fails supplies
 * the reason. HostName uses the same parse, so both agree on what the host is.
 */
#include "http/address_policy.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "http/get_bytes.h"
#include "text/gbk.h"

#include "reasons/reasons.h"

namespace qm::http {
namespace {

constexpr std::string_view AllowedDomains[] = {"qq.com", "gtimg.cn"};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The address as libcurl itself reads it, so that no reading of ours differs from its.
struct Pieces {
    bool ok = false;
    std::string scheme;  // lower case
    std::string host;
    std::string port;  // explicit or the scheme's own
    std::string user;  // user name and password, if the address has any
};

// Copies the piece out, since libcurl allocates the string and it must be released with curl_free.
// An absent piece comes back as empty text, just like one that cannot be read.
std::string Piece(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string copy(value);
    curl_free(value);
    return copy;
}

Pieces Parse(const std::string& address)
{
    Pieces pieces;
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const std::string wire = http::RequestUrl(address);
    // With no flags set libcurl does not guess a scheme, so "qq.com/a" fails here and ok stays
    // false.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, wire.c_str(), 0) != CURLUE_OK) {
        return pieces;
    }
    pieces.scheme = text::GbkToLowerAscii(Piece(url.get(), CURLUPART_SCHEME));
    pieces.host = Piece(url.get(), CURLUPART_HOST);
    pieces.port = Piece(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    pieces.user = Piece(url.get(), CURLUPART_USER) + Piece(url.get(), CURLUPART_PASSWORD);
    pieces.ok = !pieces.scheme.empty() && !pieces.host.empty();
    return pieces;
}

bool IsIpLiteral(std::string_view host)
{
    // A bracket opens an IPv6 literal; a host of only digits and dots is taken as IPv4. An empty
    // host also counts as a literal.
    return host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool IsAllowedHost(const std::string& host)
{
    if (IsIpLiteral(host)) {
        return false;
    }
    const std::string lower = text::GbkToLowerAscii(host);
    for (const std::string_view domain : AllowedDomains) {
        // The dot before the suffix matters: "pvp.qq.com" has one at index 10 - 6 - 1 = 3 and
        // passes, while "myqq.com" has "y" at index 1 and does not.
        const bool below =
            lower.size() > domain.size() && lower.ends_with(domain) && lower[lower.size() - domain.size() - 1] == '.';
        if (lower == domain || below) {
            return true;
        }
    }
    return false;
}

bool IsOwnPort(const Pieces& pieces)
{
    return (pieces.scheme == "http" && pieces.port == "80") || (pieces.scheme == "https" && pieces.port == "443");
}

}  // namespace

std::optional<std::string> AddressRefusal(const std::string& url, const std::string& from)
{
    const Pieces pieces = Parse(url);
    if (!pieces.ok) {
        return reasons::Render(reasons::Kind::NotFullAddress);
    }
    if (pieces.scheme != "http" && pieces.scheme != "https") {
        return reasons::Render(reasons::Kind::AddressNotAllowed, {.address = pieces.scheme + "://" + pieces.host});
    }
    if (!pieces.user.empty() || !IsAllowedHost(pieces.host) || !IsOwnPort(pieces)) {
        // A user name decides the reason even when the host or port is wrong as well. The text
        // names only host and port, so the user name and password are not repeated in it.
        const reasons::Kind kind =
            pieces.user.empty() ? reasons::Kind::AddressNotAllowed : reasons::Kind::AddressWithUserName;
        return reasons::Render(kind, {.address = pieces.host + ":" + pieces.port});
    }
    // The source address is parsed only when the target is http, as an https target cannot be a
    // step down.
    if (!from.empty() && pieces.scheme == "http" && Parse(from).scheme == "https") {
        return reasons::Render(reasons::Kind::RedirectToHttp);
    }
    return std::nullopt;
}

std::string HostName(const std::string& url)
{
    const Pieces pieces = Parse(url);
    return pieces.ok ? pieces.host : url;
}

}  // namespace qm::http
