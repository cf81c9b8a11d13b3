/*
 * Drives a ThumbnailLoader with real files in a temporary folder and checks which answers come, in
 * what order and with what words. The ordering tests park the single worker on the Gate's picture,
 * pile up requests behind it, then release the gate while Answers runs the event loop and records
 * what arrives. The shared decode budget ties this together: the Gate takes it whole, and the
 * closing test swaps it and reads it to learn when a decode has begun.
 */
#include "thumbnails/thumbnail_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/thumbnails/heavy_pictures.h"
#include "tests/thumbnails/pictures.h"
#include "thumbnails/decode_budget.h"
#include "thumbnails/picture_decode.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using thumbnails::Flavor;
using thumbnails::ThumbnailLoader;

// A request that holds the loader's one worker: the test holds the whole decode budget, so
// the worker waits for it in the decode of the gate's picture until Release.
class Gate {
public:
    // Must run before the gate's picture is requested, or the worker could decode it without
    // waiting. It throws when the budget cannot be had, because GoogleTest's ASSERT macros cannot
    // be used in a constructor.
    explicit Gate(const std::string& path)
    {
        WriteFile(path, JpegBytes(64, 32, 99));
        held_ = thumbnails::SharedDecodeBudget().Reserve(thumbnails::SharedDecodeBudget().Total());
        if (!held_) {
            throw std::runtime_error("the budget is taken");
        }
    }
    // Until the worker waits for the budget.
    void WaitUntilHeld() const
    {
        QElapsedTimer timer;
        timer.start();
        // Only once the worker waits here are later requests sure to queue behind the gate; sent
        // sooner, a visible one could overtake it. The time limit turns a worker that never comes
        // into a failed test instead of a hang.
        while (thumbnails::SharedDecodeBudget().Waiting() == 0) {
            if (timer.elapsed() > 10000) {
                throw std::runtime_error("the worker never reached the gate");
            }
            usleep(1000);
        }
    }
    void Release() { held_.reset(); }

private:
    std::optional<thumbnails::DecodeBudget::Reservation> held_;
};

// Every answer, in the order it came.
struct Answers {
    explicit Answers(ThumbnailLoader& loader)
    {
        // Both lambdas capture this, so the object must stay where it was built. A thumbnail adds
        // to order and sizes, a refusal to order and reasons, so order.size() counts both.
        QObject::connect(&loader, &ThumbnailLoader::ready, [this](const QString& file, Flavor, const QImage& image) {
            order.push_back(fs::path(file.toStdString()).filename().string());
            sizes.push_back(image.size());
        });
        QObject::connect(&loader, &ThumbnailLoader::broken,
                         [this](const QString& file, const QString& reason, bool tooLarge) {
                             order.push_back(fs::path(file.toStdString()).filename().string());
                             reasons.push_back(reason.toStdString() + (tooLarge ? " (too large)" : ""));
                         });
    }
    // Runs the event loop until `count` answers came, then a little longer for any extra.
    void WaitFor(std::size_t count)
    {
        QElapsedTimer timer;
        timer.start();
        while (order.size() < count && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // The extra 150 ms catches an answer too many. Running out of time above throws nothing:
        // order stays short and the caller's comparison fails.
        timer.restart();
        while (timer.elapsed() < 150) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    std::vector<std::string> order;
    std::vector<QSize> sizes;
    std::vector<std::string> reasons;
};

QString Path(const TempDir& dir, const std::string& name)
{
    return QString::fromStdString(dir.Join(name));
}

void Pictures(const TempDir& dir, const std::vector<std::string>& names)
{
    int seed = 0;
    for (const std::string& name : names) {
        WriteFile(dir.Join(name), JpegBytes(64, 32, ++seed));
    }
}

TEST(ThumbnailLoader, VisibleRequestsGoFirstAndEachIsAnsweredOnce)
{
    TempDir dir;
    Pictures(dir, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    Gate gate(dir.Join("gate.jpg"));
    ThumbnailLoader loader(dir.Join("thumbnails"), nullptr, 1);
    Answers answers(loader);

    loader.Request(Path(dir, "gate.jpg"), Flavor::Large, false);
    gate.WaitUntilHeld();
    loader.Request(Path(dir, "a.jpg"), Flavor::Large, false);
    loader.Request(Path(dir, "b.jpg"), Flavor::Large, false);
    loader.Request(Path(dir, "c.jpg"), Flavor::Large, false);
    loader.Request(Path(dir, "d.jpg"), Flavor::Large, true);
    loader.Request(Path(dir, "a.jpg"), Flavor::Large, false);  // joins the first
    // Waiting now are a, b, c and d, with d asked as visible and a asked twice. Naming c puts it
    // first; d still goes ahead of a and b though this list leaves it out. Six requests thus give
    // five answers.
    loader.SetVisible({Path(dir, "c.jpg")});
    gate.Release();
    answers.WaitFor(5);

    EXPECT_EQ(answers.order, (std::vector<std::string>{"gate.jpg", "c.jpg", "d.jpg", "a.jpg", "b.jpg"}));
    EXPECT_EQ(answers.sizes, std::vector<QSize>(5, QSize(64, 32)));
    EXPECT_TRUE(answers.reasons.empty());
}

TEST(ThumbnailLoader, ClearDropsTheWaitingRequests)
{
    TempDir dir;
    Pictures(dir, {"a.jpg", "b.jpg", "c.jpg"});
    Gate gate(dir.Join("gate.jpg"));
    ThumbnailLoader loader(dir.Join("thumbnails"), nullptr, 1);
    Answers answers(loader);

    loader.Request(Path(dir, "gate.jpg"), Flavor::Normal, true);
    gate.WaitUntilHeld();
    loader.Request(Path(dir, "a.jpg"), Flavor::Normal, true);
    loader.Request(Path(dir, "b.jpg"), Flavor::Large, false);
    // Drops a and b but not the gate's picture, which the worker already has. Had a kept its old
    // place as a visible request, it would come before c below; b is not asked again, so an answer
    // for it would break the comparison.
    loader.Clear();
    loader.Request(Path(dir, "gate.jpg"), Flavor::Normal, true);  // under way: joins it
    loader.Request(Path(dir, "c.jpg"), Flavor::Normal, false);
    loader.Request(Path(dir, "a.jpg"), Flavor::Normal, false);  // dropped before: asked anew
    gate.Release();
    answers.WaitFor(3);

    EXPECT_EQ(answers.order, (std::vector<std::string>{"gate.jpg", "c.jpg", "a.jpg"}));
}

TEST(ThumbnailLoader, WhateverLiesInTheFolderGetsOneAnswer)
{
    TempDir dir;
    Pictures(dir, {"good.jpg"});
    WriteFile(dir.Join("outside.jpg"), JpegBytes(64, 32));
    fs::create_symlink(dir.Join("outside.jpg"), dir.Join("link.jpg"));
    // Opening a pipe for reading normally blocks until someone opens it for writing, so a loader
    // that simply opened this one would hang.
    ASSERT_EQ(mkfifo(dir.Join("pipe.jpg").c_str(), 0600), 0);
    // The length is given because the third byte is zero, which would otherwise end the string
    // after two.
    WriteFile(dir.Join("stray.jpg"), std::string("\xFF\xD8\x00", 3));
    WriteFile(dir.Join("scans.jpg"), ProgressiveJpeg(256, 256, 2000));
    ThumbnailLoader loader(dir.Join("thumbnails"), nullptr, 2);
    // Keyed by file name, since two workers may finish in any order.
    std::map<std::string, std::string> answers;
    QObject::connect(&loader, &ThumbnailLoader::ready, [&](const QString& file, Flavor, const QImage& image) {
        answers[fs::path(file.toStdString()).filename().string()] =
            std::to_string(image.width()) + "x" + std::to_string(image.height());
    });
    QObject::connect(&loader, &ThumbnailLoader::broken, [&](const QString& file, const QString& reason, bool tooLarge) {
        answers[fs::path(file.toStdString()).filename().string()] =
            (tooLarge ? "too large: " : "broken: ") + reason.toStdString();
    });
    for (const char* name : {"good.jpg", "link.jpg", "pipe.jpg", "stray.jpg", "scans.jpg"}) {
        loader.Request(Path(dir, name), Flavor::Normal, false);
    }
    QElapsedTimer timer;
    timer.start();
    while (answers.size() < 5 && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(answers, (std::map<std::string, std::string>{
                           {"good.jpg", "64x32"},
                           {"link.jpg", "broken: 是链接"},
                           {"pipe.jpg", "broken: 不是普通文件"},
                           {"stray.jpg", "broken: 数据不完整（Premature end of JPEG file）"},
                           {"scans.jpg", "too large: 太大（多于 100 次扫描）"},
                       }));
}

TEST(ThumbnailLoader, ClosingStopsTheDecodeUnderWay)
{
    TempDir dir;
    WriteFile(dir.Join("huge.jpg"), HugeProgressive());
    thumbnails::SetDecodeBudget(thumbnails::CommandDecodeBudget);
    bool answered = false;
    QElapsedTimer timer;
    {
        ThumbnailLoader loader(dir.Join("thumbnails"), nullptr, 1);
        QObject::connect(&loader, &ThumbnailLoader::ready, [&] { answered = true; });
        QObject::connect(&loader, &ThumbnailLoader::broken, [&] { answered = true; });
        loader.Request(Path(dir, "huge.jpg"), Flavor::Large, true);
        // Budget in use shows that the worker has begun; the pause after the loop lets the decode
        // get further before the loader is destroyed.
        while (thumbnails::SharedDecodeBudget().InUse() == 0) {
            usleep(1000);
        }
        usleep(200000);
        // Started last in the block, so the time printed below is that of the loader's destructor.
        // It is reported, not checked.
        timer.start();
    }
    std::printf("[ figure ] the loader went %lld ms after it was told to, in the middle of a decode\n",
                static_cast<long long>(timer.elapsed()));
    QCoreApplication::processEvents();
    // The budget is shared by the whole process, so later tests would otherwise run with the one
    // set above.
    thumbnails::SetDecodeBudget(thumbnails::WindowDecodeBudget);
    EXPECT_FALSE(answered);
    EXPECT_EQ(thumbnails::SharedDecodeBudget().InUse(), 0u);
    EXPECT_FALSE(fs::exists(dir.Join("thumbnails/large")));
}

}  // namespace
}  // namespace qm::test
