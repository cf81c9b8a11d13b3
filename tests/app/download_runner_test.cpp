/*
 * Clicks the main window's download controls and checks what follows: the notices shown, the
 * window title, the progress strip, which controls are enabled and the files on disk. Its methods
 * share one window, runner, local server and output tree and run in the order declared, so each
 * puts back the delay, the refused hero and the tick boxes it changed. A failed check returns
 * before those lines, so later failures may follow from the first. Notices are answered from a
 * queue filled beforehand, then taken out and compared. The last method destroys the runner, so
 * new ones belong before it.
 */
#include "app/window/download_runner.h"

#include <unistd.h>

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <variant>

#include "app/window/main_window.h"
#include "app/window/notice.h"
#include "app/window/progress_strip.h"
#include "app/window/report_list.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "platform/run_lock.h"
#include "tests/app/fixture_site.h"
#include "text/codepage.h"

using qm::app::DownloadRunner;
using qm::app::MainWindow;
using qm::app::ReportList;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

// The window's controls start real downloads on the worker thread against the local
// fixture site, one at a time, and give the controls back when they end.
class DownloadRunnerTest : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the runner goes before the window and the
    // catalogues it was built with, and the server outlives them.
    std::unique_ptr<qm::test::LocalServer> server;
    std::unique_ptr<qm::test::TempDir> runDirectory;
    std::unique_ptr<qm::catalog::Catalogues> catalogues;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DownloadRunner> runner;
    // How long each head's answer is held back, in milliseconds. Atomic, like the two below,
    // because the test's thread and the server's handlers both use it.
    std::atomic<int> headDelayMs{0};
    // Counts a request on arrival, before any delay or refusal, so it shows that a transfer has
    // begun even when no answer has gone out.
    std::atomic<int> headRequests{0};
    std::atomic<int> refusedHeadId{0};  // this hero's head answers 503

    // Output("HeroHead/石鼓.jpg") is 王者荣耀/HeroHead/石鼓.jpg below the temporary run directory.
    std::string Output(const char* relative) const { return runDirectory->Join(std::string("王者荣耀/") + relative); }

private slots:
    // Routing and run directory are set before the window and the runner are built, so that
    // neither starts out on the defaults. Test mode keeps QStandardPaths away from the user's own
    // folders.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        server = std::make_unique<qm::test::LocalServer>();
        qm::test::ServeFixtureSite(*server);
        server->Get("/images/yxzj/img201606/heroimg/(\\d+)/\\d+\\.jpg",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        headRequests.fetch_add(1);
                        // Waits in steps, so that lowering the delay lets a waiting answer go at once.
                        for (int waited = 0; waited < headDelayMs.load(); waited += 5) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        }
                        // The number has to fill both the folder and the file name: 901 matches a
                        // path ending in "/901/901.jpg", and the leading slash keeps 1901 out. At
                        // 0 the heads used here all pass.
                        const std::string refused = std::to_string(refusedHeadId.load());
                        if (request.path.ends_with("/" + refused + "/" + refused + ".jpg")) {
                            response.status = 503;
                            return;
                        }
                        // The body repeats the request's path, so a saved file's content tells
                        // which address it came from.
                        response.set_content("JPEG" + request.path, "image/jpeg");
                    });
        qm::http::SetTestRouting(server->Routing());
        runDirectory = std::make_unique<qm::test::TempDir>();
        qm::platform::SetRunDirectory(runDirectory->Path());
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        window = std::make_unique<MainWindow>(*catalogues);
        runner = std::make_unique<DownloadRunner>(*window, *catalogues);
        connect(window.get(), &MainWindow::downloadRequested, runner.get(), &DownloadRunner::Start);
        // Made before show(), so the signal cannot be missed however soon it comes.
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        window->show();
        QVERIFY(loaded.wait(20000));
    }

    // The runner goes first because it was built on the window. After the last method it is
    // already gone, and resetting it again does nothing.
    void cleanupTestCase()
    {
        runner.reset();
        window.reset();
        qm::http::SetTestRouting({});
    }

    void bulkRunKeepsTheWindowAliveAndIgnoresOtherTriggers()
    {
        // No head can arrive before 150 ms, so the item click, some 50 ms into the run, falls in
        // the middle of it.
        headDelayMs = 150;
        auto* heroHead = window->findChild<QCheckBox*>(QStringLiteral("HeroHead"));
        auto* heroButton = window->findChild<QPushButton*>(U("按钮_Hero"));
        auto* itemButton = window->findChild<QPushButton*>(U("按钮_Item"));
        heroHead->setChecked(true);
        QSignalSpy finished(runner.get(), &DownloadRunner::finished);

        // Queued before the click, because the notice is shown and answered inside click(): the
        // runner is already busy when that returns.
        qm::app::SetNextNoticeAnswer(1);  // the start notice
        heroButton->click();
        QVERIFY(runner->Busy());
        QVERIFY(!heroButton->isEnabled());
        // The window's thread is free while the files come: events run, and another
        // download control does nothing.
        QTest::qWait(50);
        itemButton->click();
        // Just the start notice: the item click has raised none of its own. Taking it here leaves
        // the list empty for the count after the run.
        QCOMPARE(qm::app::TakeAnsweredNotices().size(), size_t{1});

        qm::app::SetNextNoticeAnswer(1);  // the completion notice
        QVERIFY(finished.wait(30000));
        QVERIFY(heroButton->isEnabled());
        // Compares the beginning alone, since the elapsed time that follows differs from run to
        // run.
        QVERIFY(window->windowTitle().startsWith(U("[英雄资料]下载完成  【本次耗时：")));
        const auto notices = qm::app::TakeAnsweredNotices();
        QCOMPARE(notices.size(), size_t{1});
        // Notice texts are GBK and have to be converted before they can be compared with the UTF-8
        // literals.
        QCOMPARE(QString::fromStdString(qm::text::GbkToUtf8(notices[0].mainInstruction)), U("[英雄资料]下载完成"));
        QCOMPARE(QString::fromStdString(qm::test::ReadFile(Output("HeroHead/青岚.jpg"))),
                 QStringLiteral("JPEG/images/yxzj/img201606/heroimg/901/901.jpg"));
        heroHead->setChecked(false);
        headDelayMs = 0;
    }

    // Starts a single download from the menu on the list's second row, whose hero is 石鼓, number
    // 902. No answer is queued, because this way of starting shows no notice at either end, which
    // the empty list confirms. The 300 ms delay keeps the run going while the disabled pages are
    // checked.
    void menuCommandDisablesThePagesUntilItEnds()
    {
        headDelayMs = 300;
        auto* list = window->List(ReportList::超级列表框_Hero);
        list->setCurrentIndex(list->model()->index(1, 1));
        QSignalSpy finished(runner.get(), &DownloadRunner::finished);
        window->DownloadMenu()->actions().at(0)->trigger();
        auto* tabs = window->findChild<QWidget*>(U("选择夹1"));
        QVERIFY(!tabs->isEnabled());
        QVERIFY(finished.wait(30000));
        QVERIFY(tabs->isEnabled());
        QCOMPARE(window->windowTitle(), U("[石鼓(英雄头像)]下载完成"));
        QVERIFY(qm::app::TakeAnsweredNotices().empty());
        QCOMPARE(QString::fromStdString(qm::test::ReadFile(Output("HeroHead/石鼓.jpg"))),
                 QStringLiteral("JPEG/images/yxzj/img201606/heroimg/902/902.jpg"));
        headDelayMs = 0;
    }

    void completionNoticeListsTheFilesThatFailed()
    {
        // Hero 901 is 青岚, whose picture an earlier method has saved. The check relies on the run
        // asking for it again although the file is there.
        refusedHeadId = 901;
        auto* heroHead = window->findChild<QCheckBox*>(QStringLiteral("HeroHead"));
        heroHead->setChecked(true);
        QSignalSpy finished(runner.get(), &DownloadRunner::finished);
        // One answer for the start notice and one for the completion notice, both queued now
        // because the wait below covers the whole run. The first notice must carry no details; the
        // failed file is listed in the second.
        qm::app::SetNextNoticeAnswer(1);
        qm::app::SetNextNoticeAnswer(1);
        window->findChild<QPushButton*>(U("按钮_Hero"))->click();
        QVERIFY(finished.wait(30000));
        const auto notices = qm::app::TakeAnsweredNotices();
        QCOMPARE(notices.size(), size_t{2});
        QVERIFY(notices[0].details.empty());
        const QString details = QString::fromStdString(qm::text::GbkToUtf8(notices[1].details));
        QVERIFY2(details.contains(U("青岚.jpg: 服务器答复 503")), qPrintable(details));
        heroHead->setChecked(false);
        refusedHeadId = 0;
    }

    // Ticks nothing and relies on the earlier methods having unticked HeroHead. The runner emits
    // finished even for a run it refuses, and does so within click(), so the count is checked
    // without waiting.
    void refusalLeavesTheControlsAsTheyWere()
    {
        QSignalSpy finished(runner.get(), &DownloadRunner::finished);
        const QString caption = window->windowTitle();
        qm::app::SetNextNoticeAnswer(1);
        window->findChild<QPushButton*>(U("按钮_Hero"))->click();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!runner->Busy());
        QCOMPARE(window->windowTitle(), caption);
        const auto notices = qm::app::TakeAnsweredNotices();
        QCOMPARE(notices.size(), size_t{1});
        QCOMPARE(notices[0].icon, qm::app::ShieldErrorRedBanner);
    }

    // Another run (a timer's terminal run, say) holds the tree: the window says who and
    // starts nothing, so the two never sweep each other's temporary files.
    void aSecondRunOnTheSameTreeIsRefused()
    {
        // The lock lives in `held` until the method returns, which frees the tree for the next
        // method.
        auto held = qm::platform::RunLock::Acquire(runDirectory->Join("王者荣耀"));
        QVERIFY(std::holds_alternative<qm::platform::RunLock>(held));
        auto* heroHead = window->findChild<QCheckBox*>(QStringLiteral("HeroHead"));
        heroHead->setChecked(true);
        const int before = headRequests.load();
        QSignalSpy finished(runner.get(), &DownloadRunner::finished);
        qm::app::SetNextNoticeAnswer(1);
        window->findChild<QPushButton*>(U("按钮_Hero"))->click();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!runner->Busy());
        const auto notices = qm::app::TakeAnsweredNotices();
        QCOMPARE(notices.size(), size_t{1});
        QCOMPARE(notices[0].icon, qm::app::ShieldErrorRedBanner);
        const QString content = QString::fromStdString(qm::text::GbkToUtf8(notices[0].content));
        // The lock was taken by this very process, so the holder the notice names is the test's
        // own process number.
        QVERIFY2(content.contains(QStringLiteral("进程 %1").arg(getpid())), qPrintable(content));
        // An unchanged count shows that the refused run asked the server for no head.
        QCOMPARE(headRequests.load(), before);
        heroHead->setChecked(false);
    }

    // The strip says how far a run is while every other download control is disabled;
    // Stop ends the run at once with a notice that says so, and the strip keeps the
    // run's summary.
    void stripShowsProgressAndStopEndsTheRun()
    {
        // A minute outlasts every wait below, so no head arrives by itself and the strip stays at
        // 0 of 5 until Stop is clicked.
        headDelayMs = 60000;
        auto* heroHead = window->findChild<QCheckBox*>(QStringLiteral("HeroHead"));
        auto* heroSkill = window->findChild<QCheckBox*>(QStringLiteral("HeroSkill"));
        auto* itemButton = window->findChild<QPushButton*>(U("按钮_Item"));
        auto* strip = window->Strip();
        heroHead->setChecked(true);
        QSignalSpy finished(runner.get(), &DownloadRunner::finished);
        qm::app::SetNextNoticeAnswer(1);
        window->findChild<QPushButton*>(U("按钮_Hero"))->click();
        QVERIFY(runner->Busy());
        QVERIFY(!itemButton->isEnabled());
        QVERIFY(!heroSkill->isEnabled());
        QVERIFY(!window->DownloadMenu()->actions().at(0)->isEnabled());
        QVERIFY(strip->StopButton()->isVisible());
        // Every hero's head is asked for at once; none has come yet.
        QTRY_VERIFY2_WITH_TIMEOUT(strip->Text().startsWith(U("已完成 0 / 5 个文件 · 0 B")), qPrintable(strip->Text()), 10000);
        // No failure yet: no failure count beside the line.
        QVERIFY(!strip->FailuresButton()->isVisible());

        const auto stopping = std::chrono::steady_clock::now();
        qm::app::SetNextNoticeAnswer(1);
        strip->StopButton()->click();
        QVERIFY(finished.wait(5000));
        // Far below the 60 seconds the answers are held back, so the run cannot have ended by
        // waiting for its transfers.
        QVERIFY(std::chrono::steady_clock::now() - stopping < std::chrono::seconds(2));
        const auto notices = qm::app::TakeAnsweredNotices();
        QCOMPARE(notices.size(), size_t{2});
        QCOMPARE(QString::fromStdString(qm::text::GbkToUtf8(notices[1].mainInstruction)), U("[英雄资料]下载已停止"));
        QVERIFY(window->windowTitle().startsWith(U("[英雄资料]下载已停止")));
        QVERIFY2(strip->Text().startsWith(U("上次：")), qPrintable(strip->Text()));
        QVERIFY(itemButton->isEnabled() && heroSkill->isEnabled() && !strip->StopButton()->isVisible());
        QVERIFY(window->DownloadMenu()->actions().at(0)->isEnabled());
        // Nothing half-written: only whole pictures, no temporary files.
        for (const auto& entry : std::filesystem::directory_iterator(Output("HeroHead"))) {
            const std::string name = entry.path().filename().string();
            QVERIFY2(!name.starts_with("."), name.c_str());
            QVERIFY(qm::test::ReadFile(entry.path().string()).starts_with("JPEG/images/"));
        }
        heroHead->setChecked(false);
        // Also releases the handlers still sleeping on the server: they read the delay again every
        // 5 ms and would otherwise stay for the rest of the minute.
        headDelayMs = 0;
    }

    // Last: closing the window in the middle of a run (the runner goes with it) aborts
    // the transfers in flight at once and writes nothing more.
    void closingDuringARunStopsItWithinASecond()
    {
        headDelayMs = 60000;
        auto* heroHead = window->findChild<QCheckBox*>(QStringLiteral("HeroHead"));
        heroHead->setChecked(true);
        const int before = headRequests.load();
        qm::app::SetNextNoticeAnswer(1);
        window->findChild<QPushButton*>(U("按钮_Hero"))->click();
        // Closing has to meet transfers in flight, so this waits until at least one new request
        // has reached the server.
        QTRY_VERIFY_WITH_TIMEOUT(headRequests.load() > before, 10000);
        QVERIFY(runner->Busy());

        const auto closing = std::chrono::steady_clock::now();
        window->close();
        // Timed together with close(): destroying the runner has to end the running download, and
        // the one-second limit shows that it does not wait out the delayed answers.
        runner.reset();
        const auto took = std::chrono::steady_clock::now() - closing;
        QVERIFY2(took < std::chrono::seconds(1),
                 qPrintable(
                     QStringLiteral("%1 ms").arg(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
        headDelayMs = 0;
        // Drops the start notice, which is of no interest here.
        qm::app::TakeAnsweredNotices();
    }
};

// Qt Test runs the private slots in the order they are declared, between initTestCase and
// cleanupTestCase, and the shared state depends on that.
QTEST_MAIN(DownloadRunnerTest)
#include "download_runner_test.moc"
