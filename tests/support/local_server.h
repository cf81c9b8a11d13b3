#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "http/routing.h"
#include "tests/support/pki.h"

namespace qm::test {

// One real HTTP and one real HTTPS server on 127.0.0.1 ephemeral ports that answer the
// same routes. Routes may be added while the servers run. Unknown paths answer 404.
class LocalServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Sees every request before its route. It gets the handler that would answer (the
    // route's, or the 404 page's) so it can answer in its place, or build on the real
    // answer; it returns whether it answered.
    using Filter = std::function<bool(const httplib::Request&, httplib::Response&, const Handler& route)>;

    // The HTTPS side presents `certificate` (default: the program's hosts).
    explicit LocalServer(const CertificateFiles* certificate = nullptr);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // `pattern` is a regular expression over the whole path; later routes win.
    void Handle(const std::string& method, const std::string& pattern, Handler handler);
    void Get(const std::string& pattern, Handler handler) { Handle("GET", pattern, std::move(handler)); }
    // A fixed answer.
    void Serve(const std::string& path, const std::string& body, const std::string& contentType = "text/plain",
               int status = 200);

    int HttpPort() const { return httpPort_; }
    int HttpsPort() const { return httpsPort_; }

    // Sends pvp.qq.com and game.gtimg.cn, ports 80 and 443, here.
    std::vector<std::string> ConnectTo() const;
    http::TestRouting Routing() const;
    // The same for a child process: QUILLMERE_TEST_ROUTES.
    std::string RoutesVariable() const;

    // Replaces the filter; an empty one lets every request through to its route.
    void SetFilter(Filter filter);

    // "METHOD path" of every request served so far, in arrival order.
    std::vector<std::string> RequestLog() const;
    std::size_t RequestCount() const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    void Dispatch(const httplib::Request& request, httplib::Response& response);
    void Configure(httplib::Server& server);

    httplib::Server http_;
    httplib::SSLServer https_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::thread httpThread_;
    std::thread httpsThread_;
    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    Filter filter_;
    std::vector<std::string> log_;
};

}  // namespace qm::test
