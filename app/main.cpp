#include <QApplication>

#include <iostream>

#include "app/window/download_runner.h"
#include "app/headless/headless.h"
#include "app/headless/messages.h"
#include "app/window/main_window.h"
#include "app/window/start_up.h"
#include "app/gallery/thumbnail_maker.h"
#include "catalog/catalogues.h"

int main(int argc, char* argv[])
{
    // The commands run without a display: nothing of the window is made for them.
    if (qm::headless::IsHeadless(argc, argv)) {
        return qm::headless::RunHeadless(argc, argv, qm::app::ChooseRunDirectory, qm::app::MakeThumbnails);
    }
    // Without a display the toolkit would abort with a core file; say what works instead.
    if (qm::headless::MissingDisplay(argc, argv)) {
        std::cerr << qm::headless::NoDisplayText() << '\n';
        return 1;
    }
    // The three lists live from entry to exit and outlive the window.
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
