// Renders the window, filled from the fixture site, one notice, the 已保存 tab over a
// small saved tree with its viewer and hero panel, and the window maximised, to PNG
// files, so a reviewer can see the real fonts and layout: window_snapshot <folder>.
// Under QT_SCALE_FACTOR=2 the files have twice the pixels.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/window/download_runner.h"
#include "app/gallery/gallery_view.h"
#include "app/gallery/hero_panel.h"
#include "app/window/main_window.h"
#include "app/window/notice.h"
#include "app/gallery/picture_viewer.h"
#include "app/window/progress_strip.h"
#include "app/window/report_list.h"
#include "app/gallery/saved_tab.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/app/fixture_site.h"
#include "tests/support/silent_mp3.h"
#include "text/codepage.h"

namespace {

// A picture with something to see: a gradient in the hero's colours and its label.
void MakePicture(const QString& path, QSize size, int hue, const QString& label)
{
    // Neither QImage::save nor QFile::open makes missing folders, so the whole parent path is
    // created first. MakeFile does the same.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    // The second stop lies 60 degrees further round the colour wheel. The remainder keeps it
    // within 0 to 359: a hue of 300 gives 360 % 360 = 0.
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 220, 90));
    painter.fillRect(image.rect(), gradient);
    // The pen scales with the picture by whole-number division: a width of 1920 gives 33 pixels
    // and a width of 64 gives 2. The added 1 keeps the line visible when the quotient is 0.
    painter.setPen(QPen(QColor(255, 255, 255, 90), size.width() / 60 + 1));
    // Both radii come from the width, so the shape is a circle even in a picture that isn't
    // square. At 1920 x 882 the radius is 480 against a half height of 441, so the circle is cut
    // at the top and bottom.
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), size.width() / 4, size.width() / 4);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // A sixth of the shorter side, but at least 12 pixels: 1920 x 882 gives 147, while 64 x 64
    // would give 10 and is raised to 12.
    font.setPixelSize(std::max(12, std::min(size.width(), size.height()) / 6));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, label);
    // Drawing is finished before the image is encoded. The painter object itself lives until the
    // function returns.
    painter.end();
    // No format is passed, so Qt takes it from the file's suffix; the callers use both .jpg and
    // .png.
    image.save(path);
}

// Writes the bytes exactly as given, replacing a file that is already there. The file is opened
// without the Text flag, so GBK text and "\r\n" reach the disk unchanged.
void MakeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A few heroes of the fixture catalogue with posters, mobile pictures, heads, skill
// icons, a card, a voice line and texts, and some item icons.
void MakeSavedTree(const QString& root)
{
    // What varies between the heroes: the name used in file names, the base hue of the pictures,
    // and how many skins to make, numbered from 1.
    struct Hero {
        const char* name;
        int hue;
        int skins;
    };
    for (const Hero& hero : {Hero{"青岚", 200, 3}, Hero{"石鼓", 30, 2}, Hero{"墨离", 280, 1}}) {
        const QString name = QString::fromUtf8(hero.name);
        MakePicture(root + "/HeroHead/" + name + ".jpg", {150, 150}, hero.hue, name.left(1));
        // Each skin gets a poster, a mobile picture and a head under the same number and hue. With
        // a base hue of 200 and three skins the hues are 220, 240 and 260, so skins can be told
        // apart.
        for (int n = 1; n <= hero.skins; ++n) {
            const QString number = QString::number(n);
            MakePicture(root + "/SkinBig/" + name + "_" + number + ".jpg", {1920, 882}, hero.hue + 20 * n,
                        name + QStringLiteral(" 海报 ") + number);
            MakePicture(root + "/SkinMobile/" + name + "_" + number + ".jpg", {1080, 1920}, hero.hue + 20 * n,
                        name + QStringLiteral(" ") + number);
            MakePicture(root + "/SkinHead/" + name + "_" + number + ".jpg", {200, 200}, hero.hue + 20 * n, number);
        }
        for (int m = 1; m <= 2; ++m) {
            MakePicture(root + "/HeroSkill/" + name + "_" + QString::number(m) + ".png", {80, 80}, hero.hue + 90,
                        QString::number(m));
        }
    }
    MakePicture(root + QStringLiteral("/HeroCard/青岚.png"), {400, 560}, 190, QStringLiteral("青岚"));
    // Silent lines of a few seconds, so the panel shows their lengths.
    for (const char* line : {"/HeroAudio/青岚/逐风之刃/出鞘.mp3", "/HeroAudio/青岚/逐风之刃/破阵.mp3",
                             "/HeroAudio/青岚/霜夜/归来.mp3"}) {
        qm::test::Mp3Recipe recipe;
        // strlen counts UTF-8 bytes, not characters. The two paths under 逐风之刃 have 41 bytes and
        // give 100 + 123 = 223 frames, the one under 霜夜 has 35 and gives 205, so the lengths shown
        // are not all equal.
        recipe.frames = 100 + static_cast<int>(std::strlen(line)) * 3;
        MakeFile(root + QString::fromUtf8(line), QByteArray::fromStdString(qm::test::SilentMp3(recipe)));
    }
    // The text inside the file is GBK, while the file's name goes through QString as usual.
    MakeFile(root + QStringLiteral("/HeroHistory/历史上的TA_青岚.txt"),
             QByteArray::fromStdString(
                 qm::text::Gbk("<p>青岚生于云山，少年时随师学剑。</p> <p>后游历江湖，行踪无定。</p>")));
    MakeFile(root + QStringLiteral("/HeroStory/英雄故事_青岚.txt"),
             QByteArray::fromStdString(qm::text::Gbk("风起之时，她的剑已出鞘。\r\n霜夜之后，再无人见过她。")));
    int hue = 0;
    for (const char* item : {"铁木短剑", "微光法杖", "林间护符", "旅人之靴"}) {
        // The hue is raised before it is passed, so the four items get 70, 140, 210 and 280.
        MakePicture(root + "/ItemHead/" + QString::fromUtf8(item) + ".jpg", {64, 64}, hue += 70,
                    QString::fromUtf8(item).left(1));
    }
}

// Lets the event loop run for a while.
void Pause(int milliseconds)
{
    // A nested loop keeps timers, repaints and queued signals going while the caller waits.
    // Sleeping here would stop the very work the pause is meant to let finish.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

// Takes the pictures in one fixed sequence on one window, so each step starts from the state the
// step before left: selected tab, ticked boxes, chosen folder. The exit code is 0 only if every
// picture that was attempted was written.
int main(int argc, char* argv[])
{
    // Settings and thumbnails of the snapshot stay in a folder of its own.
    qm::test::TempDir home;
    // Both variables are set before QApplication exists, so nothing in Qt or the window can look
    // up the user's own folders first.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.Join("config")));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home.Join("cache")));
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    // The server, the run directory and the catalogues are declared before the window, so they are
    // destroyed after it and outlive its use of them.
    qm::test::LocalServer server;
    qm::test::ServeFixtureSite(server);
    qm::http::SetTestRouting(server.Routing());
    qm::test::TempDir runDirectory;
    qm::platform::SetRunDirectory(runDirectory.Path());

    qm::catalog::Catalogues catalogues;
    qm::app::MainWindow window(catalogues);
    QEventLoop waitForLists;
    // Connected before the window is shown, so the signal can't be missed. The timer below ends
    // the wait after 20 seconds if the lists never arrive, and the pictures are then taken of
    // whatever is there.
    QObject::connect(&window, &qm::app::MainWindow::cataloguesLoaded, &waitForLists, &QEventLoop::quit);
    window.show();
    QTimer::singleShot(20000, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();
    auto* heroes = window.List(qm::app::ReportList::超级列表框_Hero);
    // Selects the second hero, so the picture shows a selected row as well.
    heroes->setCurrentIndex(heroes->model()->index(1, 1));
    QTimer::singleShot(300, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();

    bool saved = window.grab().save(folder + "/window-hero.png");
    // A strip text longer than the strip: cut with "…", whole in the tooltip.
    const QString before = window.Strip()->Text();
    window.Strip()->SetText(
        QString::fromUtf8("英雄列表加载失败：无法解析主机名 pvp.qq.com；装备列表加载失败：无法解析主机名 "
                          "pvp.qq.com；铭文列表加载失败：无法解析主机名 pvp.qq.com"));
    QApplication::processEvents();
    // The save stands before && so that it runs even after an earlier failure. One picture that
    // can't be written does not keep the later ones from being made.
    saved = window.grab().save(folder + "/window-strip-elided.png") && saved;
    window.Strip()->SetText(before);
    const QStringList pages{"item", "ming"};
    // Tab 0 is already done. The names count from 0 and the tabs here from 1, so tab 1 is saved as
    // window-item.png and tab 2 as window-ming.png.
    for (int page = 1; page <= 2; ++page) {
        window.findChild<QTabBar*>()->setCurrentIndex(page);
        QApplication::processEvents();
        saved = window.grab().save(folder + "/window-" + pages[page - 1] + ".png") && saved;
    }
    // A run in the middle: every picture answers slowly, so the strip shows progress.
    window.findChild<QTabBar*>()->setCurrentIndex(0);
    // The filter sleeps and then calls the route itself, so the answers are the usual ones, only
    // late. A path under /heroimg/ takes 300 ms, or 4 seconds if it contains 902. It stays
    // installed for the rest of the program.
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
    // The answer is set before the run starts, because nobody is there to press a button on a
    // notice. The same is done again after the run is stopped.
    qm::app::SetNextNoticeAnswer(1);
    // The request is built from the two boxes ticked above, so they have to be ticked first.
    runner.Start(qm::download::RunRequest::HeroData(window.TickedKinds()));
    // 2.5 seconds is shorter than the 4 seconds a picture of 902 takes, so the run is caught with
    // work still open.
    QTimer::singleShot(2500, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();
    saved = window.grab().save(folder + "/window-running.png") && saved;
    std::printf("strip: %s\n", window.Strip()->Text().toStdString().c_str());
    runner.Stop();
    qm::app::SetNextNoticeAnswer(1);
    // Gives the stopped run time to wind down before its final strip is taken.
    QTimer::singleShot(1500, &waitForLists, &QEventLoop::quit);
    waitForLists.exec();
    saved = window.grab().save(folder + "/window-stopped.png") && saved;
    std::printf("strip: %s\n", window.Strip()->Text().toStdString().c_str());

    // Built directly with fixed texts rather than raised by a run, so the picture is the same
    // every time. The notice takes its texts in GBK.
    qm::app::NoticeDialog notice(&window, {qm::text::Gbk("英雄资料下载完成"),
                                           qm::text::Gbk("下载完成"),
                                           qm::text::Gbk("共用时 12 秒\r\n文件保存在程序目录下的王者荣耀文件夹"),
                                           qm::app::OkButton,
                                           qm::app::ShieldSuccessGreenBanner,
                                           {}});
    // show() returns at once, which leaves this function free to take the picture; exec() would
    // wait for somebody to close the dialog.
    notice.show();
    QApplication::processEvents();
    saved = notice.grab().save(folder + "/notice-done.png") && saved;
    notice.close();

    // The 已保存 tab over a small tree of its own, chosen as the folder dialog would.
    qm::test::TempDir savedFolder;
    const QString savedRoot = QString::fromStdString(savedFolder.Path());
    // The tree goes into the 王者荣耀 folder below savedRoot, while the chooser hands out savedRoot
    // itself.
    MakeSavedTree(savedRoot + QStringLiteral("/王者荣耀"));
    qm::app::SavedTab* tab = window.Saved();
    // Set before ChangeFolder, which would otherwise have nobody to answer its dialog. The lambda
    // keeps its own copy of the path, so it does not depend on the local variable.
    qm::app::SavedTab::SetFolderChooser([savedRoot](QWidget*, const QString&) { return savedRoot; });
    window.findChild<QTabBar*>()->setCurrentIndex(3);
    tab->ChangeFolder();
    // Polls every 50 ms for at most 100 rounds, 5 seconds in all, until the scan is over and every
    // visible file has its thumbnail. The emptiness check is needed because all_of is true for an
    // empty list and would end the wait before any file has appeared.
    for (int waited = 0; waited < 5000; waited += 50) {
        Pause(50);
        const QStringList visible = tab->View()->VisibleFiles();
        if (!tab->Scanning() && !visible.isEmpty()
            && std::all_of(visible.begin(), visible.end(),
                           [tab](const QString& file) { return tab->View()->HasThumbnail(file); })) {
            break;
        }
    }
    Pause(200);
    saved = window.grab().save(folder + "/window-saved.png") && saved;
    // The pinyin of 石鼓, one of the three heroes in the tree, so the picture shows a search typed
    // in Latin letters.
    tab->Search()->setText(QStringLiteral("shigu"));
    Pause(500);
    saved = window.grab().save(folder + "/window-saved-search.png") && saved;
    // The search is emptied again so that the viewer is opened over the whole tree.
    tab->Search()->clear();
    Pause(300);

    tab->OpenViewer(0, 0);
    if (qm::app::PictureViewer* viewer = tab->Viewer()) {
        QEventLoop shown;
        QObject::connect(viewer, &qm::app::PictureViewer::pictureShown, &shown, &QEventLoop::quit);
        // Limits the wait to 5 seconds, also for the case that the picture was shown before the
        // connection was made. The grab follows either way.
        QTimer::singleShot(5000, &shown, &QEventLoop::quit);
        shown.exec();
        Pause(200);
        saved = viewer->grab().save(folder + "/viewer.png") && saved;
        viewer->SetActualSize(true);
        Pause(500);
        saved = viewer->grab().save(folder + "/viewer-1to1.png") && saved;
        // Back from actual size before going full screen, so the third picture differs from the
        // first only in the full-screen state.
        viewer->SetActualSize(false);
        viewer->SetFullScreen(true);
        Pause(500);
        saved = viewer->grab().save(folder + "/viewer-full-screen.png") && saved;
        viewer->close();
    }
    tab->OpenHeroPanel(0);
    if (qm::app::HeroPanel* panel = tab->Panel()) {
        // Leaves as soon as the panel reports that it is loaded, and after 5 seconds at the
        // latest.
        for (int waited = 0; waited < 5000 && !panel->Loaded(); waited += 50) {
            Pause(50);
        }
        // A line playing, as the panel marks it.
        QTreeWidgetItem* first = panel->Voices()->topLevelItem(0);
        // The voice tree has two levels, with the lines as children of the top-level items, so the
        // first line is child 0 of item 0.
        panel->Voices()->setCurrentItem(first->child(0));
        panel->Toggle(first->child(0));
        Pause(200);
        saved = panel->grab().save(folder + "/hero-panel.png") && saved;
        // Playback is ended before the panel is closed.
        panel->Stop();
        panel->close();
    }
    // The same page as in window-hero.png, taken again now that a folder with hero heads has been
    // chosen.
    window.findChild<QTabBar*>()->setCurrentIndex(0);
    Pause(500);
    saved = window.grab().save(folder + "/window-hero-heads.png") && saved;

    // Maximised. Without a window manager (as under a bare virtual display) nothing would
    // change the window's size, so it is given the screen's.
    window.showMaximized();
    Pause(300);
    // A size still equal to FirstSize means that showMaximized changed nothing.
    if (window.size() == qm::app::MainWindow::FirstSize) {
        window.setGeometry(window.screen()->availableGeometry());
    }
    Pause(300);
    saved = window.grab().save(folder + "/window-maximised.png") && saved;
    window.findChild<QTabBar*>()->setCurrentIndex(3);
    // Longer than the other pauses, as the larger grid can bring more files into view that still
    // need thumbnails.
    Pause(1500);
    saved = window.grab().save(folder + "/window-maximised-saved.png") && saved;
    std::printf("%s\n", saved ? "saved" : "not saved");
    return saved ? 0 : 1;
}
