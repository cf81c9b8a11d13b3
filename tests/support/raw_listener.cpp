/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which reads a
 * request, records it and then answers or stays silent. Request waits on the condition variable
 * that Serve signals, and the mutex guards the recorded requests. Threads wait in short steps and
 * recheck the stop flag, so the destructor can join them instead of interrupting them.
 */
#include "tests/support/raw_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>

namespace qm::test {

// The port is left at zero, so the kernel picks a free one at bind and getsockname reads it back.
// The thread starts last, once the socket is listening and the port is known.
RawListener::RawListener(std::string response)
    : response_(std::move(response))
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listenFd_, 16) != 0
        || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] {
        while (!stopping_) {
            pollfd p{listenFd_, POLLIN, 0};
            // The 50 ms limit bounds how long a quiet listener takes to notice the stop flag.
            if (poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::lock_guard lock(mutex_);
                clients_.emplace_back([this, client] { Serve(client); });
            }
        }
    });
}

RawListener::~RawListener()
{
    stopping_ = true;
    // Joined first: after this no thread adds to the client list, so the loop below can walk it
    // without the lock.
    acceptThread_.join();
    for (auto& client : clients_) {
        client.join();
    }
    close(listenFd_);
}

void RawListener::Serve(int client)
{
    std::string request;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (!stopping_) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = request.find("\r\n\r\n");
        if (end != std::string::npos && wanted == std::string::npos) {
            // The header's end fixes the total once. With the blank line at offset 100 and a
            // Content-Length of 5, the request is complete at 100 + 4 + 5 = 109 bytes; without
            // that field it ends at 104.
            wanted = end + 4;
            const std::size_t field = request.find("Content-Length: ");
            if (field != std::string::npos && field < end) {
                wanted += std::stoul(request.substr(field + 16));
            }
        }
        if (wanted != std::string::npos && request.size() >= wanted) {
            break;
        }
    }
    {
        // Recorded before the answer goes out, so a client that has its response can already find
        // its request here. Bytes cut short by a disconnect are recorded too.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    arrived_.notify_all();
    if (!response_.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        send(client, response_.data(), response_.size(), MSG_NOSIGNAL);
    } else {
        // Hold the connection open without a word until the test ends.
        while (!stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    close(client);
}

std::string RawListener::Request(std::size_t n)
{
    std::unique_lock lock(mutex_);
    // The predicate also covers a request that arrived before the call. After a timeout the result
    // is an empty string.
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return requests_.size() > n; });
    return requests_.size() > n ? requests_[n] : std::string();
}

}  // namespace qm::test
