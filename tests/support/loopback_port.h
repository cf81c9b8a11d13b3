#pragma once

namespace qm::test {

// A loopback port free at the time of asking, for a server started as a child process.
int FreeLoopbackPort();
// Whether something on 127.0.0.1 accepts connections on the port.
bool AcceptsOnLoopback(int port);

}  // namespace qm::test
