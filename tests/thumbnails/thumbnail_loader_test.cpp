#include "thumbnails/thumbnail_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/thumbnails/pictures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using thumbnails::Flavor;
using thumbnails::ThumbnailLoader;

// A request that holds the loader's one worker: the picture is a named pipe, and reading
// it waits in open() until Release opens the other end. The worker then finds no regular
// file and answers broken.
class Gate {
public:
    explicit Gate(const std::string& path)
        : path_(path)
    {
        if (mkfifo(path.c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo");
        }
    }
    // Until some thread of this process waits in openat: only the worker opens files now.
    void WaitUntilHeld() const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            for (const auto& task : fs::directory_iterator("/proc/self/task")) {
                std::ifstream syscall(task.path() / "syscall");
                std::string number;
                syscall >> number;
                if (number == "257") {
                    return;
                }
            }
            usleep(1000);
        }
        throw std::runtime_error("the worker never opened the gate");
    }
    void Release() const { close(open(path_.c_str(), O_WRONLY)); }

private:
    std::string path_;
};

// Every answer, in the order it came.
struct Answers {
    explicit Answers(ThumbnailLoader& loader)
    {
        QObject::connect(&loader, &ThumbnailLoader::ready, [this](const QString& file, Flavor, const QImage& image) {
            order.push_back(fs::path(file.toStdString()).filename().string());
            sizes.push_back(image.size());
        });
        QObject::connect(&loader, &ThumbnailLoader::broken, [this](const QString& file, const QString& reason) {
            order.push_back(fs::path(file.toStdString()).filename().string());
            reasons.push_back(reason.toStdString());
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
    loader.SetVisible({Path(dir, "c.jpg")});
    gate.Release();
    answers.WaitFor(5);

    EXPECT_EQ(answers.order, (std::vector<std::string>{"gate.jpg", "c.jpg", "d.jpg", "a.jpg", "b.jpg"}));
    EXPECT_EQ(answers.sizes, std::vector<QSize>(4, QSize(64, 32)));
    EXPECT_EQ(answers.reasons, std::vector<std::string>{"不是普通文件"});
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
    loader.Clear();
    loader.Request(Path(dir, "gate.jpg"), Flavor::Normal, true);  // under way: joins it
    loader.Request(Path(dir, "c.jpg"), Flavor::Normal, false);
    loader.Request(Path(dir, "a.jpg"), Flavor::Normal, false);  // dropped before: asked anew
    gate.Release();
    answers.WaitFor(3);

    EXPECT_EQ(answers.order, (std::vector<std::string>{"gate.jpg", "c.jpg", "a.jpg"}));
}

}  // namespace
}  // namespace qm::test
