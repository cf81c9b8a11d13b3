/*
 * Gives the window its title, screen position and starting size.
 */
#include "app/main_window.h"

namespace qm::app {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillmere Ver:1.2.0"));
    move(50, 50);
    resize(656, 552);
}

}  // namespace qm::app
