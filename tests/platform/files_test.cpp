#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace qm::platform {
namespace {

using text::Gbk;
namespace fs = std::filesystem;

// The program's own GBK paths as they reach the disk.
fs::path P(const Text& gbk)
{
    return ToLinuxPath(gbk);
}

Bytes B(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// Each test writes under its own run directory.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { SetRunDirectory(dir.Path()); }
    void TearDown() override { SetRunDirectory(ExecutableDirectory()); }

    std::vector<std::string> Entries(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
};

TEST_F(FilesTest, WritesReplacesAndLeavesNoTemporaryFile)
{
    const Text root = RunDirectory() + Gbk("\\王者荣耀");
    ASSERT_TRUE(CreateFolder(P(root)));
    EXPECT_TRUE(CreateFolder(P(root))) << "an existing folder is no error";
    EXPECT_TRUE(CreateFolder(P(root + Gbk("\\HeroHead\\"))));

    const Text file = root + Gbk("\\HeroHead\\廉颇.jpg");
    ASSERT_TRUE(WriteWholeFile(P(file), B(std::string("\x89PNG\0\x01", 6))));
    EXPECT_TRUE(WriteWholeFile(P(file), B("second")));
    EXPECT_EQ(test::ReadFile(dir.Join("王者荣耀/HeroHead/廉颇.jpg")), "second");
    EXPECT_TRUE(WriteWholeFile(P(root + "\\empty.txt"), {}));
    EXPECT_EQ(fs::file_size(dir.Join("王者荣耀/empty.txt")), 0u);
    EXPECT_EQ(Entries(dir.Join("王者荣耀/HeroHead")), std::vector<std::string>{"廉颇.jpg"});
}

TEST_F(FilesTest, NamesEndingInABackslashByteArriveIntact)
{
    const Text folder = RunDirectory() + "\\" + Gbk("淺嘰");
    ASSERT_TRUE(CreateFolder(P(folder)));
    ASSERT_TRUE(WriteWholeFile(P(folder + "\\" + Gbk("嘰淺.mp3")), B("x")));
    EXPECT_EQ(test::ReadFile(dir.Join("淺嘰/嘰淺.mp3")), "x");
}

TEST_F(FilesTest, ShortensOverlongNamesOnACharacterBoundary)
{
    std::string longName;
    for (int i = 0; i < 300; ++i) {
        longName += "语";
    }
    ASSERT_TRUE(WriteWholeFile(P(RunDirectory() + "\\" + text::Utf8ToAnsi(longName) + ".mp3"), B("voice")));
    const auto names = Entries(dir.Path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_LE(names[0].size(), 255u);
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".mp3");
    EXPECT_EQ(names[0].substr(0, 3), "语");
    EXPECT_EQ((names[0].size() - 4) % 3, 0u) << "cut inside a character";
}

TEST_F(FilesTest, FailuresReturnQuietlyAndTouchNothingElse)
{
    test::WriteFile(dir.Join("plain"), "keep");
    EXPECT_FALSE(CreateFolder(P(RunDirectory() + "\\plain\\sub")));
    EXPECT_FALSE(CreateFolder(P(RunDirectory() + "\\plain")));
    const IoResult written = WriteWholeFile(P(RunDirectory() + "\\plain\\x.jpg"), B("x"));
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.reason.empty());
    EXPECT_FALSE(WriteWholeFile(P(RunDirectory() + "\\missing\\x.jpg"), B("x")));
    EXPECT_EQ(test::ReadFile(dir.Join("plain")), "keep");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"plain"});
}

TEST_F(FilesTest, AWriteCutShortKeepsTheEarlierFile)
{
    const Text file = RunDirectory() + "\\poster.jpg";
    ASSERT_TRUE(WriteWholeFile(P(file), B("good old picture")));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = static_cast<bool>(WriteWholeFile(P(file), Bytes(100000, 'x')));
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(test::ReadFile(dir.Join("poster.jpg")), "good old picture");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"poster.jpg"});
}

TEST_F(FilesTest, RunDirectoryMapsBackToItsExactBytes)
{
    // A folder name GBK cannot hold, and one with a backslash, still reach the disk.
    const std::string odd = dir.Join("run😀\\dir");
    fs::create_directory(odd);
    SetRunDirectory(odd + "/");
    ASSERT_TRUE(CreateFolder(P(RunDirectory() + Gbk("\\王者荣耀"))));
    ASSERT_TRUE(WriteWholeFile(P(RunDirectory() + Gbk("\\王者荣耀\\a.txt")), B("a")));
    EXPECT_EQ(test::ReadFile(odd + "/王者荣耀/a.txt"), "a");
    EXPECT_EQ(ToLinuxPath(RunDirectory()), odd);
    EXPECT_TRUE(IsFolderWritable(odd));
    EXPECT_FALSE(IsFolderWritable(odd + "/王者荣耀/a.txt"));
}

TEST(Clock, CountsWholeSeconds)
{
    EXPECT_EQ(SecondsSince(CurrentTime()), 0);
    EXPECT_EQ(SecondsSince(CurrentTime() - std::chrono::milliseconds(2500)), 2);
}

TEST(RunDirectoryDefault, IsTheExecutablesFolder)
{
    EXPECT_EQ(RunDirectoryOnDisk(), ExecutableDirectory());
    EXPECT_TRUE(fs::exists(ExecutableDirectory() + "/platform_tests"));
}

}  // namespace
}  // namespace qm::platform
