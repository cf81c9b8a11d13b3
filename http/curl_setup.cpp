/*
 * Prepares what the program's libcurl transfers have in common. A request takes its thread's
 * handle from ThreadEasyHandle and passes it to ApplyCommonOptions, which attaches the
 * process-wide cache and sets protocols, certificates and time-outs. That order matters, because
 * taking the handle wipes its options. A request's own options go in last, so that they can
 * override the common ones.
 */
#include "http/curl_setup.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace qm::http {
namespace {

// One mutex for each kind of shared data, indexed by libcurl's own enumerator, so that a DNS
// lookup need not wait for a thread using the connection cache.
std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void*)
{
    shareLocks[static_cast<std::size_t>(data)].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void*)
{
    shareLocks[static_cast<std::size_t>(data)].unlock();
}

}  // namespace

void AppendToList(SlistHandle& list, const std::string& entry)
{
    curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
    // A null result leaves the old list valid. On success grown may be the same pointer list
    // already holds, so ownership is released first; reset alone would free the list just
    // extended.
    if (grown != nullptr) {
        (void)list.release();
        list.reset(grown);
    }
}

bool AppendWithinLimit(std::vector<std::uint8_t>& body, bool& tooLarge, const char* data, std::size_t size)
{
    if (body.size() + size > MaxBodyBytes) {
        tooLarge = true;
        body.clear();
        // clear alone keeps the capacity; this asks for the memory back.
        body.shrink_to_fit();
        return false;
    }
    body.insert(body.end(), data, data + size);
    return true;
}

void EnsureCurlGlobal()
{
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        return true;
    }();
    (void)initialised;
}

CURLSH* SharedCache()
{
    static CURLSH* share = [] {
        EnsureCurlGlobal();
        CURLSH* s = curl_share_init();
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, LockShare);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, UnlockShare);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return s;
    }();
    return share;
}

CURL* ThreadEasyHandle()
{
    EnsureCurlGlobal();
    thread_local EasyHandle handle(curl_easy_init());
    curl_easy_reset(handle.get());
    return handle.get();
}

SlistHandle ApplyCommonOptions(CURL* easy, std::chrono::milliseconds phaseTimeout)
{
    const TestRouting routing = CurrentTestRouting();
    curl_easy_setopt(easy, CURLOPT_SHARE, SharedCache());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    // Debian's libcurl has a built-in CA bundle file; parsing it costs ~27 ms per new
    // connection. The hashed directory loads only the roots a peer needs.
    curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    // libcurl copies these strings, so routing may go out of scope; a null replaces the built-in
    // bundle path.
    curl_easy_setopt(easy, CURLOPT_CAINFO, routing.caFile.empty() ? nullptr : routing.caFile.c_str());

    // Per phase, never for the whole transfer: a long download that keeps moving is fine.
    std::chrono::milliseconds timeout = phaseTimeout;
    if (routing.timeoutCap.count() > 0 && routing.timeoutCap < timeout) {
        timeout = routing.timeoutCap;
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, rounded up: 1500 ms gives 2. The floor of 1 matters because 0 would switch
    // the stall check off.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>((timeout.count() + 999) / 1000)));

    SlistHandle connectTo;
    for (const auto& entry : routing.connectTo) {
        AppendToList(connectTo, entry);
    }
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
    return connectTo;
}

}  // namespace qm::http
