#include "app/desktop/bus_call.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QUrl>

namespace qm::app {

void CallElseOpen(const QDBusMessage& call, const QUrl& fallback)
{
    // Owned by the application so that an answer still awaited at exit is freed with it.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, BusCallTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) {
                             QDesktopServices::openUrl(fallback);
                         }
                     });
}

}  // namespace qm::app
