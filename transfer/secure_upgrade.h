#pragma once

#include <curl/curl.h>

#include <optional>
#include <set>
#include <string>

namespace qm::transfer {

// Hosts that serve the same files over https as over plain http: their http addresses are
// fetched over https, so that nobody on the path can change what lands in the tree. When
// an https connection to such a host cannot be made at all, the host falls back to plain
// http for the rest of the run. Addresses, stamps and conditions keep the address as
// given; only the wire changes. The engine's worker and its steps share it under the
// engine's lock.
class SecureUpgrade {
public:
    // `host` as in an address: "game.gtimg.cn".
    void Prefer(const std::string& host);

    // The https form of a plain-http address on a preferred host that has not fallen back
    // (wire form, as http::RequestUrl gives it).
    std::optional<std::string> Upgraded(const std::string& wireUrl) const;

    // An upgraded request ended with `code` before any answer: whether that means https
    // cannot be had from its host (then the host falls back, and the request should go
    // again over plain http).
    bool FallBackAfter(const std::string& httpsUrl, CURLcode code);

    // Hosts that fell back during the run.
    const std::set<std::string>& FellBack() const { return fellBack_; }

private:
    std::set<std::string> preferred_;
    std::set<std::string> fellBack_;
};

}  // namespace qm::transfer
