/*
 * Sends taskbar progress and notifications as messages on the session bus, and sends nothing when
 * that bus is not connected. Progress goes out as a signal nobody answers. A notification without
 * a folder button is sent the same one-way fashion; with one, a FolderAction subscribes to the
 * daemon's signals, the call goes out asynchronously, and the number in the reply is stored in
 * that object. Later signals are matched against this number, and the closing one ends the object.
 */
#include "app/desktop/desktop_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "app/desktop/bus_call.h"
#include "app/desktop/file_manager.h"

namespace qm::app {
namespace {

const QString DesktopId = QStringLiteral("org.quillmere.Quillmere");
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString NotificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString OpenFolderAction = QStringLiteral("open-folder");

}  // namespace

// Waits for the user to take a notification's open-folder action, and goes once the
// notification is closed or could not be shown.
class FolderAction : public QObject {
    Q_OBJECT

public:
    // `context` becomes the parent, so the listener is destroyed with it even if the notification
    // is still on screen.
    FolderAction(std::filesystem::path folder, QObject* context)
        : QObject(context)
        , folder_(std::move(folder))
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // SLOT names its target by text: renaming a slot or changing its parameter types still
        // compiles, but the connection then fails at run time.
        bus.connect(NotificationsService, NotificationsPath, NotificationsInterface, QStringLiteral("ActionInvoked"),
                    this, SLOT(ActionInvoked(uint, QString)));
        bus.connect(NotificationsService, NotificationsPath, NotificationsInterface,
                    QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
    }

    // The daemon's number for the notification, once Notify has answered.
    void Shown(uint id) { id_ = id; }

public slots:
    void ActionInvoked(uint id, const QString& action)
    {
        // The signals can concern other programs' notifications, hence the number check. A click
        // does not end the object; the closing signal does.
        if (id_ != 0 && id == id_ && action == OpenFolderAction) {
            ShowFolders(folder_);
        }
    }
    void NotificationClosed(uint id, uint)
    {
        if (id_ != 0 && id == id_) {
            // Deferred because this runs inside the object's own slot.
            deleteLater();
        }
    }

private:
    std::filesystem::path folder_;
    // 0 means the daemon has not answered yet; it never gives 0 to a notification.
    uint id_ = 0;
};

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
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << QStringLiteral("application://%1.desktop").arg(DesktopId) << properties;
    bus.send(signal);
}

void DesktopProgress::Notify(const QString& summary, const QString& body, const std::filesystem::path& folder,
                             QObject* context)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsInterface,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), DesktopId);
    // The button needs both a folder to open and an object to own the listener.
    const bool offer = !folder.empty() && context;
    QStringList actions;
    if (offer) {
        // Actions travel as pairs: the key that ActionInvoked brings back, then the label the user
        // sees.
        actions << OpenFolderAction << QString::fromUtf8("打开文件夹");
    }
    // The order and types must fit Notify's signature, so the 0 is unsigned. It replaces no
    // earlier notification, and -1 leaves the display time to the daemon.
    call << QStringLiteral("Quillmere") << 0u << DesktopId << summary << body << actions << hints << -1;
    if (!offer) {
        // Fire and forget: a missing notification daemon must not hold the window up.
        bus.send(call);
        return;
    }
    // The action is listened for before the call goes, so no answer can slip past; the
    // reply, awaited on the event loop, names the notification it belongs to.
    auto* action = new FolderAction(folder, context);
    // As a child of the action, the watcher goes with it: if `context` dies first, the lambda
    // never runs on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, BusCallTimeoutMs), action);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, action, [action](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            action->deleteLater();
            return;
        }
        action->Shown(reply.value());
    });
}

}  // namespace qm::app

#include "desktop_progress.moc"
