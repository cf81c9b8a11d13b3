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

#include "app/main_window.h"
#include "app/report_list.h"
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

std::string Heroes(int n)
{
    std::string body = "[";
    for (int i = 0; i < n; ++i) {
        body += (i ? "," : "") + std::string(R"({"ename":)") + std::to_string(500 + i) + R"(,"cname":"英雄)"
                + std::to_string(i) + R"(","title":"称号)" + std::to_string(i) + R"(","new_type":0,"hero_type":)"
                + std::to_string(i % 6 + 1) + (i % 3 ? R"(,"hero_type2":)" + std::to_string((i + 2) % 6 + 1) : "")
                + R"(,"skin_name":"皮肤一|皮肤二|皮肤三"})";
    }
    return body + "]";
}

std::string Items(int n)
{
    std::string body = "[";
    for (int i = 0; i < n; ++i) {
        body += (i ? "," : "") + std::string(R"({"item_id":)") + std::to_string(1000 + i) + R"(,"item_name":"装备)"
                + std::to_string(i) + R"(","item_type":)" + std::to_string(i % 7 + 1)
                + R"(,"price":100,"total_price":300,"des1":"<p>+20物理攻击</p>"})";
    }
    return body + "]";
}

std::string Mings(int n)
{
    static const char* colours[] = {"red", "yellow", "blue"};
    std::string body = "[";
    for (int i = 0; i < n; ++i) {
        body += (i ? "," : "") + std::string(R"({"ming_id":")") + std::to_string(1500 + i) + R"(","ming_type":")"
                + colours[i % 3] + R"(","ming_grade":"5","ming_name":"铭文)" + std::to_string(i)
                + R"(","ming_des":"<p>物理攻击+2</p><p>攻速+1%</p>"})";
    }
    return body + "]";
}

}  // namespace

int main(int argc, char* argv[])
{
    qm::test::LocalServer server;
    server.Serve("/web201605/js/herolist.json", Heroes(150), "application/json");
    server.Serve("/web201605/js/item.json", Items(200), "application/json");
    server.Serve("/web201605/js/ming.json", Mings(300), "application/json");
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
