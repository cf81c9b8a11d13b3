#pragma once

// Stand-ins for the desktop's services on a private session bus (the suite runs under
// dbus-run-session): the file manager, the desktop portal's wallpaper interface and the
// notification daemon. They live on a connection and thread of their own, so that the
// program's calls cross the bus as they would to real services, and record what they get.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include <atomic>

namespace qm::test {

// Calls recorded by a stand-in on its own thread, read by the test's thread.
class Record {
public:
    void Add(const QString& call);
    // What was recorded since the last Take, left in place (for QTRY_ waits).
    QStringList Calls() const;
    QStringList Take();

private:
    mutable QMutex mutex_;
    QStringList calls_;
};

// Answers at once, or, while `hold` is set, records a call and keeps its answer back
// until AnswerHeld, as a file manager that hangs would.
class FileManagerStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    Record record;
    std::atomic<bool> hold{false};
    // Answers the calls held back, with an error or as done.
    void AnswerHeld(bool error);

public slots:
    void ShowItems(const QStringList& uris, const QString&);
    void ShowFolders(const QStringList& uris, const QString&);

private:
    void Called(const QString& call);

    QMutex heldMutex_;
    QList<QDBusMessage> held_;
};

class PortalStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Wallpaper")
    Q_PROPERTY(uint version READ version)

public:
    Record record;
    uint version() const { return 1; }

public slots:
    QDBusObjectPath SetWallpaperFile(const QString& parent, const QDBusUnixFileDescriptor& fd,
                                     const QVariantMap& options);
};

// The portal's OpenURI interface on the same object: records "OpenFile [<parent>] <n>
// bytes ask=<0|1>" in the portal's record.
class OpenUriStandIn : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

public:
    explicit OpenUriStandIn(PortalStandIn* portal);

public slots:
    QDBusObjectPath OpenFile(const QString& parent, const QDBusUnixFileDescriptor& fd, const QVariantMap& options);

private:
    PortalStandIn* portal_;
};

// Records "Notify <summary> | <actions, space-separated>" and answers with the
// notification's number, counting from 1.
class NotificationsStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    Record record;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);

private:
    uint last_ = 0;
};

// Starts the stand-ins' thread and connection and exports them; their bus names are
// taken and given up by the test (Own, Disown), so that a service can be absent.
class BusStandIns {
public:
    // Started() says whether the connection was made and every stand-in exported.
    BusStandIns();
    ~BusStandIns();

    bool Started() const { return started_; }
    QDBusConnection Bus() const;
    bool Own(const QString& service) const;
    void Disown(const QString& service) const;
    // As the notification daemon does when the user takes an action.
    void InvokeAction(uint notification, const QString& action) const;

    FileManagerStandIn* const fileManager;
    PortalStandIn* const portal;
    NotificationsStandIn* const notifications;

private:
    QThread thread_;
    bool started_ = false;
};

// Where QDesktopServices sends file URLs when no file manager answers on the bus.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

}  // namespace qm::test
