#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qm::http {

// Test routing sends the program's real URLs to local servers: the request still names
// the real host (Host header, SNI, certificate check) but connects where a route says.
// It is a testing facility, not a user setting; empty, it changes nothing.
struct TestRouting {
    // libcurl connect-to entries "host:port:127.0.0.1:port".
    std::vector<std::string> connectTo;
    // PEM file of extra trusted roots, trusted besides the system's.
    std::string caFile;
    // Upper bound for every time-out and back-off, so stall tests take seconds.
    std::chrono::milliseconds timeoutCap{0};
};

// Whole-program runs: QUILLMERE_TEST_ROUTES (space-separated connect-to entries),
// QUILLMERE_TEST_CA and QUILLMERE_TEST_TIMEOUT_MS, read once on first use.
TestRouting RoutingFromEnvironment();

// Unit tests set the same in-process; it replaces whatever was in force.
void SetTestRouting(TestRouting routing);
TestRouting CurrentTestRouting();

// The routing's cap alone, without a copy of its routes: the transfer engine's worker
// asks for it on every turn.
std::chrono::milliseconds TimeoutCap();
// A time-out shortened by the routing's cap, when one is set.
std::chrono::milliseconds CappedTimeout(std::chrono::milliseconds wanted);

}  // namespace qm::http
