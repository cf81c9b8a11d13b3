/*
 * Sends taskbar progress and plain notifications on the session bus as one-way messages: no reply
 * is read, so neither method reports whether anything was shown. Both return early when the bus is
 * not connected.
 */
#include "app/desktop_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace qm::app {
namespace {

const QString DesktopId = QStringLiteral("org.quillmere.Quillmere");

}  // namespace

void DesktopProgress::ShowTaskbarProgress(double fraction, bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/quillmere/Quillmere"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    // Must stay a double, the type launchers expect for this property; the value is passed on
    // without clamping.
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << QStringLiteral("application://%1.desktop").arg(DesktopId) << properties;
    bus.send(signal);
}

void DesktopProgress::Notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), DesktopId);
    // 0u asks for a new notification instead of replacing one, the empty list means no buttons,
    // and -1 leaves the display time to the daemon.
    call << QStringLiteral("Quillmere") << 0u << DesktopId << summary << body << QStringList() << hints << -1;
    // Fire and forget: a missing notification daemon must not hold the window up.
    bus.send(call);
}

}  // namespace qm::app
