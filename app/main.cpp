#include <QApplication>

#include "app/download_runner.h"
#include "app/main_window.h"
#include "app/start_up.h"
#include "catalog/catalogues.h"

int main(int argc, char* argv[])
{
    // The three documents live from entry to exit and are destroyed after the window.
    qm::catalog::Catalogues catalogues;
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("quillmere"));
    application.setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
    qm::app::ChooseRunDirectory();
    qm::app::MainWindow window(catalogues);
    qm::app::CloseOnTerminationSignals(&window);
    // Destroyed before the window: a run still going is stopped while its window exists.
    qm::app::DownloadRunner downloads(window, catalogues);
    QObject::connect(&window, &qm::app::MainWindow::downloadRequested, &downloads, &qm::app::DownloadRunner::Start);
    window.show();
    application.exec();
    return 0;
}
