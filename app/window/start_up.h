#pragma once

class QWidget;

namespace qm::app {

// Chooses where output goes, once, before the window opens: the folder chosen in the
// window when there is one, else the program's own folder, or the per-user download
// folder + "/Quillmere" for an installed copy or a folder that refuses files.
void ChooseRunDirectory();

// SIGTERM, SIGINT and SIGHUP close the window like its close button, so a session logout
// or Ctrl+C ends the program normally.
void CloseOnTerminationSignals(QWidget* window);

}  // namespace qm::app
