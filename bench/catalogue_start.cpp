// Time from program start (before the application object) to the three lists filled,
// against a local site of 150 heroes, 200 items and 300 inscriptions, and the time of
// the three bare fetches of the same lists. The program's own cost is the difference.
#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/window/main_window.h"
#include "app/window/report_list.h"
#include "bench/synthetic_lists.h"
#include "http/get_bytes.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char* argv[])
{
    qm::test::LocalServer server;
    server.Serve("/web201605/js/herolist.json", qm::bench::SyntheticHeroes(0, 150), "application/json");
    server.Serve("/web201605/js/item.json", qm::bench::SyntheticItems(0, 200), "application/json");
    server.Serve("/web201605/js/ming.json", qm::bench::SyntheticInscriptions(0, 300), "application/json");
    qm::http::SetTestRouting(server.Routing());
    qm::test::TempDir runDirectory;
    qm::platform::SetRunDirectory(runDirectory.Path());

    const Clock::time_point start = Clock::now();
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const Clock::time_point applicationReady = Clock::now();
    qm::catalog::Catalogues catalogues;
    qm::app::MainWindow window(catalogues);
    const Clock::time_point windowBuilt = Clock::now();
    QEventLoop loop;
    QObject::connect(&window, &qm::app::MainWindow::cataloguesLoaded, &loop, &QEventLoop::quit);
    window.show();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const double startUp = Milliseconds(Clock::now() - start);
    const int rows = window.List(qm::app::ReportList::超级列表框_Hero)->model()->rowCount()
                     + window.List(qm::app::ReportList::超级列表框_Item)->model()->rowCount()
                     + window.List(qm::app::ReportList::超级列表框_Ming)->model()->rowCount();

    // The bare fetches, over connections already warm from the start-up: the difference
    // therefore errs on the side of a larger program cost.
    std::vector<double> fetches;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point t = Clock::now();
        for (const char* path : {"herolist.json", "item.json", "ming.json"}) {
            const auto bytes = qm::http::HttpGetBytes(std::string("http://pvp.qq.com/web201605/js/") + path);
            if (bytes.empty()) {
                std::fprintf(stderr, "fetch of %s failed\n", path);
                return 1;
            }
        }
        fetches.push_back(Milliseconds(Clock::now() - t));
    }
    std::sort(fetches.begin(), fetches.end());
    const double fetch = fetches[fetches.size() / 2];
    std::printf("rows filled                  %d (expected 650)\n", rows);
    std::printf("program start to lists full  %.1f ms\n", startUp);
    std::printf("  application object         %.1f ms\n", Milliseconds(applicationReady - start));
    std::printf("  window built               %.1f ms\n", Milliseconds(windowBuilt - applicationReady));
    std::printf("three bare fetches (median)  %.1f ms\n", fetch);
    std::printf("program overhead             %.1f ms (limit 150 ms)\n", startUp - fetch);
    return rows == 650 && startUp - fetch < 150.0 ? 0 : 1;
}
