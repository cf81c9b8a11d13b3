/*
 * Keeps one process-wide routing, read from the environment at first use and replaced whole by
 * SetTestRouting. The stored object is const, so a change swaps the pointer under routingMutex.
 */
#include "http/routing.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

namespace qm::http {
namespace {

std::mutex routingMutex;

// Call with routingMutex held: the static's initialisation is thread-safe, but later reads and
// swaps of the pointer are not.
std::shared_ptr<const TestRouting>& RoutingSlot()
{
    static std::shared_ptr<const TestRouting> slot = std::make_shared<const TestRouting>(RoutingFromEnvironment());
    return slot;
}

}  // namespace

TestRouting RoutingFromEnvironment()
{
    TestRouting routing;
    if (const char* routes = std::getenv("QUILLMERE_TEST_ROUTES")) {
        std::istringstream words(routes);
        std::string entry;
        while (words >> entry) {
            routing.connectTo.push_back(entry);
        }
    }
    if (const char* ca = std::getenv("QUILLMERE_TEST_CA")) {
        routing.caFile = ca;
    }
    if (const char* timeout = std::getenv("QUILLMERE_TEST_TIMEOUT_MS")) {
        // Text that does not start with a number parses as 0 and, like a negative value, leaves
        // the default cap.
        const long ms = std::strtol(timeout, nullptr, 10);
        if (ms > 0) {
            routing.timeoutCap = std::chrono::milliseconds(ms);
        }
    }
    return routing;
}

void SetTestRouting(TestRouting routing)
{
    auto next = std::make_shared<const TestRouting>(std::move(routing));
    std::lock_guard lock(routingMutex);
    RoutingSlot() = std::move(next);
}

TestRouting CurrentTestRouting()
{
    std::lock_guard lock(routingMutex);
    return *RoutingSlot();
}

std::chrono::milliseconds TimeoutCap()
{
    std::lock_guard lock(routingMutex);
    return RoutingSlot()->timeoutCap;
}

std::chrono::milliseconds CappedTimeout(std::chrono::milliseconds wanted)
{
    const auto cap = TimeoutCap();
    // A cap of 0 means none; with 500 ms, a wait of 30000 becomes 500 but 200 stays.
    return (cap.count() > 0 && cap < wanted) ? cap : wanted;
}

}  // namespace qm::http
