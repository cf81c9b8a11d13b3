/*
 * Writes an nginx configuration into a temporary folder, runs nginx on it as a child process and
 * tells clients how to reach it. The constructor picks two ports, forks and waits for both to
 * accept connections; the routing then sends the program's hosts to those ports, and the access
 * log is parsed anew on each call. The folder holds the configuration, the logs and the pid file,
 * so it has to outlive the child.
 */
#include "tests/support/nginx_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_port.h"
#include "tests/support/pki.h"

namespace qm::test {

NginxServer::NginxServer(const std::string& root, int keepaliveRequests, int silentPort)
    : httpPort_(FreeLoopbackPort())
    , httpsPort_(FreeLoopbackPort())
{
    const TestPki& pki = SharedTestPki();
    const std::string run = folder_.Path();
    std::ostringstream config;
    // Run by root, nginx's workers would otherwise become nobody and not read the folder.
    config << (geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\ndaemon off;\npid " << run
           << "/nginx.pid;\nerror_log " << run << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
           << "    log_format served '$connection $status $server_protocol $request_method $uri';\n"
           << "    access_log " << run << "/access.log served;\n"
           << "    client_body_temp_path " << run << "/body;\n    proxy_temp_path " << run << "/proxy;\n"
           << "    fastcgi_temp_path " << run << "/fastcgi;\n    uwsgi_temp_path " << run << "/uwsgi;\n"
           << "    scgi_temp_path " << run << "/scgi;\n"
           << "    default_type application/octet-stream;\n    keepalive_requests " << keepaliveRequests << ";\n"
           << "    http2_max_concurrent_streams 128;\n"
           // TLS 1.3, as the real hosts offer it; nginx 1.22 leaves it out unless told.
           << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
           << "    server {\n        listen 127.0.0.1:" << httpPort_ << ";\n        listen 127.0.0.1:" << httpsPort_
           << " ssl http2;\n        root " << root << ";\n        ssl_certificate " << pki.programHosts.certificate
           << ";\n        ssl_certificate_key " << pki.programHosts.key << ";\n";
    // Zero leaves the location out, so paths below /silent/ are then looked up in the root like
    // others. The read timeout bounds the silence: after 120 seconds without a byte from the
    // upstream, nginx answers 504 itself.
    if (silentPort != 0) {
        config << "        location /silent/ { proxy_pass http://127.0.0.1:" << silentPort
               << "; proxy_read_timeout 120s; }\n";
    }
    config << "    }\n}\n";
    WriteFile(folder_.Join("nginx.conf"), config.str());
    const std::string binary = std::filesystem::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    const std::string configFile = folder_.Join("nginx.conf");
    const std::string errorLog = folder_.Join("error.log");
    // `daemon off` keeps the forked process as nginx's master, so `pid_` is the process the
    // destructor has to signal.
    pid_ = fork();
    if (pid_ == 0) {
        // -e: its log before it reads the configuration, which is not the system's.
        execlp(binary.c_str(), "nginx", "-e", errorLog.c_str(), "-p", run.c_str(), "-c", configFile.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the exit handlers and stdio flushing inherited
        // from the parent.
        _exit(127);
    }
    // At most 500 pauses of 10 ms, so about five seconds.
    for (int i = 0; i < 500 && !(AcceptsOnLoopback(httpsPort_) && AcceptsOnLoopback(httpPort_)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!AcceptsOnLoopback(httpsPort_)) {
        throw std::runtime_error("nginx did not start: " + ReadFile(errorLog));
    }
}

NginxServer::~NginxServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Members are destroyed after this body, so waiting here keeps the folder in place until
        // nginx has ended.
        waitpid(pid_, nullptr, 0);
    }
}

http::TestRouting NginxServer::Routing() const
{
    http::TestRouting routing;
    for (const char* host : {"pvp.qq.com", "game.gtimg.cn"}) {
        routing.connectTo.push_back(std::string(host) + ":80:127.0.0.1:" + std::to_string(httpPort_));
        routing.connectTo.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(httpsPort_));
    }
    routing.caFile = SharedTestPki().caCertificate;
    return routing;
}

std::vector<NginxServer::Served> NginxServer::Log() const
{
    std::vector<Served> served;
    std::istringstream log(ReadFile(folder_.Join("access.log")));
    // The fields follow the order of `log_format served`, so the two must change together: "3 200
    // HTTP/2.0 GET /a.jpg" gives connection 3, status 200 and path /a.jpg.
    for (Served line; log >> line.connection >> line.status >> line.protocol >> line.method >> line.path;) {
        served.push_back(line);
    }
    return served;
}

}  // namespace qm::test
