#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace qm::test {

// A real tinyproxy on a free loopback port, optionally asking for Basic credentials.
class Tinyproxy {
public:
    explicit Tinyproxy(const std::string& user = {}, const std::string& password = {});
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy&) = delete;
    Tinyproxy& operator=(const Tinyproxy&) = delete;

    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    TempDir folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qm::test
