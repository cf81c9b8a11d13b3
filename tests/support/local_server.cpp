/*
 * Runs an HTTP and an HTTPS server on loopback over one shared table of routes. Requests to either
 * end in Dispatch, which logs them, picks a route, offers it to the filter and otherwise runs it.
 * One mutex guards routes, filter and log, so tests can change or read them while the server
 * threads work. ConnectTo and its two wrappers tell a client how to reach these ports under the
 * real host names.
 */
#include "tests/support/local_server.h"

#include <sstream>
#include <stdexcept>

namespace qm::test {

// A null certificate selects the shared test PKI's programHosts pair. The ports are bound before
// the threads start, so they are fixed by the time the constructor returns.
LocalServer::LocalServer(const CertificateFiles* certificate)
    : https_((certificate != nullptr ? *certificate : SharedTestPki().programHosts).certificate.c_str(),
             (certificate != nullptr ? *certificate : SharedTestPki().programHosts).key.c_str())
{
    if (!https_.is_valid()) {
        throw std::runtime_error("the HTTPS test server cannot load its certificate");
    }
    Configure(http_);
    Configure(https_);
    httpPort_ = http_.bind_to_any_port("127.0.0.1");
    httpsPort_ = https_.bind_to_any_port("127.0.0.1");
    httpThread_ = std::thread([this] { http_.listen_after_bind(); });
    httpsThread_ = std::thread([this] { https_.listen_after_bind(); });
    // Waits until both accept loops run, so that a test can connect at once and the destructor's
    // stop finds running servers to end.
    while (!http_.is_running() || !https_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LocalServer::~LocalServer()
{
    // stop makes listen_after_bind return, which lets the joins finish. Both threads use this
    // object, so they must end before its members go.
    http_.stop();
    https_.stop();
    httpThread_.join();
    httpsThread_.join();
}

void LocalServer::Configure(httplib::Server& server)
{
    // Defaults of 5 requests per connection and 8 workers would make reuse and parallel
    // tests measure reconnects and queueing instead of the client.
    server.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; with Nagle's algorithm against the
    // client's delayed acknowledgements every answer would wait 40 ms.
    server.set_tcp_nodelay(true);
    // The server owns and deletes the pool. A kept-alive connection occupies its worker while it
    // is open, so the count also bounds the connections served at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response);
    };
    // httplib sends HEAD requests to the Get handlers too, so they need no registration of their
    // own.
    server.Get(".*", dispatch);
    server.Post(".*", dispatch);
    server.Put(".*", dispatch);
    server.Delete(".*", dispatch);
    server.Options(".*", dispatch);
    server.Patch(".*", dispatch);
}

void LocalServer::Handle(const std::string& method, const std::string& pattern, Handler handler)
{
    std::lock_guard lock(mutex_);
    routes_.push_back(Route{method, std::regex(pattern), std::move(handler)});
}

void LocalServer::Serve(const std::string& path, const std::string& body, const std::string& contentType, int status)
{
    // Escapes the regex characters so that the path matches only itself: "/item.json" becomes
    // "/item\.json", which does not match "/itemXjson".
    Get(std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"),
        [body, contentType, status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, contentType.c_str());
        });
}

void LocalServer::SetFilter(Filter filter)
{
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
}

void LocalServer::Dispatch(const httplib::Request& request, httplib::Response& response)
{
    // Both are copied under the lock and called outside it, so a slow or stalled answer does not
    // hold up other requests, and a handler may itself add routes or read the log.
    Handler handler;
    Filter filter;
    {
        std::lock_guard lock(mutex_);
        // Logged before any lookup, so requests that end in a 404 or are answered by the filter
        // count as well, and HEAD keeps its own name.
        log_.push_back(request.method + " " + request.path);
        const std::string method = request.method == "HEAD" ? "GET" : request.method;
        // Newest first: a test overrides a route by registering the same path again.
        for (auto route = routes_.rbegin(); route != routes_.rend(); ++route) {
            if (route->method == method && std::regex_match(request.path, route->pattern)) {
                handler = route->handler;
                break;
            }
        }
        filter = filter_;
    }
    // Filled in before the filter is asked, so the filter gets a callable route even for an
    // unknown path.
    if (!handler) {
        handler = [](const httplib::Request&, httplib::Response& notFound) {
            notFound.status = 404;
            notFound.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
        };
    }
    if (filter && filter(request, response, handler)) {
        return;
    }
    handler(request, response);
}

std::vector<std::string> LocalServer::ConnectTo() const
{
    std::vector<std::string> entries;
    // Each entry reads host, port, target address, target port, the form of libcurl's
    // CURLOPT_CONNECT_TO; port 80 leads to the HTTP server and 443 to the HTTPS one.
    for (const char* host : {"pvp.qq.com", "game.gtimg.cn"}) {
        entries.push_back(std::string(host) + ":80:127.0.0.1:" + std::to_string(httpPort_));
        entries.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(httpsPort_));
    }
    return entries;
}

http::TestRouting LocalServer::Routing() const
{
    http::TestRouting routing;
    routing.connectTo = ConnectTo();
    routing.caFile = SharedTestPki().caCertificate;
    return routing;
}

std::string LocalServer::RoutesVariable() const
{
    std::ostringstream out;
    for (const auto& entry : ConnectTo()) {
        // tellp is 0 before the first entry, so the spaces fall only between entries.
        out << (out.tellp() > 0 ? " " : "") << entry;
    }
    return out.str();
}

std::vector<std::string> LocalServer::RequestLog() const
{
    // Returns a copy, which later requests do not change.
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t LocalServer::RequestCount() const
{
    std::lock_guard lock(mutex_);
    return log_.size();
}

}  // namespace qm::test
