// The 已保存 tab, its viewer, hero panel and picture actions, in-process on the offscreen
// platform. The suite runs on a private session bus (dbus-run-session) where stand-ins
// for the file manager and the desktop portal record the calls they get.

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/window/download_runner.h"
#include "app/gallery/gallery_view.h"
#include "app/gallery/hero_panel.h"
#include "app/window/main_window.h"
#include "app/window/notice.h"
#include "app/gallery/output_folder.h"
#include "app/gallery/picture_viewer.h"
#include "app/window/report_list.h"
#include "app/gallery/saved_tab.h"
#include "app/window/start_up.h"
#include "app/window/voice_sample.h"
#include "app/desktop/wallpaper_portal.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/app/bus_standins.h"
#include "tests/app/fixture_site.h"
#include "text/codepage.h"

namespace fs = std::filesystem;
using qm::app::MainWindow;
using qm::app::SavedTab;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

class GalleryTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::TempDir> home;
    std::unique_ptr<qm::test::TempDir> runDirectory;
    std::unique_ptr<qm::test::LocalServer> server;
    std::unique_ptr<qm::catalog::Catalogues> catalogues;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<qm::app::DownloadRunner> runner;
    std::unique_ptr<qm::test::BusStandIns> standIns;
    qm::test::FileManagerStandIn* fileManager = nullptr;
    qm::test::PortalStandIn* portal = nullptr;
    qm::test::UrlCatcher urls;
    SavedTab* tab = nullptr;

    fs::path Saved(const char* relative) const { return fs::path(runDirectory->Path()) / "王者荣耀" / relative; }

    void Picture(const char* relative, QSize size, QColor colour)
    {
        fs::create_directories(Saved(relative).parent_path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(QString::fromStdString(Saved(relative).string())));
    }

    void TextFile(const char* relative, const char* utf8)
    {
        fs::create_directories(Saved(relative).parent_path());
        std::ofstream(Saved(relative), std::ios::binary) << qm::text::Utf8ToAnsi(std::string_view(utf8));
    }

    const qm::app::ShownGroup* Group(const QString& name) const
    {
        for (const auto& group : tab->View()->Groups()) {
            if (group.name == name) {
                return &group;
            }
        }
        return nullptr;
    }

    QStringList MenuTexts(QMenu* menu) const
    {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        return texts;
    }

    QAction* MenuAction(QMenu* menu, const char* text) const
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == U(text)) {
                return action;
            }
        }
        return nullptr;
    }

    bool ProbePortal()
    {
        QSignalSpy known(tab->Portal(), &qm::app::WallpaperPortal::availabilityKnown);
        tab->Portal()->Probe();
        return known.wait(5000) && known.first().first().toBool();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
        home = std::make_unique<qm::test::TempDir>();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home->Join("config")));
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home->Join("cache")));

        runDirectory = std::make_unique<qm::test::TempDir>();
        qm::platform::SetRunDirectory(runDirectory->Path());
        Picture("SkinBig/青岚_1.jpg", {400, 200}, Qt::darkBlue);
        Picture("SkinBig/青岚_2.jpg", {400, 200}, Qt::darkGreen);
        Picture("SkinBig/青岚_3.jpg", {2000, 1000}, Qt::darkRed);
        Picture("HeroHead/青岚.jpg", {150, 150}, Qt::darkCyan);
        Picture("ItemHead/铁木短剑.jpg", {64, 64}, Qt::gray);
        TextFile("HeroAudio/青岚/霜夜/出鞘.mp3", "not really sound");
        TextFile("HeroHistory/历史上的TA_青岚.txt", "<p>青岚生于山中。</p> <p>后入江湖。</p>");
        TextFile("HeroStory/英雄故事_青岚.txt", "风起时，她已远去。\r\n再无消息。");

        standIns = std::make_unique<qm::test::BusStandIns>();
        QVERIFY(standIns->Started());
        fileManager = standIns->fileManager;
        portal = standIns->portal;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "Open");

        server = std::make_unique<qm::test::LocalServer>();
        qm::test::ServeFixtureSite(*server);
        server->Get("/images/yxzj/img201606/heroimg/(\\d+)/\\d+\\.jpg",
                    [](const httplib::Request& request, httplib::Response& response) {
                        response.set_content("JPEG" + request.path, "image/jpeg");
                    });
        qm::http::SetTestRouting(server->Routing());
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        window = std::make_unique<MainWindow>(*catalogues);
        runner = std::make_unique<qm::app::DownloadRunner>(*window, *catalogues);
        connect(window.get(), &MainWindow::downloadRequested, runner.get(), &qm::app::DownloadRunner::Start);
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        window->show();
        QVERIFY(loaded.wait(20000));
        tab = window->Saved();
        window->findChild<QTabBar*>()->setCurrentIndex(3);
        QTRY_VERIFY(!tab->Scanning());
    }

    void cleanupTestCase()
    {
        runner.reset();
        window.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        standIns.reset();
        qm::http::SetTestRouting({});
    }

    void heroListShowsTheSavedHead()
    {
        const QAbstractItemModel* heroes = window->List(qm::app::ReportList::超级列表框_Hero)->model();
        // 青岚 (first row) has a saved head, 石鼓 none; the cells' texts stay.
        QTRY_VERIFY(!heroes->index(0, 4).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(heroes->index(1, 4).data(Qt::DecorationRole).isNull());
        QCOMPARE(heroes->index(0, 4).data().toString(), U("青岚"));
    }

    void tabGroupsFiltersAndSearches()
    {
        const qm::app::ShownGroup* hero = Group(U("青岚"));
        QVERIFY(hero);
        QCOMPARE(hero->pictures.size(), size_t{4});
        QCOMPARE(hero->voiceLines, 1);
        QVERIFY(hero->history && hero->story);
        QVERIFY(Group(U("装备图标")));
        // Thumbnails come from the workers; the first screen's arrive.
        QTRY_VERIFY(tab->View()->HasThumbnail(QString::fromStdString(Saved("SkinBig/青岚_1.jpg").string())));
        // Once every one on screen is in, a paint says the screen is whole.
        QSignalSpy whole(tab->View(), &qm::app::GalleryView::screenDrawn);
        tab->View()->viewport()->update();
        QTRY_VERIFY(!whole.isEmpty());
        for (const QString& file : tab->View()->VisibleFiles()) {
            QVERIFY2(tab->View()->HasThumbnail(file), qPrintable(file));
        }

        tab->KindFilter()->setCurrentIndex(tab->KindFilter()->findText(U("皮肤海报")));
        QCOMPARE(Group(U("青岚"))->pictures.size(), size_t{3});
        QVERIFY(!Group(U("装备图标")));
        tab->KindFilter()->setCurrentIndex(0);
        tab->Search()->setText(QStringLiteral("qinglan"));
        QCOMPARE(tab->View()->Groups().size(), size_t{1});
        tab->Search()->setText(QStringLiteral("zzz"));
        QCOMPARE(tab->View()->Groups().size(), size_t{0});
        tab->Search()->clear();
    }

    void viewerKeys()
    {
        tab->OpenViewer(0, 0);
        qm::app::PictureViewer* viewer = tab->Viewer();
        QVERIFY(viewer);
        QTRY_VERIFY(!viewer->Canvas()->Image().isNull());
        QVERIFY(QTest::qWaitForWindowExposed(viewer));

        const auto current = [&] {
            return QString::fromStdString(fs::path(viewer->CurrentFile().toStdString()).filename().string());
        };
        QCOMPARE(current(), U("青岚_1.jpg"));
        QTest::keyClick(viewer, Qt::Key_Right);
        QCOMPARE(current(), U("青岚_2.jpg"));
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Right);  // the group ends: it stays on the last
        QCOMPARE(current(), U("青岚.jpg"));
        QTest::keyClick(viewer, Qt::Key_Left);
        QCOMPARE(current(), U("青岚_3.jpg"));

        // The large poster is fitted into the window, then shown 1:1 and fitted again.
        QTRY_COMPARE(viewer->Canvas()->Image().size(), QSize(2000, 1000));
        QVERIFY(viewer->Canvas()->PictureRect().width() <= viewer->width());
        QTest::keyClick(viewer, Qt::Key_1);
        QVERIFY(viewer->ActualSize());
        QCOMPARE(viewer->Canvas()->PictureRect().size(), QSize(2000, 1000));
        QTest::keyClick(viewer, Qt::Key_1);
        QVERIFY(!viewer->ActualSize());
        QVERIFY(viewer->Canvas()->PictureRect().width() < 2000);

        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!tab->Viewer());
    }

    void heroPanelPlaysVoicesAndShowsTexts()
    {
        tab->OpenHeroPanel(0);
        qm::app::HeroPanel* panel = tab->Panel();
        QVERIFY(panel);
        QTreeWidgetItem* skin = panel->Voices()->topLevelItem(0);
        QCOMPARE(skin->text(0), U("霜夜"));
        QTreeWidgetItem* line = skin->child(0);
        QCOMPARE(line->text(0), U("出鞘"));
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QRect place = panel->Voices()->visualItemRect(line);
        QTest::mouseClick(panel->Voices()->viewport(), Qt::LeftButton, {}, place.center());
        // The window's one player gets the line as an open file, never by its name.
        QMediaPlayer* player = window->Voice()->Player()->Player();
        QVERIFY(player);
        QCOMPARE(window->Voice()->Player()->Owner(), panel);
        QVERIFY(player->sourceDevice());
        QTRY_COMPARE(panel->History(), U("青岚生于山中。\n后入江湖。"));
        QCOMPARE(panel->Story(), U("风起时，她已远去。\n再无消息。"));
        panel->close();
    }

    void actionsReachTheFileManagerAndThePortal()
    {
        const QString poster = QString::fromStdString(Saved("SkinBig/青岚_1.jpg").string());
        QVERIFY(standIns->Own(QStringLiteral("org.freedesktop.FileManager1")));
        QVERIFY(standIns->Own(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(ProbePortal());

        QMenu* menu = tab->PictureMenu(poster);
        QCOMPARE(MenuTexts(menu), (QStringList{U("打开所在文件夹"), U("复制图片"), U("设为壁纸")}));
        // The calls return at once; the stand-in's record shows they arrived.
        MenuAction(menu, "打开所在文件夹")->trigger();
        QTRY_COMPARE(fileManager->record.Calls(),
                     QStringList{"ShowItems " + QUrl::fromLocalFile(poster).toString(QUrl::FullyEncoded)});
        fileManager->record.Take();
        tab->findChild<QPushButton*>(QStringLiteral("OpenFolder"))->click();
        QTRY_COMPARE(fileManager->record.Calls(),
                     QStringList{"ShowFolders "
                                 + QUrl::fromLocalFile(QString::fromStdString(Saved("").parent_path().string()))
                                       .toString(QUrl::FullyEncoded)});
        fileManager->record.Take();

        MenuAction(menu, "复制图片")->trigger();
        QTRY_COMPARE(QGuiApplication::clipboard()->image().size(), QSize(400, 200));

        MenuAction(menu, "设为壁纸")->trigger();
        const qint64 bytes = QFileInfo(poster).size();
        QTRY_COMPARE(
            portal->record.Calls(),
            QStringList{QStringLiteral("SetWallpaperFile [] %1 bytes set-on=background show-preview=1").arg(bytes)});
        portal->record.Take();
        QVERIFY(urls.opened.isEmpty());
        delete menu;
    }

    void withoutThemTheFolderOpensAndWallpaperHides()
    {
        const QString poster = QString::fromStdString(Saved("SkinBig/青岚_1.jpg").string());
        standIns->Disown(QStringLiteral("org.freedesktop.FileManager1"));
        standIns->Disown(QStringLiteral("org.freedesktop.portal.Desktop"));
        QVERIFY(!ProbePortal());

        QMenu* menu = tab->PictureMenu(poster);
        QCOMPARE(MenuTexts(menu), (QStringList{U("打开所在文件夹"), U("复制图片")}));
        MenuAction(menu, "打开所在文件夹")->trigger();
        QTRY_COMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(Saved("SkinBig").string()))});
        QVERIFY(fileManager->record.Take().isEmpty());
        urls.opened.clear();
        delete menu;
    }

    void runsAppearWithinASecond()
    {
        QSignalSpy settled(runner.get(), &qm::app::DownloadRunner::fileSettled);
        QSignalSpy finished(runner.get(), &qm::app::DownloadRunner::finished);
        qm::app::SetNextNoticeAnswer(1);
        qm::app::SetNextNoticeAnswer(1);
        runner->Start(qm::download::RunRequest::HeroData({qm::download::Kind::HeroHead}));
        QVERIFY(!tab->ChangeButton()->isEnabled());
        QVERIFY(settled.wait(10000));
        const auto first = settled.first().first().value<qm::transfer::FileOutcome>();
        QCOMPARE(first.status, qm::transfer::FileStatus::Written);
        const QString head = QString::fromStdString(first.path.string());
        const auto shown = [&] {
            for (const auto& group : tab->View()->Groups()) {
                for (const auto& picture : group.pictures) {
                    if (picture.path == head) {
                        return true;
                    }
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 1000);
        QVERIFY(finished.wait(20000));
        QVERIFY(tab->ChangeButton()->isEnabled());
        QVERIFY(!tab->Scanning());  // followed from the events, never walked again
        QTRY_VERIFY(Group(U("石鼓")));
        qm::app::TakeAnsweredNotices();
    }

    void outputFolderIsKeptAndUsedAtStart()
    {
        qm::test::TempDir elsewhere;
        const QString chosen = QString::fromStdString(elsewhere.Path());
        SavedTab::SetFolderChooser([chosen](QWidget*, const QString&) { return chosen; });
        QSignalSpy changed(tab, &SavedTab::outputFolderChanged);
        tab->SetRunning(true);
        tab->ChangeFolder();
        QCOMPARE(changed.size(), 0);
        tab->SetRunning(false);
        tab->ChangeButton()->click();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(qm::app::ChosenOutputFolder(), chosen);
        QCOMPARE(QString::fromStdString(qm::platform::RunDirectoryOnDisk()), chosen);
        QVERIFY(QFileInfo(chosen + U("/王者荣耀")).isDir());
        QTRY_VERIFY(!tab->Scanning());
        QVERIFY(tab->View()->Groups().empty());
        QVERIFY(tab->FolderLabel()->toolTip().startsWith(chosen));
        // The settings file is ours, under the test's config folder, and start-up takes it.
        QVERIFY(QFileInfo::exists(QString::fromStdString(home->Join("config/quillmere/quillmere.conf"))));
        qm::platform::SetRunDirectory(runDirectory->Path());
        qm::app::ChooseRunDirectory();
        QCOMPARE(QString::fromStdString(qm::platform::RunDirectoryOnDisk()), chosen);

        SavedTab::SetFolderChooser({});
        qm::app::KeepOutputFolder({});
        qm::platform::SetRunDirectory(runDirectory->Path());
    }
};

QTEST_MAIN(GalleryTest)
#include "gallery_test.moc"
