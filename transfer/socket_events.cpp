/*
 * Drives libcurl's multi interface from one epoll set. While libcurl acts, it calls OnSocket to
 * change the watched descriptors and OnTimer to move the single deadline. Run sleeps on that set
 * no longer than the deadline and passes back what came, which may trigger both callbacks again.
 * An eventfd in the same set lets another thread end the sleep. The multi handle must still be
 * valid at destruction, which clears the callbacks.
 */
#include "transfer/socket_events.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace qm::transfer {

SocketEvents::SocketEvents(CURLM* multi)
    : multi_(multi)
    , epoll_(epoll_create1(EPOLL_CLOEXEC))
    , wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.Get();
    epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &event);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &SocketEvents::OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &SocketEvents::OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

// The multi handle may outlive this and still close connections.
SocketEvents::~SocketEvents()
{
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
}

void SocketEvents::Wake()
{
    const std::uint64_t one = 1;
    // A full counter already wakes the wait.
    [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof(one));
}

void SocketEvents::Run(int timeoutMs)
{
    int wait = timeoutMs;
    if (timer_) {
        // Rounded up: 0.4 ms left, cut to 0, would make Run return early and spin until the
        // deadline. An overdue timer clamps to 0.
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(*timer_ - Clock::now()).count();
        wait = static_cast<int>(std::clamp<long long>(due, 0, wait));
    }
    epoll_event events[64];
    const int ready = epoll_wait(epoll_.Get(), events, 64, wait);
    int running = 0;
    for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wake_.Get()) {
            // The set is level-triggered, so unless the counter is read back to zero every later
            // wait returns at once. Several wakes collapse into one read.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof(count));
            continue;
        }
        const std::uint32_t what = events[i].events;
        // epoll reports errors and hang-ups unasked, so OnSocket does not register them.
        const int bits = ((what & EPOLLIN) != 0 ? CURL_CSELECT_IN : 0) | ((what & EPOLLOUT) != 0 ? CURL_CSELECT_OUT : 0)
                         | ((what & (EPOLLERR | EPOLLHUP)) != 0 ? CURL_CSELECT_ERR : 0);
        curl_multi_socket_action(multi_, fd, bits, &running);
    }
    // Reached after socket events and after a failed wait too, so busy sockets cannot hold back
    // the timer.
    if (timer_ && *timer_ <= Clock::now()) {
        // Acting may set the next one.
        timer_.reset();
        curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
}

int SocketEvents::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*)
{
    const int epoll = static_cast<SocketEvents*>(self)->epoll_.Get();
    if (what == CURL_POLL_REMOVE) {
        // It may be closed already, which took it out of the set.
        epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
        return 0;
    }
    epoll_event event{};
    event.events = ((what & CURL_POLL_IN) != 0 ? std::uint32_t{EPOLLIN} : 0U)
                   | ((what & CURL_POLL_OUT) != 0 ? std::uint32_t{EPOLLOUT} : 0U);
    event.data.fd = socket;
    // A descriptor closed and made again under the same number left the set on its own.
    if (epoll_ctl(epoll, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT) {
        epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &event);
    }
    return 0;
}

// Only notes the deadline, as libcurl must not be re-entered from its own callback; Run does the
// acting. A timeout of 0 makes the next wait 0 ms.
int SocketEvents::OnTimer(CURLM*, long timeoutMs, void* self)
{
    auto& events = *static_cast<SocketEvents*>(self);
    if (timeoutMs < 0) {
        events.timer_.reset();
    } else {
        events.timer_ = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return 0;
}

}  // namespace qm::transfer
