#include <QApplication>

#include "app/main_window.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    application.setDesktopFileName(QStringLiteral("org.quillmere.Quillmere"));
    qm::app::MainWindow window;
    window.show();
    application.exec();
    return 0;
}
