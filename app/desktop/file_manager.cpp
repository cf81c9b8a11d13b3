/*
 * Asks the desktop's file manager over the session bus to show a file or a folder, and leaves the
 * wait for the answer and the fallback to CallElseOpen.
 */
#include "app/desktop/file_manager.h"

#include <QDBusMessage>
#include <QStringList>
#include <QUrl>

#include "app/desktop/bus_call.h"

namespace qm::app {
namespace {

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
    // The interface takes a list of URIs, here with one entry, and a startup id, here empty.
    call << QStringList{FolderUrl(path).toString(QUrl::FullyEncoded)} << QString();
    CallElseOpen(call, FolderUrl(fallback));
}

}  // namespace

void ShowItems(const std::filesystem::path& file)
{
    // Falling back to the file itself would open it in some application, so its folder is used:
    // /a/b.png gives /a.
    AskFileManager("ShowItems", file, file.parent_path());
}

void ShowFolders(const std::filesystem::path& folder)
{
    AskFileManager("ShowFolders", folder, folder);
}

}  // namespace qm::app
