/*
 * Checks that a path opened relative to a folder's descriptor yields a regular file inside that
 * folder, and otherwise no descriptor but a stated problem. OpenFolder supplies the root
 * descriptor, OpenRegularBelow resolves the path under it, and ReadWhole turns the opened file
 * into bytes. The BeneathTest cases run under both values of the switch given to
 * UseComponentOpensForTests, so both ways of opening must agree down to the wording. That switch
 * outlives a fixture, so it is set before the first open and returned to false afterwards.
 */
#include "platform/beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/deep_tree.h"
#include "tests/support/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A folder as a writer of the tree could leave it, beside a file outside it.
class BeneathTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        UseComponentOpensForTests(GetParam());
        fs::create_directories(dir.Join("root/sub"));
        test::WriteFile(dir.Join("outside.txt"), "outside");
        test::WriteFile(dir.Join("root/a.jpg"), "picture");
        test::WriteFile(dir.Join("root/sub/b.png"), "deeper");
        // The target is resolved from the link's own folder, so this one leads out of root.
        fs::create_symlink("../outside.txt", dir.Join("root/link.jpg"));
        // This link stays inside root, so its refusal below shows that being a link is enough,
        // wherever it points.
        fs::create_directory_symlink("sub", dir.Join("root/linkdir"));
        ASSERT_EQ(mkfifo(dir.Join("root/fifo.jpg").c_str(), 0644), 0);
        fs::create_directory_symlink("root", dir.Join("rootlink"));
    }
    void TearDown() override { UseComponentOpensForTests(false); }

    test::TempDir dir;
};

TEST_P(BeneathTest, OpensOnlyRegularFilesBelowWithoutFollowingLinks)
{
    // Root and its parents may be links.
    OpenedFile root = OpenFolder(dir.Join("rootlink"));
    ASSERT_TRUE(root.fd) << root.problem;
    EXPECT_TRUE(S_ISDIR(root.info.st_mode));

    struct Case {
        const char* relative;
        const char* content;  // nullptr: refused with `problem`
        std::string problem;
    };
    // Going down one and up two, sub/../../outside.txt ends beside root and is refused, while
    // single dots are harmless. A link met on the way is named in the problem; a link in last
    // place is not.
    const Case cases[] = {
        {"a.jpg", "picture", ""},
        {"sub/b.png", "deeper", ""},
        {"./sub/./b.png", "deeper", ""},
        {"link.jpg", nullptr, "是链接"},
        {"linkdir/b.png", nullptr, "linkdir 是链接，不是文件夹"},
        {"fifo.jpg", nullptr, "不是普通文件（管道）"},  // and the open does not wait for a writer
        {"sub", nullptr, "不是普通文件（文件夹）"},
        {"../outside.txt", nullptr, "不在文件夹之内"},
        {"sub/../../outside.txt", nullptr, "不在文件夹之内"},
        {"/etc/passwd", nullptr, "不在文件夹之内"},
        {"missing.jpg", nullptr, "文件或文件夹不存在"},
        {"a.jpg/x", nullptr, "路径中有一段不是文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        OpenedFile opened = OpenRegularBelow(root.fd.Get(), c.relative);
        if (c.content == nullptr) {
            EXPECT_FALSE(opened.fd);
            EXPECT_EQ(opened.problem, c.problem);
            continue;
        }
        ASSERT_TRUE(opened.fd) << opened.problem;
        EXPECT_TRUE(opened.problem.empty());
        EXPECT_TRUE(S_ISREG(opened.info.st_mode));
        EXPECT_EQ(ReadWhole(opened.fd.Get(), 1024).bytes, c.content);
    }
}

TEST_P(BeneathTest, DeviceIsNotARegularFile)
{
    // Making a device node usually takes privilege, so a refusal skips the test instead of failing
    // it.
    if (mknod(dir.Join("root/null.jpg").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
    }
    OpenedFile root = OpenFolder(dir.Join("root"));
    ASSERT_TRUE(root.fd);
    OpenedFile opened = OpenRegularBelow(root.fd.Get(), "null.jpg");
    EXPECT_FALSE(opened.fd);
    EXPECT_EQ(opened.problem, "不是普通文件（字符设备）");
}

TEST_P(BeneathTest, PathLongerThanTheKernelTakesAtOnce)
{
    // 1,000 levels of "step/": 5,000 bytes, past PATH_MAX.
    test::MakeFolderChain(dir.Join("root"), 1000, "step", "deep.jpg", "deep");
    std::string relative;
    for (int i = 0; i < 1000; ++i) {
        relative += "step/";
    }
    OpenedFile root = OpenFolder(dir.Join("root"));
    ASSERT_TRUE(root.fd);
    // The path comes to 5,008 bytes and Linux takes 4,096 in one call, so under either switch
    // value it has to be walked in shorter pieces.
    OpenedFile opened = OpenRegularBelow(root.fd.Get(), relative + "deep.jpg");
    ASSERT_TRUE(opened.fd) << opened.problem;
    EXPECT_EQ(ReadWhole(opened.fd.Get(), 100).bytes, "deep");
    test::RemoveDeepTree(dir.Join("root/step"));
}

INSTANTIATE_TEST_SUITE_P(Openat2AndComponents, BeneathTest, ::testing::Bool());

TEST(ReadWholeTest, ReadsFromTheStartUpToTheCap)
{
    test::TempDir dir;
    test::WriteFile(dir.Join("ten"), "0123456789");
    test::WriteFile(dir.Join("empty"), "");
    OpenedFile folder = OpenFolder(dir.Path());
    ASSERT_TRUE(folder.fd);

    struct Case {
        const char* name;
        std::uint64_t cap;
        const char* bytes;  // nullptr: too large
    };
    // The cap is inclusive: ten bytes pass at 10 and are refused at 9. The largest cap catches a
    // reader that adds one to it, since the sum would wrap to 0. An empty file is a success even
    // at cap 0.
    const Case cases[] = {
        {"ten", 10, "0123456789"},
        {"ten", std::numeric_limits<std::uint64_t>::max(), "0123456789"},
        {"ten", 9, nullptr},
        {"empty", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " cap " + std::to_string(c.cap));
        OpenedFile file = OpenRegularBelow(folder.fd.Get(), c.name);
        ASSERT_TRUE(file.fd) << file.problem;
        // Whatever the descriptor's offset, the whole file is read.
        ASSERT_EQ(lseek(file.fd.Get(), 0, SEEK_END), static_cast<off_t>(file.info.st_size));
        const WholeFile whole = ReadWhole(file.fd.Get(), c.cap);
        if (c.bytes == nullptr) {
            EXPECT_TRUE(whole.bytes.empty());
            // The text quotes the cap, and 9 is the cap of the sole refused row; a further refused
            // row needs its own number here.
            EXPECT_EQ(whole.problem, "大于 9 字节");
        } else {
            EXPECT_EQ(whole.problem, "");
            EXPECT_EQ(whole.bytes, c.bytes);
        }
    }
}

}  // namespace
}  // namespace qm::platform
