#pragma once

#include <functional>
#include <string>

namespace qm::test {

// What `body` returns, worked out in a forked child (a limit or another user set there does
// not reach the test itself) and read back through a pipe. `whole`: the child wrote it all
// and exited 0.
struct ChildSaid {
    std::string text;
    bool whole = false;
};
ChildSaid InChild(const std::function<std::string()>& body);

// In such a child: become nobody (user and group 65534, no other groups), as a tree's other
// users are; the child exits with 2 when it cannot.
void BecomeNobody();

}  // namespace qm::test
