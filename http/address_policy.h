#pragma once

#include <optional>
#include <string>

namespace qm::http {

// Where the program may fetch from: the game's own hosts and nothing else, whatever a
// catalogue or a redirect names. A host must be qq.com or gtimg.cn or end in ".qq.com" or
// ".gtimg.cn" (letter case ignored), named by its name, not an IP address, with no user
// name before it and on the scheme's own port (80 for http, 443 for https). A redirect
// never goes from https down to http.
//
// Returns why `url` is refused, or nothing when it may be fetched. `from` is the address
// that redirected to it, empty for an address asked for directly. Either may be the wire
// form (http::RequestUrl) or a GBK text; the address is read as libcurl reads it.
std::optional<std::string> AddressRefusal(const std::string& url, const std::string& from = {});

// The host of an address, read the same way; the address itself when it has none.
std::string HostName(const std::string& url);

}  // namespace qm::http
