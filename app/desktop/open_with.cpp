#include "app/desktop/open_with.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QUrl>
#include <QVariantMap>

#include "app/desktop/bus_call.h"

namespace qm::app {

void OpenWith(int fd, const std::filesystem::path& file)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("ask"), true);
    // The portal gets the file itself, not a name a link could send elsewhere.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << options;
    CallElseOpen(call, QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace qm::app
