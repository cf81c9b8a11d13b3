/*
 * Runs tinyproxy as a child process on a free loopback port and counts what it handled by
 * searching its log. The constructor prepares the log, writes the configuration, forks and waits
 * up to about five seconds for the port to accept; the destructor stops the child and reaps it
 * before the folder goes.
 */
#include "tests/support/tinyproxy.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_port.h"

namespace qm::test {

Tinyproxy::Tinyproxy(const std::string& user, const std::string& password, const std::string& outgoingAddress)
    : port_(FreeLoopbackPort())
{
    const std::string config = folder_.Join("tinyproxy.conf");
    // It logs as the user it becomes, into a file made for it.
    const std::string log = folder_.Join("tinyproxy.log");
    WriteFile(log, "");
    const passwd* nobody = getpwnam("nobody");
    // Group -1 leaves the file's group as it is. Giving a file to another user takes root's
    // rights, so without them the constructor normally throws here. Mode 0755 lets nobody pass
    // through the folder to the log.
    if (nobody == nullptr || chown(log.c_str(), nobody->pw_uid, static_cast<gid_t>(-1)) != 0
        || chmod(folder_.Path().c_str(), 0755) != 0) {
        throw std::runtime_error("no log file for tinyproxy");
    }
    std::string text = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                       "Allow 127.0.0.1\nLogLevel Connect\nLogFile \"" + log + "\"\nUser nobody\nGroup nogroup\n";
    // Without a user the password is ignored and no credentials are asked for.
    if (!user.empty()) {
        text += "BasicAuth " + user + " " + password + "\n";
    }
    if (!outgoingAddress.empty()) {
        text += "Bind " + outgoingAddress + "\n";
    }
    WriteFile(config, text);
    pid_ = fork();
    if (pid_ == 0) {
        // -d keeps tinyproxy in the foreground, so `pid_` stays the process to stop.
        execlp("tinyproxy", "tinyproxy", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && !AcceptsOnLoopback(port_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!AcceptsOnLoopback(port_)) {
        throw std::runtime_error("tinyproxy did not start");
    }
}

std::size_t Tinyproxy::Tunnels() const
{
    // Matches the method after the file descriptor, as in "Request (file descriptor 7): CONNECT
    // host:443", so a tunnel is counted among the requests too.
    return CountLogLines("): CONNECT ");
}

std::size_t Tinyproxy::Requests() const
{
    return CountLogLines("]: Request (file descriptor ");
}

std::size_t Tinyproxy::CountLogLines(const std::string& part) const
{
    std::istringstream log(ReadFile(folder_.Join("tinyproxy.log")));
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);) {
        // Counts lines, not occurrences: a line holding the part twice adds one.
        count += line.find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

Tinyproxy::~Tinyproxy()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace qm::test
