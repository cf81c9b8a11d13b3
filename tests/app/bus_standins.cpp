/*
 * Answers D-Bus calls on a second session-bus connection by turning each into one line of text in
 * a mutex-guarded record, which the test's thread reads back. Incoming calls reach the objects on
 * a thread of their own, so the slots there and the reading methods share data only under a lock.
 * Construction moves the objects, starts the thread, then exports them. A caller reaches them by
 * service name after Own has taken that name, and teardown disconnects before it deletes.
 */
#include "tests/app/bus_standins.h"

#include <unistd.h>

#include <QDBusMessage>

#include <utility>

namespace qm::test {
namespace {

const QString ConnectionName = QStringLiteral("standins");

// Rewinds first, because a descriptor passed over the bus shares its file offset with the
// sender's. A read error ends the loop as end of file does, so the result is then what came before
// it.
QByteArray ReadWhole(const QDBusUnixFileDescriptor& fd)
{
    QByteArray content;
    char buffer[65536];
    lseek(fd.fileDescriptor(), 0, SEEK_SET);
    for (ssize_t n; (n = read(fd.fileDescriptor(), buffer, sizeof buffer)) > 0;) {
        content.append(buffer, n);
    }
    return content;
}

}  // namespace

void Record::Add(const QString& call)
{
    QMutexLocker lock(&mutex_);
    calls_ << call;
}

QStringList Record::Calls() const
{
    QMutexLocker lock(&mutex_);
    return calls_;
}

// Reads and empties under one lock, so a call added meanwhile lands either in this result or in
// the next, and is not lost between the two steps.
QStringList Record::Take()
{
    QMutexLocker lock(&mutex_);
    return std::exchange(calls_, {});
}

void FileManagerStandIn::ShowItems(const QStringList& uris, const QString&)
{
    Called("ShowItems " + uris.join(' '));
}

void FileManagerStandIn::ShowFolders(const QStringList& uris, const QString&)
{
    Called("ShowFolders " + uris.join(' '));
}

// Must run inside a slot the bus is calling: setDelayedReply and message() refer to the call being
// handled. The delayed reply stops Qt from answering when the slot returns.
void FileManagerStandIn::Called(const QString& call)
{
    if (hold) {
        setDelayedReply(true);
        QMutexLocker lock(&heldMutex_);
        held_ << message();
    }
    // Recorded after the message is held, so a test that sees the call in the record can count on
    // AnswerHeld finding it.
    record.Add(call);
}

// Empties the list as it answers, so no call is answered twice. `hold` stays as it is: calls that
// come later are still held until the test clears it.
void FileManagerStandIn::AnswerHeld(bool error)
{
    QMutexLocker lock(&heldMutex_);
    for (const QDBusMessage& call : std::exchange(held_, {})) {
        QDBusConnection(ConnectionName)
            .send(error ? call.createErrorReply(QDBusError::Failed, QStringLiteral("busy")) : call.createReply());
    }
}

QDBusObjectPath PortalStandIn::SetWallpaperFile(const QString& parent, const QDBusUnixFileDescriptor& fd,
                                                const QVariantMap& options)
{
    // What the descriptor reads is what the portal would set.
    const QByteArray content = ReadWhole(fd);
    // Options the caller left out read as an empty string and 0. A 5-byte file with set-on "both"
    // and a preview gives "SetWallpaperFile [] 5 bytes set-on=both show-preview=1" when the parent
    // is empty.
    record.Add(QStringLiteral("SetWallpaperFile [%1] %2 bytes set-on=%3 show-preview=%4")
                   .arg(parent)
                   .arg(content.size())
                   .arg(options.value(QStringLiteral("set-on")).toString())
                   .arg(options.value(QStringLiteral("show-preview")).toBool()));
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/quillmere"));
}

OpenUriStandIn::OpenUriStandIn(PortalStandIn* portal)
    : QDBusAbstractAdaptor(portal)
    , portal_(portal)
{
}

QDBusObjectPath OpenUriStandIn::OpenFile(const QString& parent, const QDBusUnixFileDescriptor& fd,
                                         const QVariantMap& options)
{
    portal_->record.Add(QStringLiteral("OpenFile [%1] %2 bytes ask=%3")
                            .arg(parent)
                            .arg(ReadWhole(fd).size())
                            .arg(options.value(QStringLiteral("ask")).toBool()));
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/quillmere"));
}

// Ignores the number of a notification to replace, so a replacement gets a new number too. Summary
// "Done" with actions "open", "Open" records "Notify Done | open Open".
uint NotificationsStandIn::Notify(const QString&, uint, const QString&, const QString& summary, const QString&,
                                  const QStringList& actions, const QVariantMap&, int)
{
    record.Add("Notify " + summary + " | " + actions.join(' '));
    return ++last_;
}

BusStandIns::BusStandIns()
    : fileManager(new FileManagerStandIn)
    , portal(new PortalStandIn)
    , notifications(new NotificationsStandIn)
{
    new OpenUriStandIn(portal);  // a child: moves and goes with it
    fileManager->moveToThread(&thread_);
    portal->moveToThread(&thread_);
    notifications->moveToThread(&thread_);
    thread_.start();
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName);
    const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
    // Stops at the first failure. The portal alone needs ExportAdaptors, since its second
    // interface lives in an adaptor rather than in its own slots.
    started_ = bus.isConnected()
               && bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), fileManager, exported)
               && bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                     exported | QDBusConnection::ExportAdaptors)
               && bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), notifications, exported);
}

BusStandIns::~BusStandIns()
{
    QDBusConnection::disconnectFromBus(ConnectionName);
    // Gone on their own thread, as it finishes: the portal's adaptor relays its signals
    // only there.
    fileManager->deleteLater();
    portal->deleteLater();
    notifications->deleteLater();
    thread_.quit();
    // The thread has to end before its QThread member is destroyed; destroying a running one
    // aborts the process.
    thread_.wait();
}

QDBusConnection BusStandIns::Bus() const
{
    return QDBusConnection(ConnectionName);
}

// False when the name could not be taken, for instance because another connection owns it.
bool BusStandIns::Own(const QString& service) const
{
    return Bus().registerService(service);
}

void BusStandIns::Disown(const QString& service) const
{
    Bus().unregisterService(service);
}

void BusStandIns::InvokeAction(uint notification, const QString& action) const
{
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << notification << action;
    Bus().send(signal);
}

}  // namespace qm::test
