#pragma once

#include <QString>

namespace qm::app {

// The output folder the user chose in the window, kept in the program's settings; empty
// when none was chosen.
QString ChosenOutputFolder();
// Keeps the choice for the window and for the terminal's commands; an empty folder
// forgets it.
void KeepOutputFolder(const QString& folder);

}  // namespace qm::app
