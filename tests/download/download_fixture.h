#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalog/catalogues.h"
#include "tests/download/hero_site.h"
#include "tests/support/local_server.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_dir.h"
#include "transfer/transfers.h"

namespace qm::test {

// A run directory of its own for every test, the program's hosts routed to a server,
// and the catalogues loaded from it as start-up does.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server the catalogues come from; the fixture site unless a suite says other.
    virtual LocalServer& Server();

    // The output root on disk and the files below it (UTF-8, relative, sorted).
    std::string Root() const;
    std::set<std::string> Files() const;
    std::string FileAt(const std::string& relative) const;
    // Starts over in a fresh run directory (for tables of runs in one test).
    void FreshRunDirectory();

    std::unique_ptr<TempDir> dir;
    WindowRecorder window;
    catalog::Catalogues catalogues;
    transfer::SequentialTransfers transfers;
};

// Ticks all nine boxes.
void TickAll(WindowRecorder& window);

// The run's events with the seconds of completion texts written as "N".
std::vector<std::string> NormalisedEvents(const WindowRecorder& window);

}  // namespace qm::test
