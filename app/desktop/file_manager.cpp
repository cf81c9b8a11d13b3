#include "app/desktop/file_manager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace qm::app {
namespace {

// Long enough for a file manager that is started by the bus on demand.
constexpr int CallTimeoutMs = 5000;

QUrl FolderUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// Asks the file manager for `path` and, when it does not answer yes, opens `fallback`.
void AskFileManager(const char* method, const std::filesystem::path& path, const std::filesystem::path& fallback)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QString::fromLatin1(method));
    call << QStringList{FolderUrl(path).toString(QUrl::FullyEncoded)} << QString();
    // Owned by the application so that an answer still awaited at exit is freed with it.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, CallTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [url = FolderUrl(fallback)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError()) {
                             QDesktopServices::openUrl(url);
                         }
                     });
}

}  // namespace

void ShowItems(const std::filesystem::path& file)
{
    AskFileManager("ShowItems", file, file.parent_path());
}

void ShowFolders(const std::filesystem::path& folder)
{
    AskFileManager("ShowFolders", folder, folder);
}

}  // namespace qm::app
