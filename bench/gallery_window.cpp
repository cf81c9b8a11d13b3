// The 已保存 tab over a large saved tree, in the window, in one process:
//   first screen   from switching to the tab until a paint draws every picture on screen
//                  from its thumbnail (the view's screenDrawn), not from empty frames
//   scroll         the scroll bar moved from top to bottom a wheel notch at a time, each
//                  step a frame (16 ms) after the previous step's paint, while a 1 ms timer
//                  measures the gaps between its ticks: the longest gap is the longest
//                  stall of the GUI thread (on the wall clock, and in the thread's own
//                  CPU time, which leaves out waiting for a core the machine's other
//                  work holds)
//   peak memory    the process's peak resident set (ru_maxrss) after the scroll
// and prints them as one line of name=value pairs for bench/gallery.sh.
//
//   bench_gallery_window RUN_DIRECTORY HEROES ITEMS INSCRIPTIONS
//
// RUN_DIRECTORY holds the 王者荣耀 tree (made by thumbnail_tree --download-layout); the
// hero, item and inscription lists are served on loopback with the tree's names, so the
// window's lists and the hero heads they show are those of the tree. XDG_CACHE_HOME and
// XDG_CONFIG_HOME must be set: the thumbnail cache and the settings are read from there.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/gallery/gallery_view.h"
#include "app/window/main_window.h"
#include "app/gallery/saved_tab.h"
#include "bench/synthetic_lists.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/support/local_server.h"

namespace {

// Runs the event loop until `done` holds or `limitMs` passes; whether it held.
template <typename Done>
bool RunUntil(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return done();
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Counts the viewport's paints, so a scroll step waits for the paint of the one before.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 5 || std::getenv("XDG_CACHE_HOME") == nullptr || std::getenv("XDG_CONFIG_HOME") == nullptr) {
        std::fprintf(stderr,
                     "usage: XDG_CACHE_HOME=... XDG_CONFIG_HOME=... bench_gallery_window RUN_DIRECTORY HEROES ITEMS "
                     "INSCRIPTIONS\n");
        return 2;
    }
    qm::test::LocalServer server;
    server.Serve("/web201605/js/herolist.json", qm::bench::SyntheticHeroes(1, std::atoi(argv[2])), "application/json");
    server.Serve("/web201605/js/item.json", qm::bench::SyntheticItems(1, std::atoi(argv[3])), "application/json");
    server.Serve("/web201605/js/ming.json", qm::bench::SyntheticInscriptions(1, std::atoi(argv[4])),
                 "application/json");
    qm::http::SetTestRouting(server.Routing());
    qm::platform::SetRunDirectory(argv[1]);

    QApplication application(argc, argv);
    qm::catalog::Catalogues catalogues;
    qm::app::MainWindow window(catalogues);
    bool loaded = false;
    QObject::connect(&window, &qm::app::MainWindow::cataloguesLoaded, [&] { loaded = true; });
    window.show();
    qm::app::SavedTab* tab = window.Saved();
    qm::app::GalleryView* view = tab->View();
    if (!RunUntil([&] { return loaded && !tab->Scanning(); }, 60000)) {
        std::fprintf(stderr, "the lists or the walk of the tree did not finish\n");
        return 1;
    }
    // The click on the tab comes a moment after the window is up, as a person's would.
    RunUntil([] { return false; }, 500);

    // The first screen.
    QElapsedTimer clock;
    bool drawn = false;
    double firstScreenMs = -1;
    const auto whole = QObject::connect(view, &qm::app::GalleryView::screenDrawn, [&] {
        if (!drawn) {
            drawn = true;
            firstScreenMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
    });
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    clock.start();
    window.findChild<QTabBar*>()->setCurrentIndex(3);
    if (!RunUntil([&] { return drawn; }, 60000)) {
        std::fprintf(stderr, "the first screen was never drawn whole\n");
        return 1;
    }
    const int firstScreenPaints = counter.paints;
    QObject::disconnect(whole);

    // The scroll, a wheel notch (three steps) at a time, a frame after each paint.
    constexpr int FrameMs = 16;
    QScrollBar* bar = view->verticalScrollBar();
    const int notch = 3 * bar->singleStep();
    int wholeSteps = 0;
    bool stepDrawnWhole = false;
    QObject::connect(view, &qm::app::GalleryView::screenDrawn, [&] { stepDrawnWhole = true; });

    // Each gap is measured twice: on the wall clock, and in the GUI thread's own CPU time.
    // On a machine busy with other work the two differ by the time the thread waited for
    // a core; the second is what the window itself spent.
    QElapsedTimer gaps;
    qint64 lastTick = -1;
    double lastCpu = 0;
    double longestStall = 0, longestBusy = 0;
    int stalls = 0, busyStalls = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = gaps.nsecsElapsed();
        const double cpu = ThreadCpuMs();
        if (lastTick >= 0) {
            const double gap = static_cast<double>(now - lastTick) / 1e6;
            const double busy = cpu - lastCpu;
            longestStall = std::max(longestStall, gap);
            longestBusy = std::max(longestBusy, busy);
            stalls += gap > 50.0 ? 1 : 0;
            busyStalls += busy > 50.0 ? 1 : 0;
        }
        lastTick = now;
        lastCpu = cpu;
    });

    int steps = 0;
    bool finished = false;
    QElapsedTimer scrollClock;
    QTimer stepper;
    stepper.setSingleShot(true);
    stepper.setInterval(FrameMs);
    int paintsBefore = 0;
    const auto step = [&] {
        if (counter.paints == paintsBefore) {
            stepper.start();  // the last step's paint has not come yet
            return;
        }
        wholeSteps += steps > 0 && stepDrawnWhole ? 1 : 0;
        if (bar->value() >= bar->maximum()) {
            finished = true;
            return;
        }
        stepDrawnWhole = false;
        paintsBefore = counter.paints;
        bar->setValue(std::min(bar->maximum(), bar->value() + notch));
        ++steps;
        stepper.start();
    };
    QObject::connect(&stepper, &QTimer::timeout, step);
    gaps.start();
    scrollClock.start();
    ticker.start();
    paintsBefore = counter.paints - 1;  // the first screen is painted
    stepper.start();
    if (!RunUntil([&] { return finished; }, 600000)) {
        std::fprintf(stderr, "the scroll did not reach the bottom\n");
        return 1;
    }
    ticker.stop();
    const double scrollSeconds = static_cast<double>(scrollClock.elapsed()) / 1000.0;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "pictures=%zu groups=%zu first_screen_ms=%.1f first_screen_paints=%d steps=%d whole_steps=%d scroll_s=%.1f "
        "longest_stall_ms=%.1f stalls_over_50=%d longest_busy_ms=%.1f busy_over_50=%d peak_mb=%.1f\n",
        tab->Tree().PictureCount(), view->Groups().size(), firstScreenMs, firstScreenPaints, steps, wholeSteps,
        scrollSeconds, longestStall, stalls, longestBusy, busyStalls, static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
