#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "http/routing.h"
#include "tests/support/temp_dir.h"

namespace qm::test {

// A real nginx serving a folder on free loopback ports, over plain HTTP and over HTTPS
// with HTTP/2 offered, presenting the test certificate of the program's hosts. Like any
// nginx it ends a kept-alive connection after `keepaliveRequests` requests: over HTTP/2
// with a GOAWAY while other streams are still on their way.
class NginxServer {
public:
    // With `silentPort`, requests below /silent/ are passed to that loopback port, whose
    // answer never comes: the host goes silent on them.
    NginxServer(const std::string& root, int keepaliveRequests, int silentPort = 0);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Sends pvp.qq.com and game.gtimg.cn, ports 80 and 443, here.
    http::TestRouting Routing() const;

    // One line of its log for each request answered so far.
    struct Served {
        long connection = 0;  // nginx's serial number of the connection
        int status = 0;
        std::string protocol;
        std::string method;
        std::string path;
    };
    std::vector<Served> Log() const;

private:
    TempDir folder_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qm::test
