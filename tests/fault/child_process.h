#pragma once

#include <sys/types.h>

#include <string>

namespace qm::test {

// A shell command in a process of its own ("exec" in front makes the command the
// process itself), its standard output and error read through pipes (a file would fall
// under a file-size limit the command runs with).
class ChildProcess {
public:
    explicit ChildProcess(const std::string& command);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads until `lines` lines have come or the output ends; the lines read so far.
    std::string ReadLines(int lines);
    // Kills it with `signal` and waits.
    void Kill(int signal);
    // Sends `signal` and returns at once.
    void Signal(int signal);
    // Reads everything and waits; the exit status as waitpid gives it.
    int Wait();

    const std::string& Output() const { return output_; }
    // Complete after Wait; the child's messages are far below a pipe's capacity.
    const std::string& Errors() const { return errors_; }
    // After Wait or Kill: the largest resident size the process reached, as the kernel
    // counted it (what /usr/bin/time reports).
    long PeakKb() const { return peakKb_; }

private:
    void Reap();

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string output_;
    std::string errors_;
    int status_ = -1;
    long peakKb_ = 0;
};

// The command line that runs quillmere-run with the given arguments against `routes`
// (QUILLMERE_TEST_ROUTES) and the test CA file.
std::string RunToolCommand(const std::string& routes, const std::string& caFile, const std::string& arguments);

}  // namespace qm::test
