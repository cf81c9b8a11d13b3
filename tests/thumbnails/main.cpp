#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

#include "tests/support/temp_dir.h"

// The loader answers through the event loop, and nothing may reach the user's own
// thumbnail cache: the default cache root points into a folder of the run's own.
int main(int argc, char** argv)
{
    qm::test::TempDir cache;
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
