// Renders the window, filled from the fixture site, and one notice to PNG files so a
// reviewer can see the real fonts and layout: window_snapshot <folder>.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/download_runner.h"
#include "app/main_window.h"
#include "app/notice.h"
#include "app/progress_strip.h"
#include "app/report_list.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/app/fixture_site.h"
#include "text/codepage.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    qm::test::LocalServer server;
    qm::test::ServeFixtureSite(server);
    qm::http::SetTestRouting(server.Routing());
    qm::test::TempDir runDirectory;
    qm::platform::SetRunDirectory(runDirectory.Path());

    qm::catalog::Catalogues catalogues;
    qm::app::MainWindow window(catalogues);
    QEventLoop waitForLists;
    QObject::connect(&window, &qm::app::MainWindow::cataloguesLoaded, &waitForLists, &QEventLoop::quit);
    window.show();
    QTimer::singleShot(20000, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();
    auto* heroes = window.List(qm::app::ReportList::超级列表框_Hero);
    heroes->setCurrentIndex(heroes->model()->index(1, 1));
    QTimer::singleShot(300, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();

    bool saved = window.grab().save(folder + "/window-hero.png");
    const QStringList pages{"item", "ming"};
    for (int page = 1; page <= 2; ++page) {
        window.findChild<QTabBar*>()->setCurrentIndex(page);
        QApplication::processEvents();
        saved = window.grab().save(folder + "/window-" + pages[page - 1] + ".png") && saved;
    }
    // A run in the middle: every picture answers slowly, so the strip shows progress.
    window.findChild<QTabBar*>()->setCurrentIndex(0);
    server.SetFilter(
        [](const httplib::Request& request, httplib::Response& response, const qm::test::LocalServer::Handler& route) {
            if (request.path.find("/heroimg/") != std::string::npos) {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(request.path.find("902") != std::string::npos ? 4000 : 300));
            }
            route(request, response);
            return true;
        });
    qm::app::DownloadRunner runner(window, catalogues);
    window.findChild<QCheckBox*>(QStringLiteral("HeroHead"))->setChecked(true);
    window.findChild<QCheckBox*>(QStringLiteral("HeroStory"))->setChecked(true);
    qm::app::SetNextNoticeAnswer(1);
    runner.Start(qm::download::RunRequest::HeroData(window.TickedKinds()));
    QTimer::singleShot(2500, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();
    saved = window.grab().save(folder + "/window-running.png") && saved;
    std::printf("strip: %s\n", window.Strip()->Text().toStdString().c_str());
    runner.Stop();
    qm::app::SetNextNoticeAnswer(1);
    QTimer::singleShot(1500, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();
    saved = window.grab().save(folder + "/window-stopped.png") && saved;
    std::printf("strip: %s\n", window.Strip()->Text().toStdString().c_str());

    qm::app::NoticeDialog notice(&window, {qm::text::Gbk("英雄资料下载完成"),
                                           qm::text::Gbk("下载完成"),
                                           qm::text::Gbk("共用时 12 秒\r\n文件保存在程序目录下的王者荣耀文件夹"),
                                           qm::app::OkButton,
                                           qm::app::ShieldSuccessGreenBanner,
                                           {}});
    notice.show();
    QApplication::processEvents();
    saved = notice.grab().save(folder + "/notice-done.png") && saved;
    std::printf("%s\n", saved ? "saved" : "not saved");
    return saved ? 0 : 1;
}
