/*
 * Forks, lets the child send its string through a pipe, and has the parent read to the end before
 * it collects the exit status.
 */
#include "tests/support/in_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

namespace qm::test {

ChildSaid InChild(const std::function<std::string()>& body)
{
    ChildSaid said;
    int ends[2];
    if (pipe(ends) != 0) {
        said.text = "pipe failed";
        return said;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const std::string text = body();
        const ssize_t written = write(ends[1], text.data(), text.size());
        // _exit skips the exit handlers and stdio flushing inherited from the test process, which
        // would otherwise run twice.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // While the parent held this end open, its read loop would never see the end of the data.
    close(ends[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
        said.text.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    said.whole = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return said;
}

void BecomeNobody()
{
    setgroups(0, nullptr);
    // The group goes first: once the user is changed, the right to change groups is gone.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(2);
    }
}

}  // namespace qm::test
