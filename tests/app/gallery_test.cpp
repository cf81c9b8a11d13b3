// The 已保存 tab, its viewer, hero panel and picture actions, in-process on the offscreen
// platform. The suite runs on a private session bus (dbus-run-session) where stand-ins
// for the file manager and the desktop portal record the calls they get.

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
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
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/window/download_runner.h"
#include "app/gallery/detached_job.h"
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
#include "thumbnails/thumbnail_cache.h"
#include "thumbnails/thumbnail_loader.h"

namespace fs = std::filesystem;
using qm::app::MainWindow;
using qm::app::SavedTab;

namespace {

// Turns the UTF-8 literals of the expectations into QString, so Chinese labels and names compare
// with what the widgets return.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

// The tests share one window, one tab and one folder tree and run in the order they are declared,
// so a test may build on what an earlier one left. The 残卷 pictures made in markedTilesSayWhy, and
// the search for them, serve every test up to trashAfterTheQuestion, which removes them.
class GalleryTest : public QObject {
    Q_OBJECT

private:
    // Holds the settings, the thumbnail cache and later the trash, each in a folder of its own,
    // apart from the picture tree.
    std::unique_ptr<qm::test::TempDir> home;
    // The folder the program saves into; the tree under test is its 王者荣耀 subfolder.
    std::unique_ptr<qm::test::TempDir> runDirectory;
    std::unique_ptr<qm::test::LocalServer> server;
    // Declared before the window and the runner, which are both built on a reference to it, so
    // that it is destroyed after them.
    std::unique_ptr<qm::catalog::Catalogues> catalogues;
    std::unique_ptr<MainWindow> window;
    // Built on the window and the catalogues, so it has to go before either of them.
    std::unique_ptr<qm::app::DownloadRunner> runner;
    std::unique_ptr<qm::test::BusStandIns> standIns;
    // Borrowed from standIns, like portal below; both are good only while standIns lives.
    qm::test::FileManagerStandIn* fileManager = nullptr;
    qm::test::PortalStandIn* portal = nullptr;
    // Receives the file URLs that would otherwise go to the desktop's default handler; an empty
    // list proves that no fallback ran.
    qm::test::UrlCatcher urls;
    // Borrowed from the window; set once the catalogues are loaded.
    SavedTab* tab = nullptr;

    // Maps a name inside the tree to its full path. An empty name gives the tree's folder with a
    // trailing slash, which parent_path() then strips.
    fs::path Saved(const char* relative) const { return fs::path(runDirectory->Path()) / "王者荣耀" / relative; }

    // Writes a one-colour picture, its format taken from the file's suffix. A failed save is
    // recorded as a test failure, but QVERIFY returns from this helper only, so the caller runs
    // on.
    void Picture(const char* relative, QSize size, QColor colour)
    {
        fs::create_directories(Saved(relative).parent_path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(QString::fromStdString(Saved(relative).string())));
    }

    // Writes the text in the ANSI code page, not in UTF-8, and in binary mode so that line ends
    // such as \r\n reach the disk as given.
    void TextFile(const char* relative, const char* utf8)
    {
        fs::create_directories(Saved(relative).parent_path());
        std::ofstream(Saved(relative), std::ios::binary) << qm::text::Utf8ToAnsi(std::string_view(utf8));
    }

    // Finds a group among those the view shows now, so a group that is filtered or searched away
    // gives null. The pointer is into the current list: look the group up again after a change of
    // filter, search or folder.
    const qm::app::ShownGroup* Group(const QString& name) const
    {
        for (const auto& group : tab->View()->Groups()) {
            if (group.name == name) {
                return &group;
            }
        }
        return nullptr;
    }

    // Lists the texts in menu order; a separator has none and shows up as an empty string, which
    // the expected lists include.
    QStringList MenuTexts(QMenu* menu) const
    {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
        }
        return texts;
    }

    // Matches the whole text, so the … at the end of a label counts. Null when the menu has no
    // such entry.
    QAction* MenuAction(QMenu* menu, const char* text) const
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == U(text)) {
                return action;
            }
        }
        return nullptr;
    }

    // A hero's group of `count` pictures whose files need not exist.
    static qm::app::ShownGroup Pictures(const QString& hero, int count)
    {
        qm::app::ShownGroup group;
        group.name = hero;
        for (int i = 0; i < count; ++i) {
            // The hero 甲 with a count of 2 gives /nowhere/甲_0.jpg and /nowhere/甲_1.jpg, titled 0
            // and 1. Layout and key handling can be tested on these without any decoding.
            group.pictures.push_back({QStringLiteral("/nowhere/%1_%2.jpg").arg(hero).arg(i), QString::number(i),
                                      qm::saved::PictureKind::SkinBig});
        }
        return group;
    }

    // Asks the tab's portal object to look again and waits for its answer. The answer has to come
    // through the event loop, since wait() counts only signals that arrive while it runs; no
    // answer within 5 seconds counts as no portal.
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
        // Both variables are set before the window exists, so the settings and thumbnails it
        // writes land in the temporary folder, where later tests look for them.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home->Join("config")));
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home->Join("cache")));

        runDirectory = std::make_unique<qm::test::TempDir>();
        // The tree is filled before the window is made, so the tab's first scan finds all of it.
        // It holds one hero with four pictures, a voice line and two texts, and one item icon.
        qm::platform::SetRunDirectory(runDirectory->Path());
        Picture("SkinBig/青岚_1.jpg", {400, 200}, Qt::darkBlue);
        Picture("SkinBig/青岚_2.jpg", {400, 200}, Qt::darkGreen);
        // Larger than the window, unlike the others, so that the viewer has to scale it down to
        // fit; viewerKeys depends on that.
        Picture("SkinBig/青岚_3.jpg", {2000, 1000}, Qt::darkRed);
        Picture("HeroHead/青岚.jpg", {150, 150}, Qt::darkCyan);
        Picture("ItemHead/铁木短剑.jpg", {64, 64}, Qt::gray);
        // The content need not play: the panel's test looks only at how the file is handed to the
        // player.
        TextFile("HeroAudio/青岚/霜夜/出鞘.mp3", "not really sound");
        // The tags and the space between the paragraphs must not reach the panel, which shows one
        // line per paragraph. The story below has a \r\n that must come out as a plain \n.
        TextFile("HeroHistory/历史上的TA_青岚.txt", "<p>青岚生于山中。</p> <p>后入江湖。</p>");
        TextFile("HeroStory/英雄故事_青岚.txt", "风起时，她已远去。\r\n再无消息。");

        standIns = std::make_unique<qm::test::BusStandIns>();
        QVERIFY(standIns->Started());
        fileManager = standIns->fileManager;
        portal = standIns->portal;
        // Catches every file URL given to QDesktopServices, by calling the slot named Open on
        // urls. The handler is unset in cleanupTestCase, before urls is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "Open");

        server = std::make_unique<qm::test::LocalServer>();
        qm::test::ServeFixtureSite(*server);
        // Answers each poster path with a body made from the path itself, so no poster files are
        // needed. The bytes are no decodable picture.
        server->Get("/images/yxzj/img201606/heroimg/(\\d+)/\\d+\\.jpg",
                    [](const httplib::Request& request, httplib::Response& response) {
                        response.set_content("JPEG" + request.path, "image/jpeg");
                    });
        // The routing is in place before the catalogues and the window are made, so their requests
        // go to the local server from the first one on.
        qm::http::SetTestRouting(server->Routing());
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        window = std::make_unique<MainWindow>(*catalogues);
        runner = std::make_unique<qm::app::DownloadRunner>(*window, *catalogues);
        // Lets a download asked for in the window reach the runner, which the suite has to connect
        // itself since it builds the two objects separately.
        connect(window.get(), &MainWindow::downloadRequested, runner.get(), &qm::app::DownloadRunner::Start);
        // The spy has to exist before the window is shown, or a load that ends early would go
        // unseen.
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        window->show();
        QVERIFY(loaded.wait(20000));
        tab = window->Saved();
        // Selects the saved tab, the fourth one, so that its grid is visible, painted and able to
        // take keys; the tests start only when its scan has ended.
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

    // The heads arrive some time after the rows, so the first row is waited for. Once it has its
    // icon, the second row is checked to have no decoration at all, not even an empty icon.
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
        // Three posters and the head make four; the voice line and the texts are counted apart
        // from the pictures.
        QCOMPARE(hero->pictures.size(), size_t{4});
        QCOMPARE(hero->voiceLines, 1);
        QVERIFY(hero->history && hero->story);
        QVERIFY(Group(U("装备图标")));
        // Thumbnails come from the workers; the first screen's arrive.
        QTRY_VERIFY(tab->View()->HasThumbnail(QString::fromStdString(Saved("SkinBig/青岚_1.jpg").string())));
        // Once every one on screen is in, a paint says the screen is whole.
        QSignalSpy whole(tab->View(), &qm::app::GalleryView::screenDrawn);
        // The thumbnails may all be drawn already, in which case nothing would cause another
        // paint; the update asks for one so that the signal can come.
        tab->View()->viewport()->update();
        QTRY_VERIFY(!whole.isEmpty());
        // Checks the signal's promise: at the moment it is sent, no file on screen may still lack
        // its thumbnail.
        for (const QString& file : tab->View()->VisibleFiles()) {
            QVERIFY2(tab->View()->HasThumbnail(file), qPrintable(file));
        }

        // Filter and search act at once, so the groups are compared without waiting. With only
        // posters let through, the hero goes from four pictures to three and the item group, left
        // with none, disappears.
        tab->KindFilter()->setCurrentIndex(tab->KindFilter()->findText(U("皮肤海报")));
        QCOMPARE(Group(U("青岚"))->pictures.size(), size_t{3});
        QVERIFY(!Group(U("装备图标")));
        tab->KindFilter()->setCurrentIndex(0);
        // A hero is also found by the Latin spelling of the name: qinglan leaves 青岚 alone, and zzz
        // leaves nothing.
        tab->Search()->setText(QStringLiteral("qinglan"));
        QCOMPARE(tab->View()->Groups().size(), size_t{1});
        tab->Search()->setText(QStringLiteral("zzz"));
        QCOMPARE(tab->View()->Groups().size(), size_t{0});
        // With the filter back at its first entry and the search empty, the later tests see both
        // groups again.
        tab->Search()->clear();
    }

    void viewerKeys()
    {
        tab->OpenViewer(0, 0);
        qm::app::PictureViewer* viewer = tab->Viewer();
        QVERIFY(viewer);
        // The picture is decoded after the viewer opens, so the canvas is empty at first.
        QTRY_VERIFY(!viewer->Canvas()->Image().isNull());
        QVERIFY(QTest::qWaitForWindowExposed(viewer));

        // Reads the file name afresh at each call, so the same lambda serves after every key.
        const auto current = [&] {
            return QString::fromStdString(fs::path(viewer->CurrentFile().toStdString()).filename().string());
        };
        QCOMPARE(current(), U("青岚_1.jpg"));
        // The order is the three posters, then the head. From the second poster, three steps right
        // go to the third, to the head, and then nowhere; one step left is therefore the third
        // poster again.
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
        // Fitted means no wider than the viewer, although the picture itself is 2000 wide. The 1
        // key switches between this and full size, so a second press has to bring the width below
        // 2000 again.
        QVERIFY(viewer->Canvas()->PictureRect().width() <= viewer->width());
        QTest::keyClick(viewer, Qt::Key_1);
        QVERIFY(viewer->ActualSize());
        QCOMPARE(viewer->Canvas()->PictureRect().size(), QSize(2000, 1000));
        QTest::keyClick(viewer, Qt::Key_1);
        QVERIFY(!viewer->ActualSize());
        QVERIFY(viewer->Canvas()->PictureRect().width() < 2000);

        QTest::keyClick(viewer, Qt::Key_Escape);
        // The tab drops its viewer only after events have run, hence the wait. Until then Viewer()
        // may still return the closing one.
        QTRY_VERIFY(!tab->Viewer());
    }

    void heroPanelPlaysVoicesAndShowsTexts()
    {
        tab->OpenHeroPanel(0);
        qm::app::HeroPanel* panel = tab->Panel();
        QVERIFY(panel);
        // The tree has a skin on the first level and its lines below, named after the folder 霜夜
        // and the file 出鞘.mp3 without its suffix.
        QTreeWidgetItem* skin = panel->Voices()->topLevelItem(0);
        QCOMPARE(skin->text(0), U("霜夜"));
        QTreeWidgetItem* line = skin->child(0);
        QCOMPARE(line->text(0), U("出鞘"));
        // The row's place is asked for only after the panel is on screen, when the tree has been
        // laid out. The click goes to the viewport, since that is the widget that gets an item
        // view's mouse events.
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QRect place = panel->Voices()->visualItemRect(line);
        QTest::mouseClick(panel->Voices()->viewport(), Qt::LeftButton, {}, place.center());
        // The window's one player gets the line as an open file, never by its name.
        QMediaPlayer* player = window->Voice()->Player()->Player();
        QVERIFY(player);
        // The player belongs to the window and is shared, so it records who is using it; after the
        // click that has to be this panel.
        QCOMPARE(window->Voice()->Player()->Owner(), panel);
        QVERIFY(player->sourceDevice());
        // The texts are filled in after the panel opens. Only the history is waited for, so the
        // story has to be there by the time the history is.
        QTRY_COMPARE(panel->History(), U("青岚生于山中。\n后入江湖。"));
        QCOMPARE(panel->Story(), U("风起时，她已远去。\n再无消息。"));
        panel->close();
    }

    void actionsReachTheFileManagerAndThePortal()
    {
        const QString poster = QString::fromStdString(Saved("SkinBig/青岚_1.jpg").string());
        // Both names have to be on the bus before the probe, and the probe has to succeed before
        // the menu is built, or the wallpaper entry would be left out.
        QVERIFY(standIns->Own(QStringLiteral("org.freedesktop.FileManager1")));
        QVERIFY(standIns->Own(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(ProbePortal());

        QMenu* menu = tab->PictureMenu(poster);
        QCOMPARE(MenuTexts(menu), (QStringList{U("打开所在文件夹"), U("复制图片"), U("设为壁纸"), U("用其他应用打开…"),
                                               QString(), U("移到回收站")}));
        // The calls return at once; the stand-in's record shows they arrived.
        MenuAction(menu, "打开所在文件夹")->trigger();
        QTRY_COMPARE(fileManager->record.Calls(),
                     QStringList{"ShowItems " + QUrl::fromLocalFile(poster).toString(QUrl::FullyEncoded)});
        // Empties the record, so that the next comparison sees the next call alone.
        fileManager->record.Take();
        tab->findChild<QPushButton*>(QStringLiteral("OpenFolder"))->click();
        // The folder button asks for the tree's own folder, without a trailing slash, and by
        // another call than the one that marks a file.
        QTRY_COMPARE(fileManager->record.Calls(),
                     QStringList{"ShowFolders "
                                 + QUrl::fromLocalFile(QString::fromStdString(Saved("").parent_path().string()))
                                       .toString(QUrl::FullyEncoded)});
        fileManager->record.Take();

        MenuAction(menu, "复制图片")->trigger();
        // The clipboard gets the picture at its full 400 by 200, not a thumbnail, and only once
        // the decode has finished.
        QTRY_COMPARE(QGuiApplication::clipboard()->image().size(), QSize(400, 200));
        // The copy's decode is gone once it is done, not kept for the tab's lifetime.
        QTRY_VERIFY(tab->findChildren<qm::app::DetachedJob*>(Qt::FindDirectChildrenOnly).isEmpty());

        MenuAction(menu, "设为壁纸")->trigger();
        // The size depends on the JPEG encoder, so it is read from the file. A match shows that
        // the portal received an open file with the poster's length.
        const qint64 bytes = QFileInfo(poster).size();
        QTRY_COMPARE(
            portal->record.Calls(),
            QStringList{QStringLiteral("SetWallpaperFile [] %1 bytes set-on=background show-preview=1").arg(bytes)});
        portal->record.Take();
        // The calls above were answered on the bus, so nothing may have gone to the default
        // handler as well.
        QVERIFY(urls.opened.isEmpty());
        // PictureMenu leaves the menu to its caller, who has to delete it; other tests hold it in
        // a unique_ptr.
        delete menu;
    }

    void withoutThemTheFolderOpensAndWallpaperHides()
    {
        const QString poster = QString::fromStdString(Saved("SkinBig/青岚_1.jpg").string());
        // With the names given up, the probe has to answer no, and the menu built after it lacks
        // the wallpaper entry but keeps the others.
        standIns->Disown(QStringLiteral("org.freedesktop.FileManager1"));
        standIns->Disown(QStringLiteral("org.freedesktop.portal.Desktop"));
        QVERIFY(!ProbePortal());

        QMenu* menu = tab->PictureMenu(poster);
        QCOMPARE(MenuTexts(menu),
                 (QStringList{U("打开所在文件夹"), U("复制图片"), U("用其他应用打开…"), QString(), U("移到回收站")}));
        MenuAction(menu, "打开所在文件夹")->trigger();
        // The fallback opens the folder that holds the picture, not the picture, and the file
        // manager's record has to stay empty.
        QTRY_COMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(Saved("SkinBig").string()))});
        QVERIFY(fileManager->record.Take().isEmpty());
        urls.opened.clear();
        delete menu;
    }

    // The grid takes as many columns as its width holds, at each thumbnail size; the
    // boxes stand at least 20 px apart.
    void gridColumnsFollowWidthAndSize_data()
    {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<int>("edge");
        QTest::addColumn<int>("columns");
        // A cell is 154 wide at this size: four take 616 of the 634, and a fifth would need 770.
        QTest::newRow("first size") << 634 << 128 << 4;
        // With at least 20 px between the boxes a cell is at least 212 wide, so three would need
        // 636, two more than there is.
        QTest::newRow("first size, 192") << 634 << 192 << 2;
        QTest::newRow("first size, 256") << 634 << 256 << 2;
        // Eight cells of 154 take 1232, and a ninth would need 1386.
        QTest::newRow("wide") << 1274 << 128 << 8;
        QTest::newRow("wide, 192") << 1274 << 192 << 5;
        QTest::newRow("wide, 256") << 1274 << 256 << 4;
        // Not even one cell fits, yet the count must not fall to zero, as every picture still
        // needs a column.
        QTest::newRow("narrower than a cell") << 100 << 256 << 1;
    }

    void gridColumnsFollowWidthAndSize()
    {
        QFETCH(int, viewport);
        QFETCH(int, edge);
        QFETCH(int, columns);
        qm::thumbnails::ThumbnailLoader loader(home->Join("cache/thumbnails"));
        qm::app::GalleryView view(loader);
        // The viewport is narrower than the view by the frame and scroll bar, whose width depends
        // on the style. The first size is a guess; once the view is shown the real difference is
        // measured and the width set exactly.
        view.resize(viewport + 40, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.resize(viewport + view.width() - view.viewport()->width(), 300);
        QTRY_COMPARE(view.viewport()->width(), viewport);
        // Twelve pictures are more than the widest row of eight, so each case has a second row for
        // the checks below.
        view.SetGroups({Pictures(U("甲"), 12)});
        view.SetThumbnailEdge(edge);
        QCOMPARE(view.ColumnCount(), columns);
        // The last picture of the counted columns has to stand level with the first, and the one
        // after it lower; this ties ColumnCount() to where the pictures really are.
        QCOMPARE(view.PictureRect(0, columns - 1).top(), view.PictureRect(0, 0).top());
        QVERIFY(view.PictureRect(0, columns).top() > view.PictureRect(0, 0).top());
        QVERIFY(view.CellWidth() - edge >= 20);
        view.SetThumbnailEdge(128);
        // Back at 128 the cell has the same measures, whatever size and width the case used.
        QCOMPARE(QSize(view.CellWidth(), view.CellHeight()), QSize(154, 150));
    }

    // Ctrl+plus, Ctrl+minus and Ctrl+wheel step through the sizes, and the next view
    // (the next start) takes the last one.
    void thumbnailSizeStepsAndIsKept()
    {
        qm::app::GalleryView* view = tab->View();
        QCOMPARE(view->ThumbnailEdge(), 128);
        QCOMPARE(view->ColumnCount(), 4);  // the window's first size
        // The sizes are 128, 192 and 256. Ctrl with the equals key counts as plus, since many
        // keyboards have plus on the shifted key; the third press finds the largest size and
        // changes nothing.
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view->ThumbnailEdge(), 192);
        QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view->ThumbnailEdge(), 256);
        const QPoint at = view->viewport()->rect().center();
        // One wheel notch is 120, and a negative one, towards the user, makes the thumbnails
        // smaller: 256 becomes 192.
        QWheelEvent down(at, view->viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::ControlModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &down);
        QCOMPARE(view->ThumbnailEdge(), 192);
        qm::thumbnails::ThumbnailLoader loader(home->Join("cache/thumbnails"));
        // A new view stands for the next start: it has to begin with 192 although nothing told it
        // so.
        QCOMPARE(qm::app::GalleryView(loader).ThumbnailEdge(), 192);
        // The first press goes from 192 to 128 and the second stays there, the smallest size. The
        // tests after this one rely on 128 as well.
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view->ThumbnailEdge(), 128);
        QCOMPARE(qm::app::GalleryView(loader).ThumbnailEdge(), 128);
    }

    // The thumbnail asked for and drawn is the cache's smallest size that covers a tile's
    // device pixels, its pixel ratio set so that it meets the screen's pixels one to one.
    // ctest runs this once more under QT_SCALE_FACTOR=2.
    void gridDrawsTheSizeCoveringDevicePixels_data()
    {
        using qm::thumbnails::Flavor;
        QTest::addColumn<int>("edge");
        QTest::addColumn<Flavor>("atRatio1");
        QTest::addColumn<Flavor>("atRatio2");
        // At ratio 1 the 128 px edge is met exactly by the 128 px size; at ratio 2 it covers 256
        // device pixels and needs the next one.
        QTest::newRow("128") << 128 << Flavor::Normal << Flavor::Large;
        // The 192 px edge lies between two sizes, so the larger is taken: 256 at ratio 1, and 512
        // for the 384 device pixels at ratio 2.
        QTest::newRow("192") << 192 << Flavor::Large << Flavor::XLarge;
        QTest::newRow("256") << 256 << Flavor::Large << Flavor::XLarge;
    }

    void gridDrawsTheSizeCoveringDevicePixels()
    {
        using qm::thumbnails::Flavor;
        QFETCH(int, edge);
        QFETCH(Flavor, atRatio1);
        QFETCH(Flavor, atRatio2);
        qm::app::GalleryView* view = tab->View();
        const qreal ratio = view->devicePixelRatioF();
        // Makes sure that the scale set from outside really took effect, or the second run would
        // only repeat the first.
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
        const Flavor wanted = ratio > 1 ? atRatio2 : atRatio1;
        view->SetThumbnailEdge(edge);
        QCOMPARE(view->TileFlavor(), wanted);
        const QString poster = QString::fromStdString(Saved("SkinBig/青岚_1.jpg").string());  // 400 × 200
        // A thumbnail is never enlarged: the poster is 400 wide, so the 512 px size gives 400,
        // while the smaller sizes give 128 or 256.
        const int pixels = std::min(400, qm::thumbnails::FlavorPixels(wanted));
        view->viewport()->update();
        QTRY_COMPARE(view->Thumbnail(poster).width(), pixels);
        QCOMPARE(view->Thumbnail(poster).devicePixelRatio(), ratio);
        // The thumbnail also has to be on disk, in the folder for the wanted size, where the next
        // start can find it.
        QVERIFY(QFileInfo::exists(QString::fromStdString(qm::thumbnails::ThumbnailCache(home->Join("cache/thumbnails"))
                                                             .PathFor(poster.toStdString(), wanted)
                                                             .string())));
        // Drawn: once the screen is whole, the tile's centre shows the poster's colour at
        // the screen's own pixels.
        QImage shot;
        // Each try paints the viewport with a new spy around it. The shot is accepted only if that
        // same paint announced a whole screen, so it cannot show a placeholder.
        QTRY_VERIFY([&] {
            QSignalSpy whole(view, &qm::app::GalleryView::screenDrawn);
            shot = view->viewport()->grab().toImage();
            return !whole.isEmpty();
        }());
        QCOMPARE(shot.size(), (QSizeF(view->viewport()->size()) * ratio).toSize());
        const QRect cell = view->PictureRect(0, 0);
        // The point is taken in the view's units and then scaled to the shot's pixels. At edge 128
        // it lies 66 below the cell's top, the middle of the picture box, which the wide poster
        // covers.
        const QColor centre =
            shot.pixelColor((QPointF(cell.center().x(), cell.top() + 2 + edge / 2) * ratio).toPoint());
        // The poster was filled with dark blue, which is 0, 0, 128. The three differences together
        // may reach 23, room for what JPEG and scaling change.
        QVERIFY2(std::abs(centre.red()) + std::abs(centre.green()) + std::abs(centre.blue() - 128) < 24,
                 qPrintable(centre.name()));
        // Puts the shared view back to the size that later tests and new views start from.
        view->SetThumbnailEdge(128);
    }

    // The grid's keys on a grid of three columns: group 0 holds four pictures (two rows),
    // group 1 none (a hero with voice lines only), group 2 one.
    void gridKeys_data()
    {
        // Numbers 0 to 3 are the pictures of group 0, and 4 is the only one of group 2. The keys
        // are cast to int because a row's values must have exactly the type of their column.
        QTest::addColumn<int>("from");  // the focused picture's number through the groups; -1 none
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("picture");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("signal");
        const int none = Qt::NoModifier;
        const int shift = Qt::ShiftModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("first move starts at the first") << -1 << int(Qt::Key_Down) << none << 0 << 0 << 1 << "";
        QTest::newRow("right") << 0 << int(Qt::Key_Right) << none << 0 << 1 << 1 << "";
        QTest::newRow("left stops at the first") << 0 << int(Qt::Key_Left) << none << 0 << 0 << 1 << "";
        // The rows of group 0 are 0 1 2 and 3. Below picture 1 the second row has no such column,
        // so the focus goes to its last picture.
        QTest::newRow("down to a shorter row") << 1 << int(Qt::Key_Down) << none << 0 << 3 << 1 << "";
        // The group without pictures is passed over, downwards here and upwards in the next case.
        QTest::newRow("down across groups") << 3 << int(Qt::Key_Down) << none << 2 << 0 << 1 << "";
        QTest::newRow("up across groups, same column") << 4 << int(Qt::Key_Up) << none << 0 << 3 << 1 << "";
        QTest::newRow("down at the end stays") << 4 << int(Qt::Key_Down) << none << 2 << 0 << 1 << "";
        QTest::newRow("right across groups") << 3 << int(Qt::Key_Right) << none << 2 << 0 << 1 << "";
        QTest::newRow("left across groups") << 4 << int(Qt::Key_Left) << none << 0 << 3 << 1 << "";
        QTest::newRow("end") << 0 << int(Qt::Key_End) << none << 2 << 0 << 1 << "";
        QTest::newRow("home") << 4 << int(Qt::Key_Home) << none << 0 << 0 << 1 << "";
        QTest::newRow("page down") << 0 << int(Qt::Key_PageDown) << none << 2 << 0 << 1 << "";
        QTest::newRow("page up") << 4 << int(Qt::Key_PageUp) << none << 0 << 0 << 1 << "";
        QTest::newRow("shift+right selects two") << 0 << int(Qt::Key_Right) << shift << 0 << 1 << 2 << "";
        // The range runs from picture 1 over 2 and 3 to the one in group 2, four in all; the empty
        // group adds nothing.
        QTest::newRow("shift+end selects to the end") << 1 << int(Qt::Key_End) << shift << 2 << 0 << 4 << "";
        // The selection stays on picture 0 while the focus goes to 1, so the count is still one.
        QTest::newRow("ctrl+right moves the focus alone") << 0 << int(Qt::Key_Right) << ctrl << 0 << 1 << 1 << "";
        // Picture 0 was selected along with the focus, so the toggle takes it out and leaves none.
        QTest::newRow("ctrl+space toggles the focused") << 0 << int(Qt::Key_Space) << ctrl << 0 << 0 << 0 << "";
        QTest::newRow("ctrl+a selects all") << 0 << int(Qt::Key_A) << ctrl << 0 << 0 << 5 << "";
        QTest::newRow("enter opens the viewer") << 3 << int(Qt::Key_Return) << none << 0 << 3 << 1 << "activated";
        QTest::newRow("menu key opens the menu") << 4 << int(Qt::Key_Menu) << none << 2 << 0 << 1 << "menu";
        QTest::newRow("shift+F10 opens the menu") << 1 << int(Qt::Key_F10) << shift << 0 << 1 << 1 << "menu";
    }

    void gridKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, group);
        QFETCH(int, picture);
        QFETCH(int, selected);
        QFETCH(QString, signal);
        qm::thumbnails::ThumbnailLoader loader(home->Join("cache/thumbnails"));
        qm::app::GalleryView view(loader);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Three cells of 154 and 6 to spare make a viewport of 468, too narrow for the 616 of a
        // fourth. The frame and scroll bar are added on top.
        view.resize(3 * view.CellWidth() + 6 + view.width() - view.viewport()->width(), 400);
        QTRY_COMPARE(view.ColumnCount(), 3);
        view.SetGroups({Pictures(U("甲"), 4), Pictures(U("乙"), 0), Pictures(U("丙"), 1)});
        if (from >= 0) {
            // Turns the running number into group and picture: below 4 it is a picture of group 0,
            // and 4 is picture 0 of group 2.
            view.SetCurrent(from < 4 ? 0 : 2, from < 4 ? from : 0);
        }
        // The spies start after SetCurrent, so they count only what the key itself brings about.
        QSignalSpy activated(&view, &qm::app::GalleryView::pictureActivated);
        QSignalSpy menu(&view, &qm::app::GalleryView::pictureMenuRequested);
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view.Current(), std::make_pair(group, picture));
        QCOMPARE(view.SelectedFiles().size(), selected);
        QCOMPARE(activated.size(), signal == "activated" ? 1 : 0);
        QCOMPARE(menu.size(), signal == "menu" ? 1 : 0);
        // Where no signal is expected this is the activated spy, already known to be empty, and
        // the check of the arguments is skipped.
        QSignalSpy& fired = signal == "menu" ? menu : activated;
        if (!fired.isEmpty()) {
            QCOMPARE(fired.first().at(0).toInt(), group);
            QCOMPARE(fired.first().at(1).toInt(), picture);
        }
    }

    // Ctrl+F goes to the search box from the grid; Esc there clears it, then gives the
    // keys back to the grid.
    void searchKeys()
    {
        // Only the active window has a focus widget, so the window has to be active before focus
        // can be compared.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        tab->View()->setFocus();
        QTest::keyClick(tab->View(), Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tab->Search()));
        QTest::keyClicks(tab->Search(), QStringLiteral("qing"));
        QCOMPARE(tab->View()->Groups().size(), size_t{1});
        // The first Esc only clears the text, which brings back both groups; the second finds the
        // box empty and returns the focus to the grid.
        QTest::keyClick(tab->Search(), Qt::Key_Escape);
        QCOMPARE(tab->Search()->text(), QString());
        QCOMPARE(tab->View()->Groups().size(), size_t{2});
        QTest::keyClick(tab->Search(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tab->View()));
        // The controls speak their own text.
        QCOMPARE(tab->ChangeButton()->accessibleName(), U("更改…"));
        QCOMPARE(tab->Search()->accessibleName(), U("搜索英雄"));
        QCOMPARE(tab->KindFilter()->accessibleName(), U("图片种类"));
        QCOMPARE(tab->View()->accessibleName(), U("已保存的图片"));
    }

    // A picture that does not decode, or costs more than a decode may, is a marked tile
    // whose tooltip says why; the head counts them.
    void markedTilesSayWhy()
    {
        Picture("SkinBig/残卷_1.jpg", {300, 150}, Qt::darkMagenta);
        {
            std::ofstream cut(Saved("SkinBig/残卷_2.jpg"), std::ios::binary);
            // The length is given because the bytes contain zeros, at which a plain C string would
            // end. The block closes the file, so it is complete on disk before the scan.
            cut << std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) << std::string(40, '\x11');
        }
        // Sparse: larger than any picture the program would decode, at no cost to the disk.
        std::ofstream(Saved("SkinBig/残卷_3.jpg"), std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4);
        // 40 << 20 is 41943040 bytes, of which only the first four were written.
        fs::resize_file(Saved("SkinBig/残卷_3.jpg"), std::uintmax_t{40} << 20);
        // The files were made without the tab knowing of them, so it has to walk the folder again.
        tab->Rescan();
        QTRY_VERIFY(!tab->Scanning());
        // Leaves 残卷 as the only group, so it is group 0 here and in the tests that follow.
        tab->Search()->setText(U("残卷"));
        QCOMPARE(tab->View()->Groups().size(), size_t{1});
        qm::app::GalleryView* view = tab->View();
        view->viewport()->update();
        // The marked pictures count among the three as well. The note is complete only when the
        // workers have tried every file, hence the wait.
        QTRY_COMPARE(view->HeadNote(0), U("3 张图片 · 1 张损坏 · 1 张太大"));
        const QString whole = view->ToolTipAt(view->PictureRect(0, 0).center());
        const QString broken = view->ToolTipAt(view->PictureRect(0, 1).center());
        const QString large = view->ToolTipAt(view->PictureRect(0, 2).center());
        QVERIFY(whole.isEmpty());
        // The two kinds of mark have to give different reasons; a file that was merely cut short
        // must not be called too large.
        QVERIFY2(!broken.isEmpty() && !broken.contains(U("太大")), qPrintable(broken));
        QVERIFY2(large.startsWith(U("太大")), qPrintable(large));
        // The tooltip event shows it.
        const QPoint at = view->PictureRect(0, 1).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), broken);
        QToolTip::hideText();
    }

    // What a drag of the selection carries: the files, as a text/uri-list.
    void dragCarriesTheSelectedFiles()
    {
        qm::app::GalleryView* view = tab->View();
        // The search for 残卷 still holds, so group 0 is that hero. The first picture is selected
        // and Shift+Right adds the second; the data lists them in the grid's order.
        view->SetCurrent(0, 0);
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
        std::unique_ptr<QMimeData> data(view->SelectionMimeData());
        QVERIFY(data->formats().contains(QStringLiteral("text/uri-list")));
        QCOMPARE(data->urls(),
                 (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(Saved("SkinBig/残卷_1.jpg").string())),
                              QUrl::fromLocalFile(QString::fromStdString(Saved("SkinBig/残卷_2.jpg").string()))}));
    }

    // "Open with" asks the portal to let the user choose, handing it the file itself;
    // without a portal the desktop's default handler opens it.
    void openWithAsksThePortal()
    {
        const QString picture = QString::fromStdString(Saved("SkinBig/残卷_1.jpg").string());
        // An earlier test gave the name up, so it has to be owned again.
        QVERIFY(standIns->Own(QStringLiteral("org.freedesktop.portal.Desktop")));
        std::unique_ptr<QMenu> menu(tab->PictureMenu(picture));
        MenuAction(menu.get(), "用其他应用打开…")->trigger();
        QTRY_COMPARE(portal->record.Calls(),
                     QStringList{QStringLiteral("OpenFile [] %1 bytes ask=1").arg(QFileInfo(picture).size())});
        portal->record.Take();
        standIns->Disown(QStringLiteral("org.freedesktop.portal.Desktop"));
        // The same menu is used after the portal has gone, so the choice between portal and
        // default handler has to be made when the entry is triggered, not when the menu is built.
        MenuAction(menu.get(), "用其他应用打开…")->trigger();
        QTRY_COMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(picture)});
        urls.opened.clear();
    }

    // The portal is handed only a plain file below the output folder: a FIFO (whose open
    // would hold the window), a link, or a file reached through a linked folder gets no
    // call and no fallback.
    void portalActionsTakeOnlyPlainFilesBelowTheFolder()
    {
        const fs::path picture = Saved("SkinBig/残卷_1.jpg");
        const fs::path fifo = Saved("SkinBig/管道_1.jpg");
        const fs::path link = Saved("SkinBig/链接_1.jpg");
        const fs::path linkedFolder = Saved("链接夹");
        QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
        fs::create_symlink(picture, link);
        fs::create_directory_symlink(Saved("SkinBig"), linkedFolder);
        QVERIFY(standIns->Own(QStringLiteral("org.freedesktop.portal.Desktop")));
        // The wallpaper entry is in the menu only when the portal is known to be there.
        QVERIFY(ProbePortal());
        for (const char* action : {"设为壁纸", "用其他应用打开…"}) {
            for (const fs::path& file : {fifo, link, linkedFolder / "残卷_1.jpg"}) {
                std::unique_ptr<QMenu> menu(tab->PictureMenu(QString::fromStdString(file.string())));
                MenuAction(menu.get(), action)->trigger();
            }
            // The calls keep their order on the bus: once the plain file's is in, none
            // before it is still coming.
            std::unique_ptr<QMenu> menu(tab->PictureMenu(QString::fromStdString(picture.string())));
            MenuAction(menu.get(), action)->trigger();
            // One call in the record after four triggers means that the three before it sent none;
            // the byte count then matches it with the plain picture.
            QTRY_COMPARE(portal->record.Calls().size(), 1);
            QVERIFY2(portal->record.Take().first().contains(QStringLiteral(" %1 bytes ").arg(fs::file_size(picture))),
                     action);
        }
        QVERIFY(urls.opened.isEmpty());
        // Removing a link removes the link itself, not what it points to, so the pictures stay for
        // the next test. The tab was not told of these files and needs no new scan.
        fs::remove(fifo);
        fs::remove(link);
        fs::remove(linkedFolder);
    }

    // The selection goes to the desktop's trash after the user says yes, and the tab
    // follows; a no moves nothing.
    void trashAfterTheQuestion()
    {
        // The trash is the test's own: in its data folder, on the same disk as the tree.
        const QByteArray realHome = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(home->Path()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home->Join("data")));
        fs::create_directories(home->Join("data"));
        qm::app::GalleryView* view = tab->View();
        // The search still shows 残卷 alone, so Ctrl+A takes its three pictures and nothing of the
        // other groups.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        const QStringList files = view->SelectedFiles();
        QCOMPARE(files.size(), 3);
        // The menu is opened on one picture of the selection but speaks for all of it, so the
        // entry's text carries the count.
        std::unique_ptr<QMenu> menu(tab->PictureMenu(files[1]));
        QAction* trash = MenuAction(menu.get(), "将 3 张图片移到回收站");
        QVERIFY(trash);

        // The answer is set beforehand, because the question comes up inside trigger() and nobody
        // is there to click. Taking the answered notices also empties their list, so the second
        // round again counts one.
        qm::app::SetNextNoticeAnswer(qm::app::IdNo);
        trash->trigger();
        auto asked = qm::app::TakeAnsweredNotices();
        QCOMPARE(asked.size(), size_t{1});
        // The notice keeps its texts in GBK, so they are converted before they are compared.
        QCOMPARE(QString::fromStdString(qm::text::GbkToUtf8(asked[0].mainInstruction)),
                 U("将这 3 张图片移到回收站吗？"));
        QCOMPARE(asked[0].commonButtons, qm::app::YesButton | qm::app::NoButton);
        QVERIFY(QString::fromStdString(qm::text::GbkToUtf8(asked[0].content)).contains(U("残卷_2.jpg")));
        QCOMPARE(view->Groups().size(), size_t{1});

        qm::app::SetNextNoticeAnswer(qm::app::IdYes);
        trash->trigger();
        QCOMPARE(qm::app::TakeAnsweredNotices().size(), size_t{1});
        for (const QString& file : files) {
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
            // Gone from the tree is not enough: each file has to be in the trash under its own
            // name, which tells a move from a deletion.
            QVERIFY(QFileInfo::exists(QString::fromStdString(home->Join("data/Trash/files/"))
                                      + QFileInfo(file).fileName()));
        }
        QVERIFY(view->Groups().empty());  // the hero had nothing else
        QVERIFY(!tab->Tree().HeroGroup("残卷"));
        tab->Search()->clear();
        QVERIFY(Group(U("青岚")));
        // Gives HOME back its real value for the tests that follow.
        qputenv("HOME", realHome);
    }

    void runsAppearWithinASecond()
    {
        QSignalSpy settled(runner.get(), &qm::app::DownloadRunner::fileSettled);
        QSignalSpy finished(runner.get(), &qm::app::DownloadRunner::finished);
        // Two answers are queued before the run, so that notices it raises do not wait for a user.
        qm::app::SetNextNoticeAnswer(1);
        qm::app::SetNextNoticeAnswer(1);
        runner->Start(qm::download::RunRequest::HeroData({qm::download::Kind::HeroHead}));
        // The folder must not change under a running download, so the button is off from the
        // moment Start returns until the run has finished.
        QVERIFY(!tab->ChangeButton()->isEnabled());
        QVERIFY(settled.wait(10000));
        const auto first = settled.first().first().value<qm::transfer::FileOutcome>();
        QCOMPARE(first.status, qm::transfer::FileStatus::Written);
        const QString head = QString::fromStdString(first.path.string());
        // Looks for the file by its full path in any group, since the first file to settle may
        // belong to any hero.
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
        // This hero had nothing saved at the start, so its group can come only from the files of
        // this run.
        QTRY_VERIFY(Group(U("石鼓")));
        // Drops the run's notices, so that they are not counted by someone else.
        qm::app::TakeAnsweredNotices();
    }

    void outputFolderIsKeptAndUsedAtStart()
    {
        qm::test::TempDir elsewhere;
        const QString chosen = QString::fromStdString(elsewhere.Path());
        // Replaces the folder dialog, which would wait for a user, with a fixed choice.
        SavedTab::SetFolderChooser([chosen](QWidget*, const QString&) { return chosen; });
        QSignalSpy changed(tab, &SavedTab::outputFolderChanged);
        tab->SetRunning(true);
        // Called directly, because a disabled button would swallow the click; the method itself
        // has to refuse while a run is on.
        tab->ChangeFolder();
        QCOMPARE(changed.size(), 0);
        tab->SetRunning(false);
        tab->ChangeButton()->click();
        QCOMPARE(changed.size(), 1);
        // One choice has to show in the kept setting, in the folder the program works in, and on
        // disk, where the tree's folder is made at once.
        QCOMPARE(qm::app::ChosenOutputFolder(), chosen);
        QCOMPARE(QString::fromStdString(qm::platform::RunDirectoryOnDisk()), chosen);
        QVERIFY(QFileInfo(chosen + U("/王者荣耀")).isDir());
        QTRY_VERIFY(!tab->Scanning());
        QVERIFY(tab->View()->Groups().empty());
        QVERIFY(tab->FolderLabel()->toolTip().startsWith(chosen));
        // The settings file is ours, under the test's config folder, and start-up takes it.
        QVERIFY(QFileInfo::exists(QString::fromStdString(home->Join("config/quillmere/quillmere.conf"))));
        // Puts the old folder back first, so that only the kept setting can explain why start-up
        // ends in the chosen one.
        qm::platform::SetRunDirectory(runDirectory->Path());
        qm::app::ChooseRunDirectory();
        QCOMPARE(QString::fromStdString(qm::platform::RunDirectoryOnDisk()), chosen);

        // The chooser and the setting outlive this test, while the chosen folder was made for it
        // alone, so all three settings go back to where they were.
        SavedTab::SetFolderChooser({});
        qm::app::KeepOutputFolder({});
        qm::platform::SetRunDirectory(runDirectory->Path());
    }
};

// Makes the application object and runs the private slots. The moc file is included below because
// the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(GalleryTest)
#include "gallery_test.moc"
