#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/routing.h"

namespace qm::http {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistHandle = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends one entry; the list stays as it was when memory runs out.
void AppendToList(SlistHandle& list, const std::string& entry);

inline constexpr std::chrono::milliseconds DefaultPhaseTimeout{30000};

// Largest body we hold in memory; a larger one is refused instead of exhausting memory.
inline constexpr std::size_t MaxBodyBytes = std::size_t{256} * 1024 * 1024;

// Appends a chunk of a response body unless the body would pass MaxBodyBytes; then the
// bytes so far are dropped, tooLarge is set, and the caller's write callback returns 0
// so that libcurl aborts the transfer. Returns whether the chunk was taken.
bool AppendWithinLimit(std::vector<std::uint8_t>& body, bool& tooLarge, const char* data, std::size_t size);

// libcurl's global set-up, once per process.
void EnsureCurlGlobal();

// The process-wide cache of connections, DNS answers and TLS sessions.
CURLSH* SharedCache();

// This thread's long-lived handle, reset to defaults. Keeping it alive keeps the CA
// store it parsed; the shared cache keeps the connections.
CURL* ThreadEasyHandle();

// Everything the program's requests have in common: the shared cache, http/https only,
// system and test certificates, test routing, and per-phase time-outs (connect, and
// no byte for the whole time-out). The returned list must outlive the transfer.
// No proxy is set here: libcurl then takes the user's from http_proxy, https_proxy,
// all_proxy and no_proxy as each transfer starts, for every request of the program.
SlistHandle ApplyCommonOptions(CURL* easy, std::chrono::milliseconds phaseTimeout = DefaultPhaseTimeout);

}  // namespace qm::http
