/*
 * Shows a file or folder through the desktop's file manager and waits for its answer, falling back
 * to the desktop's folder handler. The result tells whether either of the two accepted the
 * request.
 */
#include "app/file_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace qm::app {
namespace {

// Long enough for a file manager that is started by the bus on demand.
constexpr int CallTimeoutMs = 5000;

QString FileUri(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
}

// True only for a normal reply; an error, a missing service or a timeout all give false and so
// lead to the fallback.
bool AskFileManager(const char* method, const std::filesystem::path& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QString::fromLatin1(method));
    call << QStringList{FileUri(path)} << QString();
    // Blocks the calling thread until the answer comes, for up to CallTimeoutMs.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool OpenFolder(const std::filesystem::path& folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace

bool ShowItems(const std::filesystem::path& file)
{
    // The fallback runs only when the first request fails. It opens the parent, because opening
    // the file itself would start an application for it.
    return AskFileManager("ShowItems", file) || OpenFolder(file.parent_path());
}

bool ShowFolders(const std::filesystem::path& folder)
{
    return AskFileManager("ShowFolders", folder) || OpenFolder(folder);
}

}  // namespace qm::app
