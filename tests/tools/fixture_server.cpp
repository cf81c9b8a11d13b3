// fixture-server: the tests' hand-written site on loopback, for the demo and for trying
// the program by hand without network. Prints the routing variables as shell
// assignments (one per line, then "ready"), serves until SIGINT or SIGTERM, and on
// exit prints how many requests it answered. The test certificates live in a temporary
// folder that is removed on exit.

#include <signal.h>

#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/fixture_site.h"
#include "tests/support/local_server.h"
#include "tests/support/pki.h"

namespace {

// Single quotes for a POSIX shell.
std::string Quoted(const std::string& value)
{
    std::string out = "'";
    for (const char c : value) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder = QM_FIXTURE_SITE;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--site") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else if (std::strcmp(argv[i], "--log") == 0) {
            verbose = true;
        } else {
            std::cerr << "usage: fixture-server [--site FOLDER] [--log]\n"
                         "  FOLDER: a fixture site (default: the download tests' one)\n"
                         "  --log: list every request on exit\n";
            return 2;
        }
    }
    // Blocked before the server threads start, so they inherit the mask and the signal
    // reaches sigwait below; returning from main then removes the certificates' folder.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::size_t requests = 0;
    {
        qm::test::LocalServer server;
        qm::test::ServeFixtureSite(server, folder);
        std::cout << "QUILLMERE_TEST_ROUTES=" << Quoted(server.RoutesVariable()) << '\n'
                  << "QUILLMERE_TEST_CA=" << Quoted(qm::test::SharedTestPki().caCertificate) << '\n'
                  << "ready" << std::endl;
        int signal = 0;
        sigwait(&stop, &signal);
        requests = server.RequestCount();
        if (verbose) {
            for (const auto& line : server.RequestLog()) {
                std::cerr << line << '\n';
            }
        }
    }
    std::cerr << "fixture-server: answered " << requests << " requests\n";
    return 0;
}
