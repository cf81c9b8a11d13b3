// quillmere-run: the bulk downloads without the window (see bulk_run.h), through the
// transfer engine, or one request at a time with --sequential.

#include <memory>

#include "tests/tools/bulk_run.h"
#include "transfer/parallel_transfers.h"
#include "transfer/transfers.h"

int main(int argc, char** argv)
{
    return qm::test::RunBulkFromCommandLine(argc, argv,
                                            [](bool sequential) -> std::unique_ptr<qm::transfer::Transfers> {
                                                if (sequential) {
                                                    return std::make_unique<qm::transfer::SequentialTransfers>();
                                                }
                                                return std::make_unique<qm::transfer::ParallelTransfers>();
                                            });
}
