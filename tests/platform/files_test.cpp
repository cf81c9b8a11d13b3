/*
 * Exercises folder creation, whole-file writes and reads, and the clearing of leftover temporaries
 * on a real disk, mostly through GBK paths with backslashes. A path goes through P to the file
 * functions, and the outcome is then checked by a separate route: UTF-8 names under dir, read with
 * the test helpers. The run directory is shared state: the fixture points it at a fresh folder for
 * each test and afterwards returns it to the executable's folder, which the default-directory test
 * at the end expects. Work that needs a resource limit or an ended process is done in a forked
 * child.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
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
    // The conversion changes both separators and encoding, which is why results are looked up
    // under slashes and UTF-8 names.
    return ToLinuxPath(gbk);
}

// Copies by length, so zero bytes survive. A bare literal would already end at its first zero when
// it becomes a string_view, hence the explicit length of 6 for the picture bytes below.
Bytes B(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// Each test writes under its own run directory.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { SetRunDirectory(dir.Path()); }
    void TearDown() override { SetRunDirectory(ExecutableDirectory()); }

    // Sorted because a directory iterator promises no order. Names starting with a dot are
    // included, so a comparison with the exact list also exposes a forgotten temporary.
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
    // No bytes is a valid content: it makes an empty file and is no failure.
    EXPECT_TRUE(WriteWholeFile(P(root + "\\empty.txt"), {}));
    EXPECT_EQ(fs::file_size(dir.Join("王者荣耀/empty.txt")), 0u);
    EXPECT_EQ(Entries(dir.Join("王者荣耀/HeroHead")), std::vector<std::string>{"廉颇.jpg"});
}

TEST_F(FilesTest, NamesEndingInABackslashByteArriveIntact)
{
    // In GBK the second byte of a character may be 0x5C, the same as a backslash. Splitting the
    // path byte by byte would cut such a name in two, so both the folder and the file name are
    // tried.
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
    // The name starts at 900 bytes of UTF-8 plus the extension, and a Linux file name holds 255.
    // With four bytes kept for ".mp3", 251 remain, room for 83 whole characters of three bytes, so
    // 253 is the longest result that passes all the checks here.
    EXPECT_LE(names[0].size(), 255u);
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".mp3");
    EXPECT_EQ(names[0].substr(0, 3), "语");
    EXPECT_EQ((names[0].size() - 4) % 3, 0u) << "cut inside a character";
}

TEST_F(FilesTest, FailuresReturnQuietlyAndTouchNothingElse)
{
    test::WriteFile(dir.Join("plain"), "keep");
    EXPECT_FALSE(CreateFolder(P(RunDirectory() + "\\plain\\sub")));
    // An existing folder counts as success, but an existing file of that name does not.
    EXPECT_FALSE(CreateFolder(P(RunDirectory() + "\\plain")));
    const IoResult written = WriteWholeFile(P(RunDirectory() + "\\plain\\x.jpg"), B("x"));
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.reason.empty());
    // A write does not make its missing parent; CreateFolder has to come first.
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
        // Set in the child only, since a lowered hard limit could not be raised again by an
        // ordinary user and would hamper the later tests.
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = static_cast<bool>(WriteWholeFile(P(file), Bytes(100000, 'x')));
        // Leaves without running destructors or flushing copied buffers, so the child neither
        // cleans up the folder it shares with the parent nor reports test results a second time.
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Linux sends SIGXFSZ for a write past the limit, which by default ends the process. The child
    // must instead get a failed result back and exit by itself with 3.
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
    // The trailing slash is dropped: the path mapped back below equals the name without it.
    SetRunDirectory(odd + "/");
    ASSERT_TRUE(CreateFolder(P(RunDirectory() + Gbk("\\王者荣耀"))));
    ASSERT_TRUE(WriteWholeFile(P(RunDirectory() + Gbk("\\王者荣耀\\a.txt")), B("a")));
    EXPECT_EQ(test::ReadFile(odd + "/王者荣耀/a.txt"), "a");
    EXPECT_EQ(ToLinuxPath(RunDirectory()), odd);
    EXPECT_TRUE(IsFolderWritable(odd));
    EXPECT_FALSE(IsFolderWritable(odd + "/王者荣耀/a.txt"));
}

// A process that has ended, for the names of temporaries a killed run left.
pid_t DeadProcess()
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    // Reaping matters: until then the ended child remains as a zombie, and its pid still looks
    // taken to a check such as kill(pid, 0).
    waitpid(pid, nullptr, 0);
    return pid;
}

// A link made by a hostile or careless setup below the output root, pointing to a folder
// outside the tree that already holds a file named like a killed run's temporary.
struct LinkCase {
    const char* name;
    std::string link;                       // relative to the run directory
    std::string folder;                     // made, then written into
    std::string reason;                     // of both failures; empty when both succeed
    std::vector<std::string> outsideAfter;  // besides the temporary's name
};

// FilesTest already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in twice.
class LinkBelowRootTest : public FilesTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkBelowRootTest, IsNeverFollowedButTheRootItselfMayBeALink)
{
    const LinkCase& row = GetParam();
    test::TempDir outside;
    // The name carries an ended process's pid, so a sweep that went through the link would take
    // this file for a leftover and delete it.
    const std::string stale = ".qmtmp-" + std::to_string(DeadProcess()) + "-7";
    test::WriteFile(outside.Join(stale), "not ours");
    fs::create_directories(fs::path(dir.Join(row.link)).parent_path());
    fs::create_directory_symlink(outside.Path(), dir.Join(row.link));

    const IoResult made = CreateFolder(fs::path(dir.Join(row.folder)));
    const IoResult written = WriteWholeFile(fs::path(dir.Join(row.folder + "/a.jpg")), B("picture"));
    const auto read = ReadWholeFile(fs::path(dir.Join(row.link + "/" + stale)));
    if (row.reason.empty()) {
        EXPECT_TRUE(made) << made.reason;
        EXPECT_TRUE(written) << written.reason;
        EXPECT_EQ(test::ReadFile(dir.Join(row.folder + "/a.jpg")), "picture");
        EXPECT_TRUE(read.has_value());
    } else {
        // Creating and writing must fail with the same words, which name the link relative to the
        // output root, as in "HeroAudio/岩石".
        EXPECT_EQ(made.reason, row.reason);
        EXPECT_EQ(written.reason, row.reason);
        EXPECT_FALSE(read.has_value());
    }
    std::vector<std::string> outsideAfter = row.outsideAfter;
    // For a refused link the stale file must be all that is outside. When the root is the link,
    // the new SkinBig folder rightly appears there too.
    outsideAfter.push_back(stale);
    std::sort(outsideAfter.begin(), outsideAfter.end());
    EXPECT_EQ(Entries(outside.Path()), outsideAfter);
    EXPECT_EQ(test::ReadFile(outside.Join(stale)), "not ours");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkBelowRootTest,
    ::testing::Values(
        LinkCase{"KindFolder", "王者荣耀/SkinBig", "王者荣耀/SkinBig", "SkinBig 是链接，不是文件夹", {}},
        // Two levels down, and met on the way to a folder below it.
        LinkCase{"HeroFolder",
                 "王者荣耀/HeroAudio/岩石",
                 "王者荣耀/HeroAudio/岩石/岩石",
                 "HeroAudio/岩石 是链接，不是文件夹",
                 {}},
        // A user may keep the whole tree on another disk.
        LinkCase{"TheRootItself", "王者荣耀", "王者荣耀/SkinBig", "", {"SkinBig"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The file's own name being a link: a write replaces the link, a read does not follow it.
TEST_F(FilesTest, ALinkInPlaceOfAFileIsReplacedNotFollowed)
{
    test::TempDir outside;
    test::WriteFile(outside.Join("secret"), "outside");
    fs::create_directories(dir.Join("王者荣耀/HeroHead"));
    fs::create_symlink(outside.Join("secret"), dir.Join("王者荣耀/HeroHead/a.jpg"));
    fs::create_symlink(outside.Join("secret"), dir.Join("王者荣耀/HeroHead/b.jpg"));

    EXPECT_FALSE(ReadWholeFile(fs::path(dir.Join("王者荣耀/HeroHead/a.jpg"))).has_value());
    EXPECT_FALSE(ReadFileStamp(fs::path(dir.Join("王者荣耀/HeroHead/a.jpg"))).has_value());
    // The same path that could not be read a moment ago can be written, because the link itself
    // gives way to a new regular file and its target stays as it was.
    ASSERT_TRUE(WriteWholeFile(fs::path(dir.Join("王者荣耀/HeroHead/a.jpg")), B("picture")));
    EXPECT_FALSE(fs::is_symlink(dir.Join("王者荣耀/HeroHead/a.jpg")));
    EXPECT_EQ(test::ReadFile(dir.Join("王者荣耀/HeroHead/a.jpg")), "picture");
    EXPECT_EQ(test::ReadFile(outside.Join("secret")), "outside");
    // Elsewhere, as before: a link is read through.
    EXPECT_EQ(ReadWholeFile(fs::path(outside.Join("secret"))), B("outside"));
}

// The sweep removes a killed run's regular temporary and nothing it cannot prove its own.
TEST_F(FilesTest, TheSweepRemovesOnlyRegularTemporariesOfEndedProcesses)
{
    test::TempDir outside;
    const std::string dead = std::to_string(DeadProcess());
    test::WriteFile(outside.Join(".qmtmp-" + dead + "-1"), "outside");
    const std::string folder = dir.Join("王者荣耀/SkinBig");
    fs::create_directories(folder);
    fs::create_symlink(outside.Join(".qmtmp-" + dead + "-1"), folder + "/.qmtmp-" + dead + "-1");
    fs::create_directory_symlink(outside.Path(), folder + "/.qmtmp-" + dead + "-2");
    // The one entry that has to go: a regular file, named exactly in the temporary's form, whose
    // process has ended. Each of the others misses one of these conditions.
    test::WriteFile(folder + "/.qmtmp-" + dead + "-3", "half a picture");
    test::WriteFile(folder + "/.qmtmp-" + dead + "-3.jpg", "not a temporary's name");
    test::WriteFile(folder + "/.qmtmp-" + std::to_string(getppid()) + "-4", "a running process's");

    // Creating a folder is what sets off the sweep, even when the folder already exists.
    ASSERT_TRUE(CreateFolder(fs::path(folder)));
    std::vector<std::string> kept{".qmtmp-" + dead + "-1", ".qmtmp-" + dead + "-2", ".qmtmp-" + dead + "-3.jpg",
                                  ".qmtmp-" + std::to_string(getppid()) + "-4"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Entries(folder), kept);
    EXPECT_EQ(Entries(outside.Path()), std::vector<std::string>{".qmtmp-" + dead + "-1"});
    EXPECT_EQ(test::ReadFile(outside.Join(".qmtmp-" + dead + "-1")), "outside");
}

TEST(Clock, CountsWholeSeconds)
{
    EXPECT_EQ(SecondsSince(CurrentTime()), 0);
    // Part seconds are dropped, not rounded: 2,500 ms gives 2.
    EXPECT_EQ(SecondsSince(CurrentTime() - std::chrono::milliseconds(2500)), 2);
}

TEST(RunDirectoryDefault, IsTheExecutablesFolder)
{
    EXPECT_EQ(RunDirectoryOnDisk(), ExecutableDirectory());
    // Ties the check to the test program's file name, so renaming that program breaks it.
    EXPECT_TRUE(fs::exists(ExecutableDirectory() + "/platform_tests"));
}

}  // namespace
}  // namespace qm::platform
