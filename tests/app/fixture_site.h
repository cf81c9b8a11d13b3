#pragma once

#include <string>

#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"

namespace qm::test {

// The hand-written hero, item and inscription lists, served where the program asks.
inline void ServeFixtureSite(LocalServer& server)
{
    const std::string folder = QM_CATALOG_FIXTURE;
    server.Serve("/web201605/js/herolist.json", ReadFile(folder + "/herolist.json"), "application/json");
    server.Serve("/web201605/js/item.json", ReadFile(folder + "/item.json"), "application/json");
    server.Serve("/web201605/js/ming.json", ReadFile(folder + "/ming.json"), "application/json");
}

}  // namespace qm::test
