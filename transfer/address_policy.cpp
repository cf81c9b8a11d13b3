/*
 * Decides whether an address may be fetched, giving the reason for a refusal or nullopt to let it
 * through. The address is split by libcurl's own parser, then its scheme, user part, host and port
 * are checked, and last whether it steps down from https to http. An address that does not parse
 * is refused.
 */
#include "transfer/address_policy.h"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "http/get_bytes.h"
#include "text/gbk.h"

namespace qm::transfer {
namespace {

constexpr std::string_view AllowedDomains[] = {"qq.com", "gtimg.cn"};

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The parts libcurl itself would connect with, so that no reading of ours differs from its.
struct Parts {
    bool ok = false;
    std::string scheme;  // lower case
    std::string host;
    std::string port;  // explicit or the scheme's own
    std::string user;  // user name and password, if the address has any
};

// An absent part and a failed read both come back empty. The text is copied because libcurl's own
// buffer has to be freed with curl_free.
std::string Part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) {
        return {};
    }
    std::string copy(value);
    curl_free(value);
    return copy;
}

Parts Parse(const std::string& address)
{
    Parts parts;
    const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const std::string wire = http::RequestUrl(address);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, wire.c_str(), 0) != CURLUE_OK) {
        return parts;
    }
    parts.scheme = text::GbkToLowerAscii(Part(url.get(), CURLUPART_SCHEME));
    parts.host = Part(url.get(), CURLUPART_HOST);
    // With this flag libcurl fills in the scheme's port when the address names none, so https
    // without a port gives "443" and IsOwnPort needs no case for a missing one.
    parts.port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    parts.user = Part(url.get(), CURLUPART_USER) + Part(url.get(), CURLUPART_PASSWORD);
    parts.ok = !parts.scheme.empty() && !parts.host.empty();
    return parts;
}

bool IsIpLiteral(std::string_view host)
{
    // A bracket opens an IPv6 literal; a host of digits and dots alone is taken as IPv4.
    return host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string_view::npos;
}

bool IsAllowedHost(const std::string& host)
{
    if (IsIpLiteral(host)) {
        return false;
    }
    const std::string lower = text::GbkToLowerAscii(host);
    for (const std::string_view domain : AllowedDomains) {
        // A subdomain needs a dot right before the domain: "a.qq.com" has it at index 8 - 6 - 1 =
        // 1 and passes, "aqq.com" has 'a' at index 0 and fails. The size test keeps that index
        // from wrapping below zero.
        if (lower == domain
            || (lower.size() > domain.size() && lower.ends_with(domain) && lower[lower.size() - domain.size() - 1] == '.')) {
            return true;
        }
    }
    return false;
}

bool IsOwnPort(const Parts& parts)
{
    return (parts.scheme == "http" && parts.port == "80") || (parts.scheme == "https" && parts.port == "443");
}

}  // namespace

std::optional<std::string> AddressRefusal(const std::string& url, const std::string& from)
{
    const Parts parts = Parse(url);
    if (!parts.ok) {
        return "address not allowed: not a full web address";
    }
    if (parts.scheme != "http" && parts.scheme != "https") {
        return "address not allowed: " + parts.scheme + "://" + parts.host;
    }
    if (!parts.user.empty() || !IsAllowedHost(parts.host) || !IsOwnPort(parts)) {
        // The message carries a fixed mark in place of the user name and password.
        return "address not allowed: " + (parts.user.empty() ? std::string() : std::string("(user name)@"))
               + parts.host + ":" + parts.port;
    }
    if (!from.empty() && parts.scheme == "http" && Parse(from).scheme == "https") {
        return "redirect to http refused";
    }
    return std::nullopt;
}

}  // namespace qm::transfer
