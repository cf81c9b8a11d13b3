/*
 * Starts a shell command with both output streams piped back, and collects its text, exit status
 * and peak memory. The constructor forks; ReadLines gathers output while the child runs, and Wait
 * or Kill ends in Reap, which fills the status the destructor looks at.
 */
#include "tests/fault/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace qm::test {

ChildProcess::ChildProcess(const std::string& command)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    // Joined before the fork because allocating memory is not async-signal-safe.
    const std::string script = "exec " + command;
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        dup2(outPipe[1], 1);
        // Descriptors made by dup2 lack close-on-exec, so 1 and 2 survive execl while the pipes'
        // original ends close.
        dup2(errPipe[1], 2);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
}

ChildProcess::~ChildProcess()
{
    // Still -1 means not yet reaped.
    if (status_ < 0 && pid_ > 0) {
        Kill(SIGKILL);
    }
    close(out_);
    close(err_);
}

std::string ChildProcess::ReadLines(int lines)
{
    char buffer[4096];
    // Counts from the child's start: after ReadLines(2), ReadLines(3) waits for one more line.
    while (std::count(output_.begin(), output_.end(), '\n') < lines) {
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
    }
    return output_;
}

void ChildProcess::Kill(int signal)
{
    kill(pid_, signal);
    Reap();
}

void ChildProcess::Signal(int signal)
{
    kill(pid_, signal);
}

void ChildProcess::Reap()
{
    rusage usage{};
    wait4(pid_, &status_, 0, &usage);
    peakKb_ = usage.ru_maxrss;
}

int ChildProcess::Wait()
{
    ReadLines(1 << 30);
    char buffer[4096];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) {
        errors_.append(buffer, static_cast<std::size_t>(n));
    }
    Reap();
    return status_;
}

std::string RunToolCommand(const std::string& routes, const std::string& caFile, const std::string& arguments)
{
    return "env QUILLMERE_TEST_ROUTES='" + routes + "' QUILLMERE_TEST_CA='" + caFile + "' " + QM_RUN_TOOL + " "
           + arguments;
}

}  // namespace qm::test
