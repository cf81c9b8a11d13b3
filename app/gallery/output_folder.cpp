/*
 * Stores the chosen output folder in the program's settings and reads it back.
 */
#include "app/gallery/output_folder.h"

#include "app/gallery/program_settings.h"

namespace qm::app {
namespace {

const char* const OutputFolderKey = "output/folder";

}  // namespace

QString ChosenOutputFolder()
{
    return ProgramSettings().value(OutputFolderKey).toString();
}

void KeepOutputFolder(const QString& folder)
{
    QSettings settings = ProgramSettings();
    if (folder.isEmpty()) {
        settings.remove(OutputFolderKey);
    } else {
        settings.setValue(OutputFolderKey, folder);
    }
    // Written out now, so another process reading the settings finds the change.
    settings.sync();
}

}  // namespace qm::app
