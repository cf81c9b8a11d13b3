#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/run.h"
#include "http/routing.h"
#include "tests/support/local_server.h"

namespace qm::download {
namespace {

using catalog::CatalogueKind;

struct FailureLog : RunObserver {
    void OnCatalogueFailed(const CatalogueFailed& failed) override { lists.push_back(failed.list); }
    std::vector<CatalogueKind> lists;
};

// Each list's answer waits until all three were asked for: loaded one after another, the
// first would wait out the gate's time.
TEST(LoadCataloguesTest, TheThreeListsAreAskedForAtOnceAndTheirFailuresToldInTheirOrder)
{
    test::LocalServer server;
    std::mutex mutex;
    std::condition_variable arrived;
    int asked = 0;
    int answeredTogether = 0;
    // The inscriptions fail first and the heroes last; the failures are still told in the
    // lists' order.
    const struct {
        const char* path;
        int status;
        std::chrono::milliseconds hold;
    } lists[] = {
        {"/web201605/js/herolist.json", 500, std::chrono::milliseconds(300)},
        {"/web201605/js/item.json", 404, std::chrono::milliseconds(100)},
        {"/web201605/js/ming.json", 503, std::chrono::milliseconds(0)},
    };
    for (const auto& list : lists) {
        server.Get(list.path, [&, list](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            ++asked;
            arrived.notify_all();
            if (arrived.wait_for(lock, std::chrono::seconds(10), [&] { return asked >= 3; })) {
                ++answeredTogether;
            }
            lock.unlock();
            std::this_thread::sleep_for(list.hold);
            response.status = list.status;
            // Nothing kept alive for the server's end to wait out.
            response.set_header("Connection", "close");
            response.set_content("{}", "application/json");
        });
    }
    http::SetTestRouting(server.Routing());
    FailureLog failures;
    const catalog::Catalogues catalogues = LoadCatalogues(failures);
    http::SetTestRouting({});

    EXPECT_EQ(answeredTogether, 3);
    EXPECT_EQ(failures.lists,
              (std::vector<CatalogueKind>{CatalogueKind::Heroes, CatalogueKind::Items, CatalogueKind::Inscriptions}));
    EXPECT_TRUE(catalogues.heroes.empty() && catalogues.items.empty() && catalogues.inscriptions.empty());
}

}  // namespace
}  // namespace qm::download
