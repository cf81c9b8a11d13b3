/*
 * Each call makes a fresh QSettings over the same named store.
 */
#include "app/gallery/program_settings.h"

namespace qm::app {

QSettings ProgramSettings()
{
    return QSettings(QStringLiteral("quillmere"), QStringLiteral("quillmere"));
}

}  // namespace qm::app
