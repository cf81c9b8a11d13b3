#pragma once

#include <QSettings>

namespace qm::app {

// What the window keeps from one start to the next (the output folder, the sizes and places
// of its windows, the grid's thumbnail size): QSettings of organisation and application
// "quillmere", under the XDG config folder.
QSettings ProgramSettings();

}  // namespace qm::app
