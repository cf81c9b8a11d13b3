#include "app/desktop/wallpaper_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QVariantMap>

#include "app/desktop/bus_call.h"

namespace qm::app {
namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString WallpaperInterface = QStringLiteral("org.freedesktop.portal.Wallpaper");

}  // namespace

WallpaperPortal::WallpaperPortal(QObject* parent)
    : QObject(parent)
{
}

void WallpaperPortal::Probe()
{
    // Reading the interface's version answers only where the portal has the interface.
    QDBusMessage get = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << WallpaperInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, BusCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        available_ = !finished->isError();
        emit availabilityKnown(available_);
    });
}

void WallpaperPortal::SetWallpaper(int pictureFd)
{
    const QDBusUnixFileDescriptor file(pictureFd);  // duplicated into the message
    QDBusMessage call = QDBusMessage::createMethodCall(PortalService, PortalPath, WallpaperInterface,
                                                       QStringLiteral("SetWallpaperFile"));
    QVariantMap options;
    options.insert(QStringLiteral("show-preview"), true);
    options.insert(QStringLiteral("set-on"), QStringLiteral("background"));
    call << QString() << QVariant::fromValue(file) << options;
    // The portal asks the user in a dialog of its own and tells the outcome on a request
    // object; nothing here waits for either, and there is nothing to fall back to.
    QDBusConnection::sessionBus().asyncCall(call, BusCallTimeoutMs);
}

}  // namespace qm::app
