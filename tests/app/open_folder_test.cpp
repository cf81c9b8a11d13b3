// The end of a run that saved files offers the output folder: the completion notice's
// 打开文件夹 button and the desktop notification's action. The suite runs on a private
// session bus (dbus-run-session) where stand-ins for the file manager and the notification
// daemon record the calls they get.
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

#include "app/window/download_runner.h"
#include "app/desktop/file_manager.h"
#include "app/window/main_window.h"
#include "app/window/notice.h"
#include "download/hero_ref.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/app/bus_standins.h"
#include "tests/app/fixture_site.h"
#include "text/codepage.h"

using qm::app::DownloadRunner;
using qm::app::MainWindow;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

class OpenFolderTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::BusStandIns> standIns;
    std::unique_ptr<qm::test::LocalServer> server;
    std::unique_ptr<qm::test::TempDir> runDirectory;
    std::unique_ptr<qm::catalog::Catalogues> catalogues;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DownloadRunner> runner;
    qm::test::UrlCatcher urls;
    std::atomic<bool> headsMissing{false};

    QUrl Root() const { return QUrl::fromLocalFile(QString::fromStdString(qm::download::OutputRoot().string())); }
    QString ShowRoot() const { return "ShowFolders " + Root().toString(QUrl::FullyEncoded); }

    // A bulk run of the heroes' heads, its two notices answered as given; returns the
    // completion notice.
    qm::app::Notice RunHeads(int completionAnswer)
    {
        QSignalSpy finished(runner.get(), &DownloadRunner::finished);
        qm::app::SetNextNoticeAnswer(qm::app::IdOk);
        qm::app::SetNextNoticeAnswer(completionAnswer);
        runner->Start(qm::download::RunRequest::HeroData({qm::download::Kind::HeroHead}));
        if (!finished.wait(30000)) {
            return {};
        }
        const std::vector<qm::app::Notice> notices = qm::app::TakeAnsweredNotices();
        // The start notice never offers the folder.
        return notices.size() == 2 && notices[0].commonButtons == qm::app::OkButton ? notices[1] : qm::app::Notice{};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        QStandardPaths::setTestModeEnabled(true);
        standIns = std::make_unique<qm::test::BusStandIns>();
        QVERIFY(standIns->Started());
        QVERIFY(standIns->Own(FileManagerService));
        QVERIFY(standIns->Own(NotificationsService));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "Open");

        server = std::make_unique<qm::test::LocalServer>();
        qm::test::ServeFixtureSite(*server);
        server->Get("/images/yxzj/img201606/heroimg/(\\d+)/\\d+\\.jpg",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        if (headsMissing) {
                            response.status = 404;
                            return;
                        }
                        response.set_content("JPEG" + request.path, "image/jpeg");
                    });
        qm::http::SetTestRouting(server->Routing());
        runDirectory = std::make_unique<qm::test::TempDir>();
        qm::platform::SetRunDirectory(runDirectory->Path());
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        // Never shown, so never the active window: every run's end is also notified.
        window = std::make_unique<MainWindow>(*catalogues);
        runner = std::make_unique<DownloadRunner>(*window, *catalogues);
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        QVERIFY(loaded.wait(20000));
    }

    void cleanupTestCase()
    {
        runner.reset();
        window.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        standIns.reset();
        qm::http::SetTestRouting({});
    }

    void runThatSavedFilesOffersTheFolder()
    {
        const qm::app::Notice done = RunHeads(qm::app::IdOpenFolder);
        QCOMPARE(QString::fromStdString(qm::text::GbkToUtf8(done.mainInstruction)), U("[英雄资料]下载完成"));
        QCOMPARE(done.commonButtons, qm::app::OkButton | qm::app::OpenFolderButton);
        QCOMPARE(done.icon, qm::app::ShieldSuccessGreenBanner);
        // The answer 打开文件夹 asks the file manager for the output root.
        QTRY_COMPARE(standIns->fileManager->record.Calls(), QStringList{ShowRoot()});
        standIns->fileManager->record.Take();

        // The notification carries the same action, and taking it opens the folder too.
        QTRY_COMPARE(standIns->notifications->record.Calls(),
                     QStringList{U("Notify 下载完成 | open-folder 打开文件夹")});
        standIns->notifications->record.Take();
        standIns->InvokeAction(1, QStringLiteral("open-folder"));
        QTRY_COMPARE(standIns->fileManager->record.Calls(), QStringList{ShowRoot()});
        standIns->fileManager->record.Take();
        // Another notification's action, or another action, opens nothing.
        standIns->InvokeAction(2, QStringLiteral("open-folder"));
        standIns->InvokeAction(1, QStringLiteral("default"));
        QTest::qWait(200);
        QVERIFY(standIns->fileManager->record.Take().isEmpty());
        QVERIFY(urls.opened.isEmpty());
    }

    void runThatSavedNothingOffersNothing()
    {
        headsMissing = true;
        const qm::app::Notice done = RunHeads(qm::app::IdOk);
        headsMissing = false;
        QCOMPARE(QString::fromStdString(qm::text::GbkToUtf8(done.mainInstruction)), U("[英雄资料]下载完成"));
        QCOMPARE(done.commonButtons, qm::app::OkButton);
        QTRY_COMPARE(standIns->notifications->record.Calls(), QStringList{U("Notify 下载完成 | ")});
        standIns->notifications->record.Take();
        QVERIFY(standIns->fileManager->record.Take().isEmpty());
    }

    // The notice shown for real: its button opens the folder; Return still answers OK.
    void clickingTheButtonOpensTheFolder_data()
    {
        QTest::addColumn<bool>("click");
        QTest::addColumn<int>("answer");
        QTest::newRow("打开文件夹") << true << qm::app::IdOpenFolder;
        QTest::newRow("Return") << false << qm::app::IdOk;
    }

    void clickingTheButtonOpensTheFolder()
    {
        QFETCH(bool, click);
        QFETCH(int, answer);
        QTimer::singleShot(50, this, [click] {
            auto* dialog = qobject_cast<qm::app::NoticeDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                return;
            }
            for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                if (click && button->text() == U("打开文件夹")) {
                    button->click();
                    return;
                }
            }
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        });
        using qm::text::Gbk;
        QCOMPARE(window->ShowNotice(Gbk("[英雄资料]下载完成"), Gbk("下载完成"), Gbk("完成"),
                                    qm::present::NoticeIcon::Done, {}, qm::present::NoticeOffer::OpenOutputFolder),
                 answer);
        QTRY_COMPARE(standIns->fileManager->record.Calls(), click ? QStringList{ShowRoot()} : QStringList{});
        standIns->fileManager->record.Take();
    }

    void withoutAFileManagerTheDesktopOpensIt()
    {
        standIns->Disown(FileManagerService);
        qm::app::SetNextNoticeAnswer(qm::app::IdOpenFolder);
        using qm::text::Gbk;
        window->ShowNotice(Gbk("[英雄资料]下载完成"), Gbk("下载完成"), Gbk("完成"), qm::present::NoticeIcon::Done, {},
                           qm::present::NoticeOffer::OpenOutputFolder);
        qm::app::TakeAnsweredNotices();
        QTRY_COMPARE(urls.opened, QList<QUrl>{Root()});
        QVERIFY(standIns->fileManager->record.Take().isEmpty());
        urls.opened.clear();
        QVERIFY(standIns->Own(FileManagerService));
    }

    // The window never waits for the file manager: the call returns while a hung one
    // still holds its answer, and an error answer, when it comes, opens the folder through
    // the desktop instead.
    void aHungFileManagerNeverHoldsTheWindow()
    {
        standIns->fileManager->hold = true;
        qm::app::ShowFolders(qm::download::OutputRoot());
        QTRY_COMPARE(standIns->fileManager->record.Calls(), QStringList{ShowRoot()});
        QCoreApplication::processEvents();
        QVERIFY(urls.opened.isEmpty());
        standIns->fileManager->AnswerHeld(true);
        QTRY_COMPARE(urls.opened, QList<QUrl>{Root()});
        standIns->fileManager->hold = false;
        standIns->fileManager->record.Take();
        urls.opened.clear();
    }
};

QTEST_MAIN(OpenFolderTest)
#include "open_folder_test.moc"
