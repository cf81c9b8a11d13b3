#pragma once

// The bulk downloads without the window, for interruption tests and benches. Loads the
// three catalogues, runs a hero download with the kinds named on the command line, then
// the item and inscription icons when asked. Every caption goes to stdout in UTF-8, one
// per line; notices and what failed go to stderr, notices answered with OK. Routing
// comes from QUILLMERE_TEST_ROUTES and QUILLMERE_TEST_CA as for the program.

#include <functional>
#include <memory>

#include "transfer/transfers.h"

namespace qm::test {

// Makes the run's transfers; `sequential` is what --sequential asked for.
using TransfersMaker = std::function<std::unique_ptr<transfer::Transfers>(bool sequential)>;

int RunBulkFromCommandLine(int argc, char** argv, const TransfersMaker& makeTransfers);

}  // namespace qm::test
