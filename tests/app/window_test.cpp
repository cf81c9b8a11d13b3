#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

#include "app/window/main_window.h"
#include "app/window/progress_strip.h"
#include "app/window/report_list.h"
#include "app/window/tab_control.h"
#include "app/window/voice_sample.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/app/fixture_site.h"
#include "text/codepage.h"

using qm::app::MainWindow;
using qm::app::ReportList;
using qm::download::Kind;
using qm::download::RunRequest;

Q_DECLARE_METATYPE(qm::download::RunRequest)

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString Cell(const MainWindow& window, ReportList list, int row, int column)
{
    return QString::fromStdString(qm::text::GbkToUtf8(window.GetCell(list, row, column)));
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::LocalServer> server;
    std::unique_ptr<qm::test::TempDir> runDirectory;
    std::unique_ptr<qm::catalog::Catalogues> catalogues;
    std::unique_ptr<MainWindow> window;

    // A fresh window over fresh documents, shown and with its catalogues loaded.
    void OpenLoadedWindow()
    {
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        window = std::make_unique<MainWindow>(*catalogues);
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        window->show();
        QVERIFY(loaded.wait(20000));
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<RunRequest>();
        QStandardPaths::setTestModeEnabled(true);
        server = std::make_unique<qm::test::LocalServer>();
        runDirectory = std::make_unique<qm::test::TempDir>();
        qm::platform::SetRunDirectory(runDirectory->Path());
    }

    void init()
    {
        qm::test::ServeFixtureSite(*server);
        qm::http::SetTestRouting(server->Routing());
    }

    void cleanup()
    {
        window.reset();
        catalogues.reset();
    }

    void structure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fontPixels");  // 0: the default font

        const auto row = [](const char* name, const char* kind, const char* parent, QRect geometry, const char* text,
                            int pixels) {
            QTest::newRow(name) << U(name) << U(kind) << U(parent) << geometry << U(text) << pixels;
        };
        row("选择夹1", "qm::app::TabControl", "MainWindow", {0, 0, 656, 552}, "", 0);
        row("超级列表框_Hero", "qm::app::ReportListView", "英雄资料", {3, 24, 649, 400}, "", 16);
        row("分组框1", "QGroupBox", "英雄资料", {4, 425, 648, 79}, "选择下载内容", 12);
        row("按钮_Hero", "QPushButton", "英雄资料", {4, 508, 648, 40}, "下载英雄资料(共9项可选)", 12);
        row("超级列表框_Item", "qm::app::ReportListView", "装备资料", {3, 24, 649, 480}, "", 16);
        row("按钮_Item", "QPushButton", "装备资料", {4, 508, 648, 40}, "下载装备资料(1项)", 0);
        row("超级列表框_Ming", "qm::app::ReportListView", "铭文资料", {3, 24, 649, 480}, "", 16);
        row("按钮_Ming", "QPushButton", "铭文资料", {4, 508, 648, 40}, "下载铭文资料(1项)", 0);
        row("标签1", "QLabel", "分组框1", {4, 58, 640, 16}, "右击列表框内任意英雄选项可选择仅下载该英雄的资料", 14);
        row("HeroHead", "QCheckBox", "分组框1", {10, 18, 68, 16}, "英雄头像", 12);
        row("HeroSkill", "QCheckBox", "分组框1", {86, 18, 68, 16}, "技能图标", 12);
        row("HeroAudio", "QCheckBox", "分组框1", {162, 18, 98, 16}, "英雄/皮肤语音", 12);
        row("SkinBig", "QCheckBox", "分组框1", {270, 18, 68, 16}, "皮肤海报", 12);
        row("SkinHead", "QCheckBox", "分组框1", {346, 18, 68, 16}, "皮肤头像", 12);
        row("SkinMobile", "QCheckBox", "分组框1", {422, 18, 68, 16}, "皮肤大图", 12);
        row("HeroHistory", "QCheckBox", "分组框1", {498, 18, 68, 16}, "英雄历史", 12);
        row("HeroStory", "QCheckBox", "分组框1", {574, 18, 68, 16}, "英雄故事", 12);
        row("HeroCard", "QCheckBox", "分组框1", {294, 36, 68, 16}, "英雄卡片", 12);
    }

    void structure()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(int, fontPixels);
        OpenLoadedWindow();

        QCOMPARE(window->windowTitle(), QStringLiteral("Quillmere Ver:1.2.0"));
        // The tabs' 656 x 552 and the progress strip below them.
        QCOMPARE(window->size(), QSize(656, 552 + qm::app::ProgressStrip::Height));
        QCOMPARE(window->pos(), QPoint(50, 50));

        const QList<QWidget*> found = window->findChildren<QWidget*>(name);
        QCOMPARE(found.size(), 1);
        QWidget* widget = found.first();
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->geometry(), geometry);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QCOMPARE(button->text(), text);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            QCOMPARE(box->title(), text);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
        }
        if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            QVERIFY(!check->isChecked());
        }
        if (fontPixels > 0) {
            QCOMPARE(widget->font().pixelSize(), fontPixels);
            QCOMPARE(widget->font().families().value(0), U("黑体"));
            QCOMPARE(widget->font().weight(), QFont::Normal);
        } else {
            QCOMPARE(widget->font(), QApplication::font(widget));
        }
    }

    void columns_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("hero") << 0 << QStringList{"*",           "SID",         U("英雄ID"),  U("背景称号"),
                                                  U("英雄名称"), U("英雄定位"), U("上线时间")}
                              << QList<int>{0, 45, 70, 90, 90, 90, 90};
        QTest::newRow("item") << 1 << QStringList{"*",           "SID",         U("装备ID"),  U("装备名称"),
                                                  U("装备类型"), U("装备售价"), U("装备总价")}
                              << QList<int>{0, 45, 70, 120, 90, 90, 90};
        QTest::newRow("ming") << 2 << QStringList{"*",           "SID",         U("铭文ID"),  U("铭文名称"),
                                                  U("铭文颜色"), U("铭文等级"), U("铭文属性")}
                              << QList<int>{0, 45, 70, 90, 90, 90, 240};
    }

    void columns()
    {
        QFETCH(int, list);
        QFETCH(QStringList, headings);
        QFETCH(QList<int>, widths);
        OpenLoadedWindow();
        qm::app::ReportListView* view = window->List(static_cast<ReportList>(list));
        QCOMPARE(view->model()->columnCount(), 7);
        for (int column = 0; column < 7; ++column) {
            QCOMPARE(view->model()->headerData(column, Qt::Horizontal).toString(), headings[column]);
            QCOMPARE(view->header()->sectionSize(column), widths[column]);
            // One alignment, centred, for every visible column and its heading.
            const auto expected = column == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
            QCOMPARE(view->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), expected);
        }
        QVERIFY(view->header()->isSectionHidden(0));
        QVERIFY(view->model()->rowCount() > 0);
        QCOMPARE(view->model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }

    void fixtureCatalogues()
    {
        OpenLoadedWindow();
        QCOMPARE(static_cast<int>(catalogues->heroes.size()), 5);
        QCOMPARE(static_cast<int>(catalogues->items.size()), 4);
        QCOMPARE(static_cast<int>(catalogues->inscriptions.size()), 4);
        // What the screen shows is the text the catalogue code set.
        const qm::app::ReportListView* heroes = window->List(ReportList::超级列表框_Hero);
        QCOMPARE(heroes->model()->rowCount(), 5);
        QCOMPARE(heroes->model()->index(1, 4).data().toString(), U("石鼓"));
        QCOMPARE(heroes->model()->index(1, 5).data().toString(), U("坦克/游走"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, 0, 0), U("1"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, 4, 2), U("905"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Item, 2, 4), U("6"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 0, 6), U("物理攻击+2暴击率+0.5%"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 1, 6), U("<P>法术攻击+2</P>"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 2, 4), U("Blue"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, -1, 2), QString());
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, 5, 2), QString());
        QCOMPARE(window->SelectedRow(ReportList::超级列表框_Hero), -1);
        // The output root exists once the catalogues are in.
        QVERIFY(QFileInfo(QString::fromStdString(runDirectory->Join("王者荣耀"))).isDir());
    }

    void unreachableSiteGivesEmptyLists()
    {
        qm::http::TestRouting routing = server->Routing();
        routing.connectTo = {"pvp.qq.com:80:127.0.0.1:1"};  // nothing listens there
        qm::http::SetTestRouting(routing);
        OpenLoadedWindow();
        for (const ReportList list :
             {ReportList::超级列表框_Hero, ReportList::超级列表框_Item, ReportList::超级列表框_Ming}) {
            QCOMPARE(window->List(list)->model()->rowCount(), 0);
        }
        QVERIFY(catalogues->heroes.empty() && catalogues->items.empty() && catalogues->inscriptions.empty());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quillmere Ver:1.2.0"));
        // Each lost list is kept with its reason for the window to show later; no notice now.
        const auto failures = window->CatalogueFailures();
        QCOMPARE(failures.size(), std::size_t{3});
        QVERIFY(failures[0].list == qm::catalog::CatalogueKind::Heroes && !failures[0].reason.empty());
        QVERIFY(failures[2].list == qm::catalog::CatalogueKind::Inscriptions);
        // The strip says which lists are missing and why.
        const QString strip = window->Strip()->Text();
        QVERIFY2(strip.startsWith(U("英雄列表加载失败：")) && strip.contains(U("装备列表加载失败："))
                     && strip.contains(U("铭文列表加载失败：")),
                 qPrintable(strip));
    }

    void triggersWaitForTheCatalogues()
    {
        // The hero list arrives late: the window is up and answering, the triggers do nothing.
        server->Get("/web201605/js/herolist.json", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            response.set_content("[{\"ename\": 901, \"cname\": \"x\"}]", "application/json");
        });
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        window = std::make_unique<MainWindow>(*catalogues);
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        QSignalSpy requested(window.get(), &MainWindow::downloadRequested);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* heroButton = window->findChild<QAbstractButton*>(U("按钮_Hero"));
        QTest::mouseClick(heroButton, Qt::LeftButton);
        window->findChild<QAbstractButton*>(U("按钮_Item"))->click();
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(requested.count(), 0);

        QCOMPARE(window->Strip()->Text(), U("正在加载英雄、装备和铭文列表……"));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(window->Strip()->Text(), QString());
        QTest::mouseClick(heroButton, Qt::LeftButton);
        window->findChild<QAbstractButton*>(U("按钮_Item"))->click();
        window->findChild<QAbstractButton*>(U("按钮_Ming"))->click();
        QCOMPARE(requested.count(), 3);
        // Nothing is ticked: the hero request asks for no kind, and the run refuses it.
        QVERIFY(requested[0][0].value<RunRequest>() == RunRequest::HeroData({}));
        QVERIFY(requested[1][0].value<RunRequest>() == RunRequest::Icons(Kind::ItemHead));
        QVERIFY(requested[2][0].value<RunRequest>() == RunRequest::Icons(Kind::MingHead));
    }

    void rightClickShowsTheDownloadMenu()
    {
        OpenLoadedWindow();
        qm::app::ReportListView* heroes = window->List(ReportList::超级列表框_Hero);
        QSignalSpy requested(window.get(), &MainWindow::downloadRequested);
        const QPoint onSecondRow = heroes->visualRect(heroes->model()->index(1, 3)).center();
        emit heroes->customContextMenuRequested(onSecondRow);

        QMenu* menu = window->DownloadMenu();
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->objectName(), QStringLiteral("Download"));
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            texts << action->text();
        }
        QCOMPARE(texts, (QStringList{U("下载英雄头像"), U("下载技能图标"), U("下载皮肤海报"), U("下载皮肤头像"),
                                     U("下载皮肤大图"), U("下载英雄历史"), U("下载英雄故事"), U("下载英雄皮肤语音")}));
        // The commands read the selection: the row under the pointer is now selected.
        QCOMPARE(window->SelectedRow(ReportList::超级列表框_Hero), 1);
        menu->actions().constLast()->trigger();
        menu->hide();
        QCOMPARE(requested.count(), 1);
        QVERIFY(requested[0][0].value<RunRequest>()
                == RunRequest::SingleHero(Kind::HeroAudio, catalogues->heroes.at(1)));

        // Below the last row there is no hero, so no menu.
        emit heroes->customContextMenuRequested(QPoint(20, heroes->viewport()->height() - 5));
        QVERIFY(!menu->isVisible());
    }

    void callsFromAWorkerArriveInOrder()
    {
        OpenLoadedWindow();
        std::thread worker([this] {
            for (int i = 0; i < 2000; ++i) {
                const int row = window->InsertRow(ReportList::超级列表框_Ming, 1 << 30, std::to_string(i));
                window->SetCell(ReportList::超级列表框_Ming, row, 6, qm::text::Gbk("第") + std::to_string(i));
                window->SetStatus(qm::text::Gbk("进度") + std::to_string(i));
            }
            window->SetEnabled(qm::present::Control::选择夹1, false);
        });
        worker.join();
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), U("进度1999"), 10000);
        QTRY_VERIFY(!window->findChild<QWidget*>(U("选择夹1"))->isEnabled());
        QVERIFY(!window->findChild<QWidget*>(U("按钮_Hero"))->isEnabled());
        QCOMPARE(window->List(ReportList::超级列表框_Ming)->model()->rowCount(), 2004);
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 2003, 0), U("1999"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 2003, 6), U("第1999"));
        window->SetEnabled(qm::present::Control::选择夹1, true);
        QVERIFY(window->findChild<QWidget*>(U("按钮_Hero"))->isEnabled());
    }

    void doubleClickPlaysTheVoiceSample()
    {
        const std::string sample("ID3\x03\0\0mp3 sample bytes", 22);
        server->Serve("/images/yxzj/img201606/voice/902.mp3", sample, "audio/mpeg");
        server->Serve("/images/yxzj/img201606/voice/903.mp3", "missing", "text/html", 404);
        OpenLoadedWindow();
        qm::app::VoiceSample* voice = window->Voice();
        QSignalSpy playing(voice, &qm::app::VoiceSample::samplePlaying);
        QSignalSpy failed(voice, &qm::app::VoiceSample::sampleFailed);
        QVERIFY(voice->Player()->Player() == nullptr);  // no media stack until the first sample

        qm::app::ReportListView* heroes = window->List(ReportList::超级列表框_Hero);
        const QPoint secondRow = heroes->visualRect(heroes->model()->index(1, 2)).center();
        QTest::mouseClick(heroes->viewport(), Qt::LeftButton, {}, secondRow);
        QTest::mouseDClick(heroes->viewport(), Qt::LeftButton, {}, secondRow);
        QVERIFY(playing.wait(10000));
        const QString file = qm::app::VoiceSample::SampleFile();
        QCOMPARE(playing[0][0].toString(), file);
        QCOMPARE(qm::test::ReadFile(file.toStdString()), sample);
        QVERIFY(server->RequestLog().back() == "GET /images/yxzj/img201606/voice/902.mp3");
        QCOMPARE(voice->Player()->Player()->source(), QUrl::fromLocalFile(file));

        // A failed fetch neither plays nor touches the last good sample.
        const QPoint thirdRow = heroes->visualRect(heroes->model()->index(2, 2)).center();
        QTest::mouseClick(heroes->viewport(), Qt::LeftButton, {}, thirdRow);
        QTest::mouseDClick(heroes->viewport(), Qt::LeftButton, {}, thirdRow);
        // Said in the strip, with the reason; the player may add its own complaint about
        // the made-up first sample, so the fetch's is looked for among them.
        auto reasons = [&failed] {
            QStringList all;
            for (const QList<QVariant>& emitted : failed) {
                all << emitted.at(0).toString();
            }
            return all;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(reasons().contains(U("服务器答复 404")), qPrintable(reasons().join('|')),
                                  10000);
        QVERIFY2(window->Strip()->Text().startsWith(U("语音播放失败：")), qPrintable(window->Strip()->Text()));
        QCOMPARE(playing.count(), 1);
        QCOMPARE(qm::test::ReadFile(file.toStdString()), sample);
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
