// The picture viewer and the hero panel on their own, over a saved tree made here, on the
// offscreen platform. The panel's sounds are short silent MP3s written by the test; each
// line's end comes from the player's media status (EndOfMedia). With no sound server on
// the machine, GStreamer's automatic audio sink falls back to its fake sink, which keeps
// the clock, so the lines play in real time without a sound card.

#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "app/desktop/mp3_player.h"
#include "app/gallery/hero_panel.h"
#include "app/gallery/picture_viewer.h"
#include "saved/saved_tree.h"
#include "tests/support/silent_mp3.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace fs = std::filesystem;
using qm::app::HeroPanel;
using qm::app::PictureCanvas;
using qm::app::PictureViewer;

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A grey JPEG written a row at a time, so a picture of many megapixels costs the test
// no more than one row.
void WriteLargeJpeg(const fs::path& path, int width, int height)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    QVERIFY(out);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 30, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width), 90);
    JSAMPROW rows[] = {row.data()};
    while (info.next_scanline < info.image_height) {
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

}  // namespace

class ViewerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::TempDir> home;
    std::unique_ptr<qm::test::TempDir> folder;
    std::unique_ptr<qm::app::Mp3Player> player;
    fs::path root;
    qm::saved::SavedTree tree;

    fs::path Saved(const char* relative) const { return root / relative; }
    QString File(const char* relative) const { return QString::fromStdString(Saved(relative).string()); }

    void Picture(const char* relative, QSize size, QColor colour)
    {
        fs::create_directories(Saved(relative).parent_path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(File(relative)));
    }

    void Write(const char* relative, const std::string& bytes)
    {
        fs::create_directories(Saved(relative).parent_path());
        std::ofstream(Saved(relative), std::ios::binary) << bytes;
    }

    // Two groups as the gallery shows them: three posters, then two icons.
    std::vector<QStringList> Groups() const
    {
        return {{File("SkinBig/青岚_1.jpg"), File("SkinBig/青岚_2.jpg"), File("SkinBig/青岚_3.jpg")},
                {File("ItemHead/铁木短剑.jpg"), File("ItemHead/风之轻语.jpg")}};
    }

    PictureViewer* OpenViewer(int group, int picture, std::vector<QStringList> groups = {})
    {
        auto* viewer = new PictureViewer(root, groups.empty() ? Groups() : std::move(groups), group, picture);
        QSignalSpy shown(viewer, &PictureViewer::pictureShown);
        viewer->show();
        // The first picture may be drawn while the window is being shown.
        if (!QTest::qWaitForWindowExposed(viewer) || !(!shown.isEmpty() || shown.wait(10000))) {
            delete viewer;
            return nullptr;
        }
        return viewer;
    }

    HeroPanel* OpenPanel()
    {
        tree = qm::saved::SavedTree::Walk(root);
        const qm::saved::Group* group = tree.HeroGroup("青岚");
        if (!group) {
            return nullptr;
        }
        auto* panel = new HeroPanel(root, *group, *player);
        QSignalSpy loaded(panel, &HeroPanel::loaded);
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel) || !(panel->Loaded() || loaded.wait(10000))) {
            delete panel;
            return nullptr;
        }
        return panel;
    }

    QTreeWidgetItem* Line(HeroPanel* panel, const char* skin, const char* line) const
    {
        for (int s = 0; s < panel->Voices()->topLevelItemCount(); ++s) {
            QTreeWidgetItem* skinItem = panel->Voices()->topLevelItem(s);
            if (skinItem->text(0) != U(skin)) {
                continue;
            }
            if (!line) {
                return skinItem;
            }
            for (int l = 0; l < skinItem->childCount(); ++l) {
                if (skinItem->child(l)->text(0) == U(line)) {
                    return skinItem->child(l);
                }
            }
        }
        return nullptr;
    }

    static void Wheel(QWidget* widget, int delta)
    {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    }

private slots:
    void initTestCase()
    {
        // A fresh settings folder: the kept sizes start from nothing.
        home = std::make_unique<qm::test::TempDir>();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home->Join("config")));
        QStandardPaths::setTestModeEnabled(true);
        folder = std::make_unique<qm::test::TempDir>();
        root = fs::path(folder->Path()) / "王者荣耀";
        Picture("SkinBig/青岚_1.jpg", {400, 200}, Qt::darkBlue);
        Picture("SkinBig/青岚_2.jpg", {400, 200}, Qt::darkGreen);
        Picture("SkinBig/青岚_3.jpg", {2000, 1000}, Qt::darkRed);
        Picture("ItemHead/铁木短剑.jpg", {64, 64}, Qt::gray);
        Picture("ItemHead/风之轻语.jpg", {64, 64}, Qt::lightGray);

        qm::test::Mp3Recipe shortLine;
        shortLine.frames = 12;  // 288 ms
        Write("HeroAudio/青岚/霜夜/出鞘.mp3", qm::test::SilentMp3(shortLine));
        Write("HeroAudio/青岚/霜夜/归来.mp3", qm::test::SilentMp3(shortLine));
        // The encoder's header says 250 frames: six seconds, whatever is in the file.
        qm::test::Mp3Recipe counted = shortLine;
        counted.xingFrames = 250;
        Write("HeroAudio/青岚/霜夜/破阵.mp3", qm::test::SilentMp3(counted));
        Write("HeroAudio/青岚/默认/你好.mp3", qm::test::SilentMp3(shortLine));
        Write("HeroHistory/历史上的TA_青岚.txt",
              qm::text::Utf8ToAnsi(std::string_view("<p>青岚生于山中。</p> <p>后入江湖。</p>")));
        Write("HeroStory/英雄故事_青岚.txt",
              qm::text::Utf8ToAnsi(std::string_view("风起时，她已远去。\r\n再无消息。")));
        player = std::make_unique<qm::app::Mp3Player>();
    }

    void cleanupTestCase() { player.reset(); }

    // Each row opens the viewer on the large poster (fitted: drawn smaller than it is), does
    // what the row says, and checks full screen, the slideshow, the zoom against the fitted
    // scale, and whether the viewer is still open.
    void keys_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("slideshow");
        QTest::addColumn<int>("zoom");  // -1 smaller than fitted, 0 fitted, 1 larger
        QTest::addColumn<bool>("open");
        QTest::newRow("F11") << "F11" << true << false << 0 << true;
        QTest::newRow("F11 twice") << "F11 F11" << false << false << 0 << true;
        QTest::newRow("double-click") << "double" << true << false << 0 << true;
        QTest::newRow("double-click twice") << "double double" << false << false << 0 << true;
        QTest::newRow("plus") << "+" << false << false << 1 << true;
        QTest::newRow("equals as plus") << "=" << false << false << 1 << true;
        QTest::newRow("plus then minus") << "+ -" << false << false << 0 << true;
        QTest::newRow("minus") << "-" << false << false << -1 << true;
        QTest::newRow("wheel up") << "wheel+" << false << false << 1 << true;
        QTest::newRow("wheel down") << "wheel-" << false << false << -1 << true;
        QTest::newRow("1:1 then fit") << "1 0" << false << false << 0 << true;
        QTest::newRow("F5") << "F5" << false << true << 0 << true;
        QTest::newRow("Space") << "Space" << false << true << 0 << true;
        QTest::newRow("F5 then Space") << "F5 Space" << false << false << 0 << true;
        QTest::newRow("Esc ends the slideshow first") << "F11 F5 Esc" << true << false << 0 << true;
        QTest::newRow("then full screen") << "F11 F5 Esc Esc" << false << false << 0 << true;
        QTest::newRow("then the viewer") << "F11 F5 Esc Esc Esc" << false << false << 0 << false;
        QTest::newRow("Esc closes") << "Esc" << false << false << 0 << false;
    }

    void keys()
    {
        QFETCH(QString, actions);
        QFETCH(bool, fullScreen);
        QFETCH(bool, slideshow);
        QFETCH(int, zoom);
        QFETCH(bool, open);
        QPointer<PictureViewer> viewer = OpenViewer(0, 2);
        QVERIFY(viewer);
        QCOMPARE(viewer->Canvas()->PictureSize(), QSize(2000, 1000));
        const double fitted = viewer->Canvas()->Scale();
        QVERIFY(fitted < 1.0);
        for (const QString& action : actions.split(QLatin1Char(' '))) {
            if (action == QStringLiteral("double")) {
                QTest::mouseDClick(viewer->Canvas(), Qt::LeftButton);
            } else if (action.startsWith(QStringLiteral("wheel"))) {
                Wheel(viewer->Canvas(), action.endsWith(QLatin1Char('+')) ? 120 : -120);
            } else {
                QTest::keyClick(viewer, QKeySequence(action)[0].key());
            }
        }
        if (!open) {
            QTRY_VERIFY(!viewer);
            return;
        }
        QCOMPARE(viewer->FullScreen(), fullScreen);
        QCOMPARE(viewer->SlideshowRunning(), slideshow);
        const double scale = viewer->Canvas()->Scale();
        QCOMPARE(scale > fitted * 1.001 ? 1 : scale < fitted * 0.999 ? -1 : 0, zoom);
        // The slideshow goes at five seconds a picture.
        QCOMPARE(viewer->SlideTimer().interval(), 5000);
        delete viewer;
    }

    // The slideshow's steps, called as its timer would: round the group, or through every
    // group shown and back to the first.
    void slideshowSteps_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("group") << int(PictureViewer::SlideScope::Group)
                               << QStringList{U("青岚_3.jpg"), U("青岚_1.jpg"), U("青岚_2.jpg")};
        QTest::newRow("everything") << int(PictureViewer::SlideScope::Everything)
                                    << QStringList{U("青岚_3.jpg"), U("铁木短剑.jpg"), U("风之轻语.jpg"),
                                                   U("青岚_1.jpg")};
    }

    void slideshowSteps()
    {
        QFETCH(int, scope);
        QFETCH(QStringList, shown);
        std::unique_ptr<PictureViewer> viewer(OpenViewer(0, 1));
        QVERIFY(viewer);
        viewer->SetScope(static_cast<PictureViewer::SlideScope>(scope));
        QTest::keyClick(viewer.get(), Qt::Key_F5);
        QVERIFY(viewer->SlideTimer().isActive());
        for (const QString& name : shown) {
            QSignalSpy drawn(viewer.get(), &PictureViewer::pictureShown);
            viewer->SlideStep();
            QCOMPARE(QFileInfo(viewer->CurrentFile()).fileName(), name);
            QVERIFY(drawn.wait(10000));
            QVERIFY(!viewer->Canvas()->Image().isNull());
        }
        // Left and Right keep to the picture's own group.
        QTest::keyClick(viewer.get(), Qt::Key_Right);
        QTest::keyClick(viewer.get(), Qt::Key_Right);
        QTest::keyClick(viewer.get(), Qt::Key_Right);
        QCOMPARE(QFileInfo(viewer->CurrentFile()).fileName(), U("青岚_3.jpg"));
    }

    // 1:1 asks for the picture's own pixels (the first decode is for the screen) and lets
    // the picture be dragged; a fitted one does not move.
    void dragsALargePicture()
    {
        std::unique_ptr<PictureViewer> viewer(OpenViewer(0, 2));
        QVERIFY(viewer);
        PictureCanvas* canvas = viewer->Canvas();
        const QPoint middle = canvas->rect().center();
        const QRect fitted = canvas->PictureRect();
        QTest::mousePress(canvas, Qt::LeftButton, {}, middle);
        QTest::mouseMove(canvas, middle + QPoint(-120, -60));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, middle + QPoint(-120, -60));
        QCOMPARE(canvas->PictureRect(), fitted);

        QTest::keyClick(viewer.get(), Qt::Key_1);
        QVERIFY(viewer->ActualSize());
        QTRY_COMPARE(canvas->Image().size(), QSize(2000, 1000));
        const QRect actual = canvas->PictureRect();
        QCOMPARE(actual.size(), QSize(2000, 1000));
        QTest::mousePress(canvas, Qt::LeftButton, {}, middle);
        QTest::mouseMove(canvas, middle + QPoint(-120, -60));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, middle + QPoint(-120, -60));
        QCOMPARE(canvas->PictureRect(), actual.translated(-120, -60));
        // Dragged past its edge, the picture stops there.
        QTest::mousePress(canvas, Qt::LeftButton, {}, middle);
        QTest::mouseMove(canvas, middle + QPoint(3000, 3000));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, middle + QPoint(3000, 3000));
        QCOMPARE(canvas->PictureRect().topLeft(), QPoint(0, 0));
    }

    // A picture whose own size costs more than a decode may hold is shown at screen size;
    // 1:1 says 太大. Links and FIFOs where a picture was are not opened, and the viewer says why.
    void picturesItCannotShowWhole_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notice");
        QTest::newRow("too large at 1:1") << "large" << U("太大");
        QTest::newRow("link") << "link" << U("是链接");
        QTest::newRow("FIFO") << "fifo" << U("不是普通文件");
    }

    void picturesItCannotShowWhole()
    {
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        const char* relative = "SkinMobile/青岚_9.jpg";
        fs::create_directories(Saved(relative).parent_path());
        fs::remove(Saved(relative));
        if (kind == QStringLiteral("large")) {
            WriteLargeJpeg(Saved(relative), 7900, 7900);
        } else if (kind == QStringLiteral("link")) {
            fs::create_symlink(Saved("SkinBig/青岚_1.jpg"), Saved(relative));
        } else {
            QCOMPARE(mkfifo(Saved(relative).c_str(), 0600), 0);
        }
        if (kind == QStringLiteral("large")) {
            // A viewer closed before its picture is decoded goes at once; the decode it
            // started ends on its own thread and its result is dropped (the sanitizer
            // build sees any late use of the closed viewer).
            delete new PictureViewer(root, {{File(relative)}}, 0, 0);
        }
        std::unique_ptr<PictureViewer> viewer(OpenViewer(0, 0, {{File(relative)}}));
        QVERIFY(viewer);
        if (kind == QStringLiteral("large")) {
            QVERIFY(!viewer->Canvas()->Image().isNull());
            QCOMPARE(viewer->Canvas()->PictureSize(), QSize(7900, 7900));
            QVERIFY(viewer->Notice().isEmpty());
            QTest::keyClick(viewer.get(), Qt::Key_1);
            QTRY_VERIFY(viewer->Notice().contains(notice));
            QVERIFY(viewer->Canvas()->Image().width() < 7900);
        } else {
            QVERIFY(viewer->Canvas()->Image().isNull());
            QVERIFY2(viewer->Notice().contains(notice), qPrintable(viewer->Notice()));
        }
        viewer.reset();
        fs::remove(Saved(relative));
    }

    // The size a user gives the viewer and the panel is where they open next time, also
    // when the viewer was closed in full screen.
    void sizesAreKept()
    {
        QPointer<PictureViewer> viewer = OpenViewer(0, 0);
        QVERIFY(viewer);
        viewer->resize(720, 500);
        viewer->SetFullScreen(true);
        viewer->close();
        QTRY_VERIFY(!viewer);
        viewer = OpenViewer(0, 0);
        QVERIFY(viewer);
        QCOMPARE(viewer->size(), QSize(720, 500));
        QVERIFY(!viewer->FullScreen());
        delete viewer;

        QPointer<HeroPanel> panel = OpenPanel();
        QVERIFY(panel);
        panel->resize(610, 430);
        panel->close();
        QTRY_VERIFY(!panel);
        panel = OpenPanel();
        QVERIFY(panel);
        QCOMPARE(panel->size(), QSize(610, 430));
        delete panel;
    }

    void panelShowsLengthsAndTexts()
    {
        std::unique_ptr<HeroPanel> panel(OpenPanel());
        QVERIFY(panel);
        // Lengths come from the headers; a line under a second still shows as one.
        QCOMPARE(Line(panel.get(), "霜夜", "出鞘")->text(1), QStringLiteral("0:01"));
        QCOMPARE(Line(panel.get(), "霜夜", "破阵")->text(1), QStringLiteral("0:06"));
        QCOMPARE(panel->History(), U("青岚生于山中。\n后入江湖。"));
        QCOMPARE(panel->Story(), U("风起时，她已远去。\n再无消息。"));
        QCOMPARE(panel->Button(Line(panel.get(), "霜夜", nullptr))->text(), U("全部播放"));
        QCOMPARE(panel->Button(Line(panel.get(), "霜夜", "出鞘"))->accessibleName(), U("播放 出鞘"));
        QCOMPARE(qm::app::ShownLength(61'400), QStringLiteral("1:01"));
        QCOMPARE(qm::app::ShownLength(0), QStringLiteral("0:00"));
    }

    // A click on the play button, and Space or Enter on the selected line, each play the
    // line to its end; the playing line is marked until then.
    void panelPlaysALineToItsEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("Space") << "Space";
        QTest::newRow("Enter") << "Return";
    }

    void panelPlaysALineToItsEnd()
    {
        QFETCH(QString, how);
        std::unique_ptr<HeroPanel> panel(OpenPanel());
        QVERIFY(panel);
        QTreeWidgetItem* line = Line(panel.get(), "霜夜", "归来");
        QSignalSpy ended(player.get(), &qm::app::Mp3Player::ended);
        if (how == QStringLiteral("button")) {
            panel->Button(line)->click();
        } else {
            panel->Voices()->setCurrentItem(line);
            QTest::keyClick(panel->Voices(), QKeySequence(how)[0].key());
        }
        QCOMPARE(panel->Playing(), line);
        QVERIFY(line->font(0).bold());
        QCOMPARE(player->Owner(), panel.get());
        QVERIFY(ended.wait(15000));
        QCOMPARE(ended.first().at(1).toBool(), true);  // reached its end
        QCOMPARE(player->Player()->mediaStatus(), QMediaPlayer::EndOfMedia);
        QCOMPARE(panel->Playing(), nullptr);
        QVERIFY(!line->font(0).bold());
    }

    // 全部播放 plays a skin's lines one after another, each to its end; a line the player
    // cannot decode is said and passed over, and the next still plays (the media stack's
    // late report on the bad one must not end it).
    void playAllPlaysTheSkinInOrder()
    {
        Write("HeroAudio/青岚/霜夜/坏的.mp3", "not really sound");
        std::unique_ptr<HeroPanel> panel(OpenPanel());
        QVERIFY(panel);
        QTreeWidgetItem* skin = Line(panel.get(), "霜夜", nullptr);
        QCOMPARE(skin->childCount(), 4);
        QCOMPARE(Line(panel.get(), "霜夜", "坏的")->text(1), QStringLiteral("—"));
        QStringList expected;
        for (int l = 0; l < skin->childCount(); ++l) {
            expected << skin->child(l)->text(0);
        }
        QStringList started;
        int reachedEnd = 0;
        connect(panel.get(), &HeroPanel::linePlaying, panel.get(),
                [&](QTreeWidgetItem* line) { started << line->text(0); });
        connect(player.get(), &qm::app::Mp3Player::ended, panel.get(),
                [&](const QObject*, bool end, const QString&) { reachedEnd += end ? 1 : 0; });
        panel->Button(skin)->click();
        QCOMPARE(panel->Button(skin)->text(), U("停止"));
        QTRY_COMPARE_WITH_TIMEOUT(panel->Button(skin)->text(), U("全部播放"), 30000);
        QCOMPARE(started, expected);
        QCOMPARE(reachedEnd, 3);
        QVERIFY2(panel->Status().startsWith(U("“坏的”无法播放：")), qPrintable(panel->Status()));
        panel.reset();
        fs::remove(Saved("HeroAudio/青岚/霜夜/坏的.mp3"));
    }

    // Closing the panel stops what it plays, and the lines waiting.
    void closingStops()
    {
        QPointer<HeroPanel> panel = OpenPanel();
        QVERIFY(panel);
        panel->Button(Line(panel.get(), "霜夜", nullptr))->click();
        QCOMPARE(player->Owner(), panel.data());
        QSignalSpy ended(player.get(), &qm::app::Mp3Player::ended);
        panel->close();
        QTRY_VERIFY(!panel);
        QCOMPARE(player->Owner(), nullptr);
        QCOMPARE(player->Player()->playbackState(), QMediaPlayer::StoppedState);
        QCOMPARE(player->Player()->sourceDevice(), nullptr);
        QVERIFY(ended.isEmpty());
    }

    // A line swapped after the panel opened is opened again when played: a FIFO or a link
    // is not opened, and the panel says why.
    void swappedLinesAreNotOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << U("不是普通文件");
        QTest::newRow("link") << "link" << U("是链接");
    }

    void swappedLinesAreNotOpened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        std::unique_ptr<HeroPanel> panel(OpenPanel());
        QVERIFY(panel);
        const fs::path line = Saved("HeroAudio/青岚/霜夜/破阵.mp3");
        const std::string kept = qm::test::ReadFile(line.string());
        fs::remove(line);
        if (kind == QStringLiteral("fifo")) {
            QCOMPARE(mkfifo(line.c_str(), 0600), 0);
        } else {
            fs::create_symlink(Saved("HeroAudio/青岚/霜夜/出鞘.mp3"), line);
        }
        panel->Button(Line(panel.get(), "霜夜", "破阵"))->click();
        QCOMPARE(panel->Playing(), nullptr);
        QVERIFY(player->Owner() != panel.get());
        QVERIFY2(panel->Status().contains(U("破阵")) && panel->Status().contains(reason), qPrintable(panel->Status()));
        panel.reset();
        fs::remove(line);
        Write("HeroAudio/青岚/霜夜/破阵.mp3", kept);
    }

    // A text over the cap (a sparse file of 64 GiB: reading it whole would take minutes and
    // the memory of the machine) is not read; the page says why.
    void overCapTextIsNotRead()
    {
        const fs::path history = Saved("HeroHistory/历史上的TA_青岚.txt");
        const std::string kept = qm::test::ReadFile(history.string());
        fs::resize_file(history, std::uintmax_t{64} << 30);
        std::unique_ptr<HeroPanel> panel(OpenPanel());
        QVERIFY(panel);
        QVERIFY2(panel->History().startsWith(U("无法读取：")), qPrintable(panel->History()));
        QCOMPARE(panel->Story(), U("风起时，她已远去。\n再无消息。"));
        panel.reset();
        Write("HeroHistory/历史上的TA_青岚.txt", kept);
    }
};

QTEST_MAIN(ViewerTest)
#include "viewer_test.moc"
