#pragma once

#include <curl/curl.h>

#include <optional>

#include "platform/beneath.h"
#include "transfer/request.h"

namespace qm::transfer {

// The worker's wait, over libcurl's socket interface: libcurl says which sockets to watch
// and when its next timer is due, and each wake-up lets it act on the sockets that have
// something to read or write, or on the transfers whose time came. curl_multi_perform
// visits every transfer on every call, each with a poll of its own: with hundreds of
// requests in flight on a few connections, that was most of what a run cost the CPU.
// The worker thread alone uses it, but for Wake.
class SocketEvents {
public:
    explicit SocketEvents(CURLM* multi);
    ~SocketEvents();
    SocketEvents(const SocketEvents&) = delete;
    SocketEvents& operator=(const SocketEvents&) = delete;

    // From any thread: the wait under way, or the next one, returns at once.
    void Wake();
    // Waits at most `timeoutMs` (less when libcurl's timer is due sooner) for a socket or
    // a wake-up, then hands libcurl what came.
    void Run(int timeoutMs);

private:
    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int OnTimer(CURLM* multi, long timeoutMs, void* self);

    CURLM* multi_;
    platform::UniqueFd epoll_;
    platform::UniqueFd wake_;
    std::optional<Clock::time_point> timer_;
};

}  // namespace qm::transfer
