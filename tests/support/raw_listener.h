#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

// A plain TCP listener on 127.0.0.1 that records every request's bytes exactly as sent
// (header order and case included) and answers with a fixed response, or never answers.
class RawListener {
public:
    // An empty response means: read the request and never answer.
    explicit RawListener(std::string response);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int Port() const { return port_; }
    // The bytes of the n-th request (from 0), waiting up to five seconds for it.
    std::string Request(std::size_t n = 0);

private:
    void Serve(int client);

    std::string response_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::vector<std::thread> clients_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> requests_;
};

}  // namespace qm::test
