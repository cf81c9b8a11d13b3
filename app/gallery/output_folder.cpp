#include "app/gallery/output_folder.h"

#include <QSettings>

namespace qm::app {
namespace {

const char* const OutputFolderKey = "output/folder";

}  // namespace

QString ChosenOutputFolder()
{
    return QSettings(QStringLiteral("quillmere"), QStringLiteral("quillmere")).value(OutputFolderKey).toString();
}

void KeepOutputFolder(const QString& folder)
{
    QSettings settings(QStringLiteral("quillmere"), QStringLiteral("quillmere"));
    if (folder.isEmpty()) {
        settings.remove(OutputFolderKey);
    } else {
        settings.setValue(OutputFolderKey, folder);
    }
    settings.sync();
}

}  // namespace qm::app
