// quillmere-run: the bulk downloads without the window (see bulk_run.h), through the
// transfer engine, or one request at a time with --sequential. For benches, --without
// turns one part of the engine off:
//   https        the image host's plain-http addresses stay on plain http
//   connections  16 requests per HTTP/2 host, spread over its connections
//   look-ahead   pictures asked for about one hero ahead (82 requests)

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/bulk_run.h"
#include "transfer/parallel_transfers.h"
#include "transfer/transfers.h"

int main(int argc, char** argv)
{
    qm::transfer::EngineSettings settings;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--without") != 0 || i + 1 >= argc) {
            rest.push_back(argv[i]);
            continue;
        }
        const std::string part = argv[++i];
        if (part == "https") {
            settings.httpsUpgrade = false;
        } else if (part == "connections") {
            settings.requestsPerHttp2Host = 16;
            settings.bodiesPerHttp2Host = 16;
            settings.streamsPerConnection = 16;
        } else if (part == "look-ahead") {
            settings.maxEarlyPictures = 82;
        } else {
            std::cerr << "quillmere-run: --without https|connections|look-ahead\n";
            return 2;
        }
    }
    return qm::test::RunBulkFromCommandLine(static_cast<int>(rest.size()), rest.data(),
                                            [settings](bool sequential) -> std::unique_ptr<qm::transfer::Transfers> {
                                                if (sequential) {
                                                    return std::make_unique<qm::transfer::SequentialTransfers>();
                                                }
                                                return std::make_unique<qm::transfer::ParallelTransfers>(
                                                    std::stop_token{}, settings);
                                            });
}
