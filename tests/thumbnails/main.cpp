#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "tests/support/temp_dir.h"
#include "thumbnails/picture_decode.h"

namespace {

// `--decode FILE BUDGET_MIB LONGEST`: one decode in a process of its own, so that a test can
// read the peak memory it cost. Prints the status, the picture's size and the reason.
int DecodeOnce(char** argv)
{
    const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    qm::thumbnails::SetDecodeBudget(std::strtoull(argv[3], nullptr, 10) * qm::thumbnails::MiB);
    qm::thumbnails::DecodeOptions options;
    const int longest = std::atoi(argv[4]);
    options.box = QSize(longest, longest);
    const qm::thumbnails::Decoded decoded = qm::thumbnails::Decode({{}, fd}, options);
    std::cout << decoded.status << ' ' << decoded.image.width() << 'x' << decoded.image.height() << ' ' << decoded.error
              << std::endl;
    return 0;
}

}  // namespace

// The loader answers through the event loop, and nothing may reach the user's own
// thumbnail cache: the default cache root points into a folder of the run's own.
int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--decode") == 0) {
        return DecodeOnce(argv);
    }
    qm::test::TempDir cache;
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
