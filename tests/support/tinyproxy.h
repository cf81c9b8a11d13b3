#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "tests/support/temp_dir.h"

namespace qm::test {

// A real tinyproxy on a free loopback port, optionally asking for Basic credentials.
// With an outgoing address (another loopback address, such as 127.0.0.2) its own
// connections come from there, so a server can tell them from direct ones.
class Tinyproxy {
public:
    explicit Tinyproxy(const std::string& user = {}, const std::string& password = {},
                       const std::string& outgoingAddress = {});
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // From its log: the CONNECT requests (tunnels) and all requests it received so far.
    std::size_t Tunnels() const;
    std::size_t Requests() const;

private:
    std::size_t CountLogLines(const std::string& part) const;

    TempDir folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qm::test
