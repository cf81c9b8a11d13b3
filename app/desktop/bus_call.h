#pragma once

class QDBusMessage;
class QUrl;

namespace qm::app {

// How long a call to a desktop service may take: long enough for one that the bus starts
// on demand.
inline constexpr int BusCallTimeoutMs = 5000;

// Sends `call` on the session bus and returns at once; when no service answers, or it
// answers with an error, the desktop's handler opens `fallback`. The answer is awaited on
// the event loop, so a slow service never holds the window up.
void CallElseOpen(const QDBusMessage& call, const QUrl& fallback);

}  // namespace qm::app
