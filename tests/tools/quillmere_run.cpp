// quillmere-run: the bulk downloads without the window (see bulk_run.h), through the
// transfer engine, or one request at a time with --sequential.

#include <memory>

#include "download/parallel_transfers.h"
#include "download/transfers.h"
#include "tests/tools/bulk_run.h"

int main(int argc, char** argv)
{
    return qm::test::RunBulkFromCommandLine(argc, argv, [](bool sequential) -> std::unique_ptr<qm::download::Transfers> {
        if (sequential) {
            return std::make_unique<qm::download::SequentialTransfers>();
        }
        return std::make_unique<qm::download::ParallelTransfers>();
    });
}
