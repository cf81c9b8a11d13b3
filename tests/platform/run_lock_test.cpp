#include "platform/run_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A second run is refused while the first holds the tree and is told who holds it; once
// the first lets go the tree is free and clean again.
TEST(RunLock, OneRunPerTreeAndTheHolderIsNamed)
{
    TempDir dir;
    const std::string lockFile = dir.Join(RunLock::FileName);
    {
        RunLock::Result first = RunLock::Acquire(dir.Path());
        ASSERT_TRUE(std::holds_alternative<RunLock>(first));
        EXPECT_EQ(ReadFile(lockFile), std::to_string(getpid()) + "\n");

        const RunLock::Result second = RunLock::Acquire(dir.Path());
        ASSERT_TRUE(std::holds_alternative<RunLock::HeldBy>(second));
        EXPECT_EQ(std::get<RunLock::HeldBy>(second).pid, getpid());

        // Moved, it still holds the tree.
        RunLock moved = std::move(std::get<RunLock>(first));
        EXPECT_TRUE(std::holds_alternative<RunLock::HeldBy>(RunLock::Acquire(dir.Path())));
    }
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_TRUE(std::holds_alternative<RunLock>(RunLock::Acquire(dir.Path())));
}

// A killed run leaves its file behind but no lock: the next run takes it over. A folder
// that cannot hold the file says why.
TEST(RunLock, LeftoversAndMissingFolders)
{
    TempDir dir;
    WriteFile(dir.Join(RunLock::FileName), "999999\n");
    {
        const RunLock::Result taken = RunLock::Acquire(dir.Path());
        ASSERT_TRUE(std::holds_alternative<RunLock>(taken));
        EXPECT_EQ(ReadFile(dir.Join(RunLock::FileName)), std::to_string(getpid()) + "\n");
    }
    const RunLock::Result missing = RunLock::Acquire(dir.Join("absent"));
    ASSERT_TRUE(std::holds_alternative<RunLock::Unavailable>(missing));
    EXPECT_NE(std::get<RunLock::Unavailable>(missing).reason.find("absent"), std::string::npos);
}

}  // namespace
}  // namespace qm::platform
