#include "app/desktop/open_with.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>

namespace qm::app {
namespace {

// Long enough for a portal that the bus starts on demand.
constexpr int CallTimeoutMs = 5000;

}  // namespace

void OpenWith(int fd, const std::filesystem::path& file)
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
    // The portal gets the file itself, not a name a link could send elsewhere.
    const QDBusUnixFileDescriptor descriptor(fd);  // duplicated into the message
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("ask"), true);
    call << QString() << QVariant::fromValue(descriptor) << options;
    // Owned by the application so that an answer still awaited at exit is freed with it.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, CallTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [url](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) {
            QDesktopServices::openUrl(url);
        }
    });
}

}  // namespace qm::app
