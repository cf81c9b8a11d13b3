/*
 * Drives the real main window against a local fixture site and checks its layout, lists, keys,
 * menu, voice sample, progress strip and remembered place. The site and the run directory are made
 * once and shared by all tests, while init() puts back the site's routes, the routing and the
 * stored window state before each run of a test. A test then usually opens a fresh window through
 * OpenLoadedWindow() or OpenActiveWindow(), acts on it with synthetic events or direct calls, and
 * reads the result from widgets, signal spies or the server's request log. Functions ending in
 * _data supply the rows for the test of the same name. cleanup() drops the window before the
 * catalogues it refers to.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QDBusConnection>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/gallery/gallery_view.h"
#include "app/gallery/saved_tab.h"
#include "app/window/download_runner.h"
#include "app/window/main_window.h"
#include "app/window/notice.h"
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

// Lets a RunRequest travel in a QVariant. The signal spies store arguments that way, and the tests
// read them back with value<RunRequest>().
Q_DECLARE_METATYPE(qm::download::RunRequest)

namespace {

// Turns a UTF-8 literal into a QString, mostly for the Chinese object names and texts that the
// tests look up.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Reads a cell through the window's own GetCell, which speaks GBK, and converts it for comparing.
// A row outside the list gives an empty text, as fixtureCatalogues checks.
QString Cell(const MainWindow& window, ReportList list, int row, int column)
{
    return QString::fromStdString(qm::text::GbkToUtf8(window.GetCell(list, row, column)));
}

// For GBK texts that don't come from a cell, such as those of a notice.
QString Utf8(const std::string& gbk)
{
    return QString::fromStdString(qm::text::GbkToUtf8(gbk));
}

// A control's place in the tab control's own coordinates, where the window's first size
// puts the controls of every page.
QRect InTabs(QWidget* widget, QWidget* tabs)
{
    // mapTo walks up the parents, so tabs has to be an ancestor of the widget.
    return {widget->mapTo(tabs, QPoint(0, 0)), widget->size()};
}

// What the desktop's taskbar hears: the progress of every update it was sent, in
// thousandths, while it was to show.
class TaskbarListener : public QObject {
    Q_OBJECT

public:
    // Holds every visible update in order, repeats included; Steps() thins them out for comparing.
    QList<int> shown;

    // Subscribes on a named connection of its own, apart from the application's default one. The
    // empty service name accepts the signal from any sender. The result is false where there is no
    // session bus, and the test is then skipped.
    bool Listen()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("taskbar"));
        return bus.isConnected()
               && bus.connect(QString(), QStringLiteral("/org/quillmere/Quillmere"),
                              QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"), this,
                              SLOT(Update(QString, QVariantMap)));
    }

public slots:
    // The first argument is ignored. Progress comes as a fraction, so 0.25 is kept as 250; updates
    // that hide the progress are dropped.
    void Update(const QString&, const QVariantMap& properties)
    {
        if (properties.value(QStringLiteral("progress-visible")).toBool()) {
            shown << qRound(properties.value(QStringLiteral("progress")).toDouble() * 1000);
        }
    }
};

// Values in the order seen, each run of equal ones once, leading zeros dropped (the bar is
// busy where the taskbar shows nothing done).
QList<int> Steps(const QList<int>& values)
{
    // For example, 0, 0, 250, 250, 500 becomes 250, 500. A zero that comes after another value is
    // kept, so a bar falling back to nothing would still show up in a comparison.
    QList<int> steps;
    for (const int value : values) {
        if ((steps.isEmpty() && value == 0) || (!steps.isEmpty() && steps.last() == value)) {
            continue;
        }
        steps << value;
    }
    return steps;
}

}  // namespace

// Qt Test runs the private slots one after another on a single object, so these members are the
// state shared between tests. They are destroyed in reverse order: the window first, then the
// catalogues, and the server last.
class WindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::LocalServer> server;
    std::unique_ptr<qm::test::TempDir> runDirectory;
    // Handed to the window by reference, so it must stay alive and in place as long as the window
    // exists.
    std::unique_ptr<qm::catalog::Catalogues> catalogues;
    std::unique_ptr<MainWindow> window;

    // A fresh window over fresh documents, shown and with its catalogues loaded.
    void OpenLoadedWindow()
    {
        // The old window goes first, because replacing the catalogues would otherwise destroy what
        // it still refers to.
        window.reset();
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        window = std::make_unique<MainWindow>(*catalogues);
        // The spy is attached before the window is shown, so an early signal is not lost.
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        window->show();
        QVERIFY(loaded.wait(20000));
    }

    // The same, in front and with the keyboard.
    void OpenActiveWindow()
    {
        OpenLoadedWindow();
        // Key events and focus checks depend on the window being the active one, and activation is
        // up to the desktop, so it is waited for.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Shows the page a control is on and lets its layout settle.
    void ShowPageOf(QWidget* widget)
    {
        // Climbs from the control until the parent is the tab control's stacked widget; the widget
        // reached is the page. For HeroHead the way is 分组框1, then 英雄资料. A widget that is on no
        // page, such as the tab control itself, leaves the current tab alone.
        for (QWidget* page = widget; page; page = page->parentWidget()) {
            if (qobject_cast<QStackedWidget*>(page->parentWidget())) {
                window->Tabs()->setCurrentWidget(page);
                break;
            }
        }
        // A page's layout is applied once it is shown, so geometry read before this could be
        // stale.
        QApplication::processEvents();
    }

private slots:
    // Runs once, before the first test. The run directory set here serves every test, so what one
    // test leaves there is still there for the next.
    void initTestCase()
    {
        qRegisterMetaType<RunRequest>();
        // Switches QStandardPaths to its test locations, away from the user's real data.
        QStandardPaths::setTestModeEnabled(true);
        server = std::make_unique<qm::test::LocalServer>();
        runDirectory = std::make_unique<qm::test::TempDir>();
        qm::platform::SetRunDirectory(runDirectory->Path());
    }

    // Runs before every test and every data row. Setting the routing again undoes
    // unreachableSiteGivesEmptyLists, which points the site at a dead port. Removing "window"
    // clears all keys below it, among them the geometry and place that keepsItsPlace works with.
    void init()
    {
        qm::test::ServeFixtureSite(*server);
        qm::http::SetTestRouting(server->Routing());
        // Each test starts as the first start does, without a kept window.
        QSettings(QStringLiteral("quillmere"), QStringLiteral("quillmere")).remove(QStringLiteral("window"));
    }

    // Runs after a failed test too. The window goes before the catalogues, for the same reason as
    // in OpenLoadedWindow.
    void cleanup()
    {
        window.reset();
        catalogues.reset();
    }

    // One row per named control. The geometry is in the tab control's coordinates for a control
    // directly on a page, and in its parent's for the rest: HeroHead at (10, 18) inside a box at
    // (4, 425) sits at (14, 443) of the tab control.
    void structure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fontPixels");  // 0: the default font

        // Takes plain literals and streams them in the order of the columns above. That order and
        // the types have to match, or Qt Test stops at the row.
        const auto row = [](const char* name, const char* kind, const char* parent, QRect geometry, const char* text,
                            int pixels) {
            QTest::newRow(name) << U(name) << U(kind) << U(parent) << geometry << U(text) << pixels;
        };
        row("选择夹1", "qm::app::TabControl", "MainWindow", {0, 0, 656, 552}, "", 0);
        // The hero page is stacked without overlap: the list covers 24 to 424, the box 425 to 504
        // and the button 508 to 548, within a height of 552.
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

    // Opens a new window for each row, so the checks of the window as a whole are repeated every
    // time.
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
        // The tabs' 656 x 552 and the progress strip below them; no smaller.
        QCOMPARE(window->size(), QSize(656, 552 + qm::app::ProgressStrip::Height));
        QCOMPARE(window->minimumSize(), window->size());
        QCOMPARE(window->pos(), QPoint(50, 50));
        QCOMPARE(window->Strip()->geometry(), QRect(0, 552, 656, qm::app::ProgressStrip::Height));

        // Exactly one widget may carry the name. The other tests use findChild with these names
        // and would be ambiguous with two.
        const QList<QWidget*> found = window->findChildren<QWidget*>(name);
        QCOMPARE(found.size(), 1);
        QWidget* widget = found.first();
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        // A page's controls are placed in the tab control's coordinates, boxes in their group's.
        ShowPageOf(widget);
        // True if the control's grandparent is the stacked widget, so its parent is a page. The
        // grandparent is tested for null first because the tab control's parent is the window,
        // which has no parent of its own.
        const bool onPage = widget->parentWidget()->parentWidget()
                            && qobject_cast<QStackedWidget*>(widget->parentWidget()->parentWidget());
        QCOMPARE(onPage ? InTabs(widget, window->Tabs()) : widget->geometry(), geometry);
        // Check boxes are abstract buttons too and have their text compared in this first branch,
        // which is why the unchecked state is tested separately below. Lists and the tab control
        // match no branch; their expected text is empty.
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
            // QFont gives back the family that was asked for, not the one found, so this holds on
            // a machine without the font.
            QCOMPARE(widget->font().families().value(0), U("黑体"));
            QCOMPARE(widget->font().weight(), QFont::Normal);
        } else {
            // Compared with the application's default for this widget class, as defaults can
            // differ between classes.
            QCOMPARE(widget->font(), QApplication::font(widget));
        }
    }

    // The list number is cast to ReportList in the test. Column 0 is the hidden row number and has
    // width 0. The visible widths stay below the 649 pixels of a list at its first size: the
    // widest, ming, adds up to 45 + 70 + 3 x 90 + 240 = 625.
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
            // A hidden section reports size 0, so column 0 passes with its expected width of 0.
            QCOMPARE(view->header()->sectionSize(column), widths[column]);
            // One alignment, centred, for every visible column and its heading.
            const auto expected = column == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
            QCOMPARE(view->model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), expected);
        }
        QVERIFY(view->header()->isSectionHidden(0));
        // Makes sure there is a first row before the cell's alignment is read below.
        QVERIFY(view->model()->rowCount() > 0);
        QCOMPARE(view->model()->index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }

    void fixtureCatalogues()
    {
        OpenLoadedWindow();
        // The sizes are cast because QCOMPARE wants the same type on both sides.
        QCOMPARE(static_cast<int>(catalogues->heroes.size()), 5);
        QCOMPARE(static_cast<int>(catalogues->items.size()), 4);
        QCOMPARE(static_cast<int>(catalogues->inscriptions.size()), 4);
        // What the screen shows is the text the catalogue code set.
        const qm::app::ReportListView* heroes = window->List(ReportList::超级列表框_Hero);
        QCOMPARE(heroes->model()->rowCount(), 5);
        QCOMPARE(heroes->model()->index(1, 4).data().toString(), U("石鼓"));
        QCOMPARE(heroes->model()->index(1, 5).data().toString(), U("坦克/游走"));
        // Column 0 counts from 1 while the rows count from 0, so row 0 holds "1".
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, 0, 0), U("1"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, 4, 2), U("905"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Item, 2, 4), U("6"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 0, 6), U("物理攻击+2暴击率+0.5%"));
        // The tags are expected as plain text: the cell keeps them as they are.
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 1, 6), U("<P>法术攻击+2</P>"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 2, 4), U("Blue"));
        // The five heroes have rows 0 to 4. Both -1 and 5 lie just outside, and each has to give
        // an empty text.
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, -1, 2), QString());
        QCOMPARE(Cell(*window, ReportList::超级列表框_Hero, 5, 2), QString());
        // -1 stands for no selection; loading must not select a row by itself.
        QCOMPARE(window->SelectedRow(ReportList::超级列表框_Hero), -1);
        // The output root exists once the catalogues are in.
        QVERIFY(QFileInfo(QString::fromStdString(runDirectory->Join("王者荣耀"))).isDir());
    }

    void unreachableSiteGivesEmptyLists()
    {
        qm::http::TestRouting routing = server->Routing();
        // Connections to pvp.qq.com on port 80 are sent to port 1 of this machine, so they fail at
        // once and no outside network is needed.
        routing.connectTo = {"pvp.qq.com:80:127.0.0.1:1"};  // nothing listens there
        qm::http::SetTestRouting(routing);
        // The helper waits for cataloguesLoaded, so this also shows that the signal comes when
        // every list has failed.
        OpenLoadedWindow();
        for (const ReportList list :
             {ReportList::超级列表框_Hero, ReportList::超级列表框_Item, ReportList::超级列表框_Ming}) {
            QCOMPARE(window->List(list)->model()->rowCount(), 0);
        }
        QVERIFY(catalogues->heroes.empty() && catalogues->items.empty() && catalogues->inscriptions.empty());
        QCOMPARE(window->windowTitle(), QStringLiteral("Quillmere Ver:1.2.0"));
        // Each lost list is kept with its reason for the window to show later; no notice now.
        const auto failures = window->CatalogueFailures();
        // The failures are kept in the order heroes, items, inscriptions, which the indexes below
        // rely on. The strip's text begins with the heroes as well.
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
        // Built by hand, since OpenLoadedWindow would only return once the lists are in.
        catalogues = std::make_unique<qm::catalog::Catalogues>();
        window = std::make_unique<MainWindow>(*catalogues);
        QSignalSpy loaded(window.get(), &MainWindow::cataloguesLoaded);
        QSignalSpy requested(window.get(), &MainWindow::downloadRequested);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* heroButton = window->findChild<QAbstractButton*>(U("按钮_Hero"));
        QTest::mouseClick(heroButton, Qt::LeftButton);
        window->findChild<QAbstractButton*>(U("按钮_Item"))->click();
        // Shows that the clicks really came before the lists. If loading had already ended, the
        // next check would prove nothing about waiting.
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(requested.count(), 0);

        QCOMPARE(window->Strip()->Text(), U("正在加载英雄、装备和铭文列表……"));
        QVERIFY(loaded.wait(20000));
        // The loading text is taken away once all lists have arrived.
        QCOMPARE(window->Strip()->Text(), QString());
        QTest::mouseClick(heroButton, Qt::LeftButton);
        window->findChild<QAbstractButton*>(U("按钮_Item"))->click();
        window->findChild<QAbstractButton*>(U("按钮_Ming"))->click();
        // Still three after five clicks: the two early ones were dropped, not kept for later. The
        // requests are in click order, and [n][0] is the first argument of the n-th signal.
        QCOMPARE(requested.count(), 3);
        // Nothing is ticked: the hero request asks for no kind, and the run refuses it.
        QVERIFY(requested[0][0].value<RunRequest>() == RunRequest::HeroData({}));
        QVERIFY(requested[1][0].value<RunRequest>() == RunRequest::Icons(Kind::ItemHead));
        QVERIFY(requested[2][0].value<RunRequest>() == RunRequest::Icons(Kind::MingHead));
    }

    // Emits the list's context menu signal directly with a viewport position, which is what
    // visualRect gives. Column 3 serves as the target because the hidden column 0 has no area to
    // point at.
    void rightClickShowsTheDownloadMenu()
    {
        OpenLoadedWindow();
        qm::app::ReportListView* heroes = window->List(ReportList::超级列表框_Hero);
        QSignalSpy requested(window.get(), &MainWindow::downloadRequested);
        const QPoint onSecondRow = heroes->visualRect(heroes->model()->index(1, 3)).center();
        emit heroes->customContextMenuRequested(onSecondRow);

        QMenu* menu = window->DownloadMenu();
        // Checked straight after the emit, so the menu has to open without blocking; one run with
        // exec() would hold the test here.
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->objectName(), QStringLiteral("Download"));
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            texts << action->text();
        }
        // Eight commands against nine check boxes: the hero card has none. The inner brackets keep
        // the macro from splitting the list at its commas.
        QCOMPARE(texts, (QStringList{U("下载英雄头像"), U("下载技能图标"), U("下载皮肤海报"), U("下载皮肤头像"),
                                     U("下载皮肤大图"), U("下载英雄历史"), U("下载英雄故事"), U("下载英雄皮肤语音")}));
        // The commands read the selection: the row under the pointer is now selected.
        QCOMPARE(window->SelectedRow(ReportList::超级列表框_Hero), 1);
        // The last command is the voices one, so the request must name HeroAudio and the hero of
        // row 1.
        menu->actions().constLast()->trigger();
        // trigger() does not close a menu. Left open, it would spoil the check at the end that no
        // menu appears.
        menu->hide();
        QCOMPARE(requested.count(), 1);
        QVERIFY(requested[0][0].value<RunRequest>()
                == RunRequest::SingleHero(Kind::HeroAudio, catalogues->heroes.at(1)));

        // Below the last row there is no hero, so no menu.
        emit heroes->customContextMenuRequested(QPoint(20, heroes->viewport()->height() - 5));
        QVERIFY(!menu->isVisible());
    }

    // Checks that calls from another thread take effect in the order they were made, and that a
    // cell lands in the row InsertRow returned.
    void callsFromAWorkerArriveInOrder()
    {
        OpenLoadedWindow();
        std::thread worker([this] {
            for (int i = 0; i < 2000; ++i) {
                // The position is far beyond the end, so the row is appended. InsertRow returns
                // the real row at once, 4 for the first call after the four fixture rows, and
                // SetCell depends on that number.
                const int row = window->InsertRow(ReportList::超级列表框_Ming, 1 << 30, std::to_string(i));
                window->SetCell(ReportList::超级列表框_Ming, row, 6, qm::text::Gbk("第") + std::to_string(i));
                window->SetStatus(qm::text::Gbk("进度") + std::to_string(i));
            }
            window->SetEnabled(qm::present::Control::选择夹1, false);
        });
        // The window's thread waits here and handles no events, so a worker call that waited for
        // it would hang the test for good.
        worker.join();
        // SetStatus writes the window's title. Once the last text is there, the calls made before
        // it have been carried out as well. The disabling was sent after it and therefore gets a
        // wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), U("进度1999"), 10000);
        QTRY_VERIFY(!window->findChild<QWidget*>(U("选择夹1"))->isEnabled());
        // The button was never disabled itself; isEnabled() is also false when a parent is
        // disabled.
        QVERIFY(!window->findChild<QWidget*>(U("按钮_Hero"))->isEnabled());
        // The 4 fixture rows and 2000 added ones make 2004, so the last row is 2003.
        QCOMPARE(window->List(ReportList::超级列表框_Ming)->model()->rowCount(), 2004);
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 2003, 0), U("1999"));
        QCOMPARE(Cell(*window, ReportList::超级列表框_Ming, 2003, 6), U("第1999"));
        // Called on the window's own thread, the change counts at once; no wait is needed before
        // the check.
        window->SetEnabled(qm::present::Control::选择夹1, true);
        QVERIFY(window->findChild<QWidget*>(U("按钮_Hero"))->isEnabled());
    }

    void doubleClickPlaysTheVoiceSample()
    {
        // The length is passed because the bytes contain zeros; without it the string would end at
        // the first one.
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
        // A single click comes first, as with a real mouse, so the row is selected when the double
        // click arrives. Row 1 is hero 902.
        QTest::mouseClick(heroes->viewport(), Qt::LeftButton, {}, secondRow);
        QTest::mouseDClick(heroes->viewport(), Qt::LeftButton, {}, secondRow);
        QVERIFY(playing.wait(10000));
        const QString file = qm::app::VoiceSample::SampleFile();
        QCOMPARE(playing[0][0].toString(), file);
        // The file must hold the served bytes unchanged, with the zeros.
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
            // Gathers the reason of every failure so far, since the position of the fetch's own
            // one is not fixed.
            QStringList all;
            for (const QList<QVariant>& emitted : failed) {
                all << emitted.at(0).toString();
            }
            return all;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(reasons().contains(U("服务器答复 404")), qPrintable(reasons().join('|')),
                                  10000);
        QVERIFY2(window->Strip()->Text().startsWith(U("语音播放失败：")), qPrintable(window->Strip()->Text()));
        // Still only the first sample has played, and the file read below still holds its bytes.
        QCOMPARE(playing.count(), 1);
        QCOMPARE(qm::test::ReadFile(file.toStdString()), sample);
    }

    void growsWithTheWindow_data()
    {
        QTest::addColumn<QSize>("size");  // empty: maximised
        QTest::newRow("larger") << QSize(900, 700);
        QTest::newRow("wider only") << QSize(1000, 576);
        QTest::newRow("maximised") << QSize();
    }

    // The lists, the 已保存 page and the strip take the new room; the boxes, the label and
    // the buttons keep their places against the bottom edge.
    void growsWithTheWindow()
    {
        QFETCH(QSize, size);
        OpenLoadedWindow();
        // A default QSize is -1 x -1 and counts as empty, which marks the maximised row.
        if (size.isEmpty()) {
            window->showMaximized();
            QTRY_VERIFY(window->isMaximized());
            // The state can change before the new size has arrived, so the width is waited for
            // separately.
            QTRY_VERIFY(window->width() > MainWindow::FirstSize.width());
        } else {
            window->resize(size);
        }
        QApplication::processEvents();
        const int width = window->width();
        const int height = window->height();
        QWidget* tabs = window->Tabs();
        QCOMPARE(tabs->geometry(), QRect(0, 0, width, height - qm::app::ProgressStrip::Height));
        QCOMPARE(window->Strip()->geometry(), QRect(0, tabs->height(), width, qm::app::ProgressStrip::Height));
        const int w = tabs->width();
        const int h = tabs->height();
        // Shows the control's page before measuring, because a page that hasn't been shown may not
        // be laid out for the new size yet.
        const auto place = [this, tabs](const char* name) {
            QWidget* widget = window->findChild<QWidget*>(U(name));
            ShowPageOf(widget);
            return InTabs(widget, tabs);
        };
        // The offsets come from the first size of 656 x 552: 656 - 7 = 649 and 552 - 152 = 400 for
        // the list, 552 - 127 = 425 for the box and 552 - 44 = 508 for the button. At a width of
        // 900 the list is 893 wide.
        QCOMPARE(place("超级列表框_Hero"), QRect(3, 24, w - 7, h - 152));
        QCOMPARE(place("分组框1"), QRect(4, h - 127, w - 8, 79));
        QCOMPARE(place("按钮_Hero"), QRect(4, h - 44, w - 8, 40));
        // The boxes are measured inside their group, so their numbers stay the same although the
        // group itself has moved down.
        QCOMPARE(window->findChild<QWidget*>(U("HeroStory"))->geometry(), QRect(574, 18, 68, 16));
        QCOMPARE(window->findChild<QWidget*>(U("HeroCard"))->geometry(), QRect(294, 36, 68, 16));
        QCOMPARE(window->findChild<QWidget*>(U("标签1"))->geometry(), QRect(4, 58, w - 16, 16));
        // These pages have no group box, so their lists run down to just above the button: 552 -
        // 72 = 480 at the first size.
        QCOMPARE(place("超级列表框_Item"), QRect(3, 24, w - 7, h - 72));
        QCOMPARE(place("按钮_Item"), QRect(4, h - 44, w - 8, 40));
        QCOMPARE(place("超级列表框_Ming"), QRect(3, 24, w - 7, h - 72));
        QCOMPARE(place("按钮_Ming"), QRect(4, h - 44, w - 8, 40));
        // The 已保存 tab fills its page, as large as the others.
        qm::app::SavedTab* saved = window->Saved();
        ShowPageOf(saved);
        QCOMPARE(saved->size(), saved->parentWidget()->size());
        QCOMPARE(saved->parentWidget()->size(), window->findChild<QWidget*>(U("铭文资料"))->size());
    }

    // The size, place and maximised state the window was left in come back at the next
    // start, unless that place is on no screen any more.
    void keepsItsPlace()
    {
        // init() has removed the stored window, so this first opening is like a first start. Each
        // later OpenLoadedWindow builds a new window that can know its place only from what was
        // stored.
        OpenLoadedWindow();
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        window->close();
        OpenLoadedWindow();
        QTRY_VERIFY(window->isMaximized());

        // Leaves the maximised state before sizing, so the size and place set next are those of a
        // normal window.
        window->showNormal();
        QTRY_VERIFY(!window->isMaximized());
        window->resize(900, 700);
        window->move(120, 80);
        // Lets the resize and the move be delivered before the window is closed and its place is
        // kept.
        QApplication::processEvents();
        window->close();
        OpenLoadedWindow();
        QCOMPARE(window->size(), QSize(900, 700));
        QCOMPARE(window->pos(), QPoint(120, 80));
        QVERIFY(!window->isMaximized());
        window->close();

        // Left on a monitor that is gone since: the first face again.
        QSettings settings(QStringLiteral("quillmere"), QStringLiteral("quillmere"));
        QVERIFY(!settings.value(QStringLiteral("window/geometry")).toByteArray().isEmpty());
        // Only the stored place is replaced; the geometry checked above stays valid. The window
        // therefore has to judge by the place whether it would still be on a screen.
        settings.setValue(QStringLiteral("window/place"), QRect(5000, 4000, 900, 700));
        // Writes the changed place out before the next window reads the settings.
        settings.sync();
        OpenLoadedWindow();
        QCOMPARE(window->size(), MainWindow::FirstSize);
        QCOMPARE(window->pos(), QPoint(50, 50));
    }

    // There are four tabs, 0 to 3, and stepping past either end goes round: back from 0 gives 3,
    // on from 3 gives 0.
    void tabKeys_data()
    {
        QTest::addColumn<QString>("focus");  // "heroes", "search" (the gallery's), "grid" or "window"
        QTest::addColumn<int>("startTab");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("tabsEnabled");
        QTest::addColumn<int>("expectedTab");
        // The table's column is an int, so the modifier flags are converted here and turned back
        // in the test.
        const int ctrl = Qt::ControlModifier;
        const int alt = Qt::AltModifier;
        QTest::newRow("Ctrl+Tab") << "heroes" << 0 << int(Qt::Key_Tab) << ctrl << true << 1;
        QTest::newRow("Ctrl+PgDn") << "heroes" << 0 << int(Qt::Key_PageDown) << ctrl << true << 1;
        // Qt reports Tab with Shift held as Key_Backtab, so that is the key sent.
        QTest::newRow("Ctrl+Shift+Tab, round the start")
            << "heroes" << 0 << int(Qt::Key_Backtab) << (ctrl | int(Qt::ShiftModifier)) << true << 3;
        QTest::newRow("Ctrl+PgUp, round the start") << "heroes" << 0 << int(Qt::Key_PageUp) << ctrl << true << 3;
        QTest::newRow("Alt+2") << "heroes" << 0 << int(Qt::Key_2) << alt << true << 1;
        QTest::newRow("Alt+4") << "heroes" << 0 << int(Qt::Key_4) << alt << true << 3;
        QTest::newRow("Alt+9, no such tab") << "heroes" << 0 << int(Qt::Key_9) << alt << true << 0;
        QTest::newRow("Ctrl+Tab in the gallery's search, round the end")
            << "search" << 3 << int(Qt::Key_Tab) << ctrl << true << 0;
        QTest::newRow("Ctrl+PgUp in the grid") << "grid" << 3 << int(Qt::Key_PageUp) << ctrl << true << 2;
        QTest::newRow("Alt+1 in the grid") << "grid" << 3 << int(Qt::Key_1) << alt << true << 0;
        // With the tab control disabled nothing inside it can hold the focus, so the key goes to
        // the window itself and the tab must stay at 1.
        QTest::newRow("Ctrl+Tab while a command runs") << "window" << 1 << int(Qt::Key_Tab) << ctrl << false << 1;
    }

    void tabKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, startTab);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, tabsEnabled);
        QFETCH(int, expectedTab);
        OpenActiveWindow();
        qm::app::TabControl* tabs = window->Tabs();
        tabs->setCurrentIndex(startTab);
        tabs->setEnabled(tabsEnabled);
        QWidget* target = window.get();
        if (focus == "heroes") {
            target = window->List(ReportList::超级列表框_Hero);
        } else if (focus == "search") {
            target = window->Saved()->Search();
        } else if (focus == "grid") {
            target = window->Saved()->View();
        }
        target->setFocus();
        QApplication::processEvents();
        // When the window is the target there is no particular control whose focus could be
        // checked.
        if (target != window.get()) {
            QCOMPARE(QApplication::focusWidget(), target);
        }
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(tabs->currentIndex(), expectedTab);
    }

    // In the fixture 石鼓 is row 1 and 墨离 row 2. "QING" starts at row 3 and finds 青岚 at row 0, so
    // the search goes round the end and ignores case. "4" is the hidden number of row 3 and "905"
    // the ID of row 4; neither may move the selection from row 0.
    void heroListKeys_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("typed");  // "Menu", "Shift+F10", "Enter", or text typed
        QTest::addColumn<int>("expectedRow");
        QTest::newRow("Menu key opens the row's menu") << 2 << "Menu" << 2;
        QTest::newRow("Shift+F10 opens the row's menu") << 1 << "Shift+F10" << 1;
        QTest::newRow("Enter plays the sample") << 1 << "Enter" << 1;
        QTest::newRow("pinyin") << 0 << "shi" << 1;
        QTest::newRow("pinyin in capitals, round the end") << 3 << "QING" << 0;
        QTest::newRow("name") << 0 << "墨" << 2;
        QTest::newRow("not the hidden row number") << 0 << "4" << 0;
        QTest::newRow("not the hero's number") << 0 << "905" << 0;
    }

    void heroListKeys()
    {
        QFETCH(int, startRow);
        QFETCH(QString, typed);
        QFETCH(int, expectedRow);
        server->Serve("/images/yxzj/img201606/voice/902.mp3", std::string("ID3\x03\0\0sample", 13), "audio/mpeg");
        OpenActiveWindow();
        qm::app::ReportListView* heroes = window->List(ReportList::超级列表框_Hero);
        heroes->setFocus();
        heroes->setCurrentIndex(heroes->model()->index(startRow, 1));
        // Taken after loading, so the requests for the lists are not counted as caused by a key.
        const std::size_t requestsBefore = server->RequestLog().size();
        QMenu* menu = window->DownloadMenu();
        if (typed == "Menu") {
            QTest::keyClick(heroes, Qt::Key_Menu);
        } else if (typed == "Shift+F10") {
            QTest::keyClick(heroes, Qt::Key_F10, Qt::ShiftModifier);
        } else if (typed == "Enter") {
            QTest::keyClick(heroes, Qt::Key_Return);
        } else {
            for (const QChar character : typed) {
                // Sends one character per event with only its text, as 墨 has no key code of its
                // own. The list has to join the characters: "shi" arrives as three events.
                QTest::sendKeyEvent(QTest::Click, heroes, Qt::Key_unknown, QString(character), Qt::NoModifier);
            }
        }
        QCOMPARE(window->SelectedRow(ReportList::超级列表框_Hero), expectedRow);
        const bool menuKey = typed == "Menu" || typed == "Shift+F10";
        QCOMPARE(menu->isVisible(), menuKey);
        if (menuKey) {
            // Beside the row it is for, and its commands act on that row.
            const QRect row = heroes->visualRect(heroes->currentIndex());
            // The menu's position is on the screen while visualRect is in the viewport, so the
            // row's rectangle is converted before the two are compared.
            QVERIFY(QRect(heroes->viewport()->mapToGlobal(row.topLeft()), row.size()).contains(menu->pos()));
            QSignalSpy requested(window.get(), &MainWindow::downloadRequested);
            // The first command is the hero's head, so the request must be HeroHead for the row
            // the key was pressed on.
            menu->actions().constFirst()->trigger();
            menu->hide();
            QCOMPARE(requested.count(), 1);
            QVERIFY(requested[0][0].value<RunRequest>()
                    == RunRequest::SingleHero(Kind::HeroHead, catalogues->heroes.at(std::size_t(expectedRow))));
        }
        if (typed == "Enter") {
            // The log must have grown, and its newest entry must be the sample of row 1's hero,
            // 902.
            QTRY_VERIFY_WITH_TIMEOUT(server->RequestLog().size() > requestsBefore
                                         && server->RequestLog().back() == "GET /images/yxzj/img201606/voice/902.mp3",
                                     10000);
        } else {
            // Gives an unwanted request a moment to show up; no other key may cause one.
            QTest::qWait(50);
            QCOMPARE(server->RequestLog().size(), requestsBefore);
        }
    }

    // Tab walks the hero page's controls as they read, left to right and down, and each
    // carries its own text for a screen reader.
    void tabVisitsEveryControlInReadingOrder()
    {
        OpenActiveWindow();
        QTabBar* bar = window->Tabs()->tabBar();
        bar->setFocus();
        QStringList visited;
        // Twelve steps make one full round: the list, nine boxes, the button and back to the tabs.
        for (int k = 0; k < 12; ++k) {
            // Asked anew each time, because the key has to go to whichever control the previous
            // Tab reached.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            visited << (focused == bar ? QStringLiteral("tabs") : focused->objectName());
            if (focused != bar) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
                QVERIFY(accessible);
                const QString name = accessible->text(QAccessible::Name);
                // 0x4E00 is where the common Chinese characters begin in Unicode. The check
                // catches a control that would be read out by its Latin object name, such as
                // HeroHead.
                QVERIFY2(!name.isEmpty() && name.at(0).unicode() >= 0x4E00, qPrintable(focused->objectName()));
                if (auto* button = qobject_cast<QAbstractButton*>(focused)) {
                    QCOMPARE(name, button->text());
                }
            }
        }
        QCOMPARE(visited, (QStringList{"超级列表框_Hero", "HeroHead", "HeroSkill", "HeroAudio", "SkinBig", "SkinHead",
                                       "SkinMobile", "HeroHistory", "HeroStory", "HeroCard", "按钮_Hero", "tabs"}));
        QCOMPARE(
            QAccessible::queryAccessibleInterface(window->List(ReportList::超级列表框_Hero))->text(QAccessible::Name),
            U("英雄列表"));
        QAccessibleInterface* tabsAccessible = QAccessible::queryAccessibleInterface(bar);
        QStringList tabNames;
        for (int k = 0; k < tabsAccessible->childCount(); ++k) {
            tabNames << tabsAccessible->child(k)->text(QAccessible::Name);
        }
        // Only the first four children are compared: Qt's tab bar reports its scroll buttons as
        // children after the tabs.
        QVERIFY2(tabNames.mid(0, 4) == (QStringList{U("英雄资料"), U("装备资料"), U("铭文资料"), U("已保存")}),
                 qPrintable(tabNames.join('|')));
    }

    // A text longer than the strip is cut with "…" and whole in its tooltip; with room it
    // shows whole.
    void stripElidesItsText()
    {
        OpenLoadedWindow();
        const QString whole =
            U("英雄列表加载失败：无法解析主机名 pvp.qq.com；装备列表加载失败：无法解析主机名 "
              "pvp.qq.com；铭文列表加载失败：无法解析主机名 pvp.qq.com");
        qm::app::ProgressStrip* strip = window->Strip();
        strip->SetText(whole);
        QApplication::processEvents();
        const QLabel* label = strip->Label();
        QCOMPARE(strip->Text(), whole);
        QCOMPARE(label->toolTip(), whole);
        // 0x2026 is the character "…". Without it, what is shown must be the start of the whole
        // text and fit into the label.
        QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
        QVERIFY(whole.startsWith(label->text().chopped(1)));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());

        // The window is made as wide as the text and 200 pixels more, which leaves room for what
        // else stands in the strip.
        window->resize(label->fontMetrics().horizontalAdvance(whole) + 200, window->height());
        QApplication::processEvents();
        QCOMPARE(label->text(), whole);
    }

    // During a run the bar is busy until a file is known, then moves only forward with the
    // same figures the taskbar gets; afterwards the failure count opens the list of what
    // failed.
    void stripShowsTheRunOnABarAndListsFailures()
    {
        TaskbarListener taskbar;
        if (!taskbar.Listen()) {
            QSKIP("no session bus to hear the taskbar on");
        }
        // The icons come one after another, so the bar has steps to show; one is missing.
        server->Get("/images/yxzj/img201606/itemimg/(\\d+)\\.jpg",
                    [](const httplib::Request& request, httplib::Response& response) {
                        // From a path ending in "/7103.jpg" this takes "7103.jpg", and stoi stops
                        // at the dot. The wait grows with the number: 400 ms for 7101, 1200 ms for
                        // 7103, which then answers 404.
                        const int id = std::stoi(request.path.substr(request.path.rfind('/') + 1));
                        std::this_thread::sleep_for(std::chrono::milliseconds(400 * (id - 7100)));
                        if (id == 7103) {
                            response.status = 404;
                            return;
                        }
                        response.set_content("JPEG", "image/jpeg");
                    });
        OpenLoadedWindow();
        qm::app::DownloadRunner runner(*window, *catalogues);
        qm::app::ProgressStrip* strip = window->Strip();
        QProgressBar* bar = strip->Bar();
        QList<int> barValues;
        connect(bar, &QProgressBar::valueChanged, this, [&barValues, bar](int value) {
            // A maximum of 0 is the busy state and a negative value comes from a reset; neither is
            // progress. Connected before the run starts, so the first step is recorded too.
            if (bar->maximum() > 0 && value >= 0) {
                barValues << value;
            }
        });
        QSignalSpy finished(&runner, &qm::app::DownloadRunner::finished);
        // The answers are queued before Start, since a notice raised by the run would otherwise
        // wait for a user.
        qm::app::SetNextNoticeAnswer(qm::app::IdOk);
        qm::app::SetNextNoticeAnswer(qm::app::IdOk);
        runner.Start(RunRequest::Icons(Kind::ItemHead));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), 0);  // busy: nothing known yet
        QVERIFY(finished.wait(30000));
        QVERIFY(!bar->isVisible());
        QTest::qWait(200);  // the last taskbar updates cross the bus

        // With fewer than two values the sorted check below would pass without showing anything.
        QVERIFY2(barValues.size() >= 2, qPrintable(QString::number(barValues.size())));
        QVERIFY(std::is_sorted(barValues.begin(), barValues.end()));
        // Both sides are in thousandths. Repeats and leading zeros are removed from each, because
        // the bar and the taskbar need not report those alike.
        QCOMPARE(Steps(taskbar.shown), Steps(barValues));

        QToolButton* failures = strip->FailuresButton();
        QVERIFY(failures->isVisible());
        QCOMPARE(failures->text(), U("失败 1"));
        // The count belongs to the button alone and must not appear in the strip's text as well.
        QVERIFY2(!strip->Text().contains(U("失败")), qPrintable(strip->Text()));
        // Throws away the notices the run itself raised, so that the next call returns only the
        // one opened by the button.
        qm::app::TakeAnsweredNotices();
        qm::app::SetNextNoticeAnswer(qm::app::IdOk);
        failures->click();
        const std::vector<qm::app::Notice> notices = qm::app::TakeAnsweredNotices();
        QCOMPARE(notices.size(), std::size_t{1});
        QVERIFY(notices[0].detailsOpen);
        QCOMPARE(Utf8(notices[0].mainInstruction), U("有 1 个文件未能下载"));
        // One failed file gives one line without a line break. It names the file by its folder and
        // the item's name, not by the number 7103 it was requested with.
        const QString details = Utf8(notices[0].details);
        QVERIFY2(details.contains(U("ItemHead/林间护符.jpg")) && !details.contains(QStringLiteral("\n")),
                 qPrintable(details));
    }
};

// Makes the QApplication and runs the slots of WindowTest. The include below is needed because
// classes with Q_OBJECT are declared in this .cpp and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
