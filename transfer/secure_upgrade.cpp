#include "transfer/secure_upgrade.h"

#include <string_view>

#include "text/gbk.h"

namespace qm::transfer {
namespace {

struct Split {
    std::string scheme;  // lower case, without "://"
    std::string host;    // lower case, without a port
    std::string port;    // as written; empty when none
    std::string rest;    // from the first "/", "?" or "#" on
};

std::optional<Split> SplitUrl(const std::string& url)
{
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t end = url.find_first_of("/?#", colon + 3);
    const std::string authority = url.substr(colon + 3, end == std::string::npos ? std::string::npos : end - colon - 3);
    // A user name or an IPv6 literal is never one of ours.
    if (authority.find_first_of("@[") != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t portAt = authority.find(':');
    Split split;
    split.scheme = text::GbkToLowerAscii(url.substr(0, colon));
    split.host = text::GbkToLowerAscii(authority.substr(0, portAt));
    split.port = portAt == std::string::npos ? std::string() : authority.substr(portAt + 1);
    split.rest = end == std::string::npos ? std::string() : url.substr(end);
    return split;
}

// Failures that say no TLS connection could be set up at all, as opposed to one that was
// set up and then failed (a refused certificate stays a failure: falling back would hand
// the choice to whoever is on the path).
bool CannotConnect(CURLcode code)
{
    return code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR;
}

}  // namespace

void SecureUpgrade::Prefer(const std::string& host)
{
    preferred_.insert(text::GbkToLowerAscii(host));
}

std::optional<std::string> SecureUpgrade::Upgraded(const std::string& wireUrl) const
{
    const std::optional<Split> split = SplitUrl(wireUrl);
    if (!split || split->scheme != "http" || (!split->port.empty() && split->port != "80")
        || preferred_.count(split->host) == 0 || fellBack_.count(split->host) != 0) {
        return std::nullopt;
    }
    return "https://" + split->host + split->rest;
}

bool SecureUpgrade::FallBackAfter(const std::string& httpsUrl, CURLcode code)
{
    const std::optional<Split> split = SplitUrl(httpsUrl);
    if (!split || !CannotConnect(code) || preferred_.count(split->host) == 0) {
        return false;
    }
    fellBack_.insert(split->host);
    return true;
}

}  // namespace qm::transfer
