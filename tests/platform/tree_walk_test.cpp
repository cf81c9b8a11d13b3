#include "platform/tree_walk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/deep_tree.h"
#include "tests/support/in_child.h"
#include "tests/support/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// What one walk told: "file <relative>" and "unreadable <relative>: <reason>" lines, sorted,
// and the root's problem last when there was one.
std::vector<std::string> Walk(const fs::path& root, const std::function<void(const fs::path&)>& onFile = {})
{
    std::vector<std::string> told;
    TreeVisitor visitor;
    visitor.file = [&](const fs::path& relative) {
        told.push_back("file " + relative.native());
        if (onFile) {
            onFile(relative);
        }
    };
    visitor.unreadable = [&](const fs::path& relative, const std::string& reason) {
        told.push_back("unreadable " + relative.native() + ": " + reason);
    };
    const std::string problem = ForEachFileBelow(root, visitor);
    std::sort(told.begin(), told.end());
    if (!problem.empty()) {
        told.push_back("root: " + problem);
    }
    return told;
}

// The walk in a child process (a limit or another user must not reach the test itself); its
// lines come back through a pipe.
std::vector<std::string> WalkInChild(const fs::path& root, const std::function<void()>& prepare)
{
    const test::ChildSaid said = test::InChild([&] {
        prepare();
        std::string all;
        for (const std::string& line : Walk(root)) {
            all += line + "\n";
        }
        return all;
    });
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = said.text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(said.text.substr(start, end - start));
    }
    if (!said.whole) {
        lines.push_back("child failed");
    }
    return lines;
}

TEST(TreeWalk, VisitsRegularFilesOnlyAndPassesOverHiddenEntriesAndLinks)
{
    test::TempDir dir;
    const std::string root = dir.Join("王者荣耀");
    fs::create_directories(root + "/SkinBig/小乔");
    fs::create_directories(root + "/.quillmere-early");
    fs::create_directories(dir.Join("elsewhere"));
    test::WriteFile(root + "/SkinBig/小乔/a.jpg", "a");
    test::WriteFile(root + "/SkinBig/.part.jpg", "hidden");
    test::WriteFile(root + "/.quillmere-early/b.jpg", "hidden folder");
    test::WriteFile(root + "/top.png", "top");
    test::WriteFile(dir.Join("elsewhere/outside.jpg"), "outside");
    fs::create_symlink(dir.Join("elsewhere/outside.jpg"), root + "/link.jpg");
    fs::create_directory_symlink(dir.Join("elsewhere"), root + "/SkinBig/linked");
    ASSERT_EQ(mkfifo((root + "/fifo.jpg").c_str(), 0644), 0);
    // The root may be reached through a link.
    fs::create_directory_symlink(root, dir.Join("rootlink"));

    const std::vector<std::string> expected{"file SkinBig/小乔/a.jpg", "file top.png"};
    EXPECT_EQ(Walk(root), expected);
    EXPECT_EQ(Walk(dir.Join("rootlink")), expected);
    EXPECT_EQ(Walk(dir.Join("missing")), std::vector<std::string>{"root: 文件或文件夹不存在"});
}

TEST(TreeWalk, DeepChainPastPathMaxUnderASmallOpenFileLimit)
{
    // 1,100 folders of five bytes each: a path of 5,500 bytes, and 1,100 descriptors if the
    // walk held one per level; it gets 16. The files after the chain are still found.
    test::TempDir dir;
    const std::string root = dir.Join("tree");
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/z");
    test::WriteFile(root + "/z/after.jpg", "after");
    test::MakeFolderChain(root + "/a", 1100, "step", "bottom.jpg", "bottom");

    const std::vector<std::string> told = WalkInChild(root, [] {
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_NOFILE, &limit);
    });
    std::string bottom = "file a";
    for (int i = 0; i < 1100; ++i) {
        bottom += "/step";
    }
    bottom += "/bottom.jpg";
    EXPECT_EQ(told, (std::vector<std::string>{bottom, "file z/after.jpg"}));
    test::RemoveDeepTree(root);
}

TEST(TreeWalk, FolderOfManySubfoldersIsWalkedInBatches)
{
    // More subfolders than one pass keeps: every one is walked once, files and deeper folders
    // included, in several passes.
    test::TempDir dir;
    const std::string root = dir.Join("tree");
    std::vector<std::string> expected;
    for (int i = 0; i < 700; ++i) {
        const std::string name = "h" + std::to_string(i);
        fs::create_directories(root + "/" + name + "/inner");
        test::WriteFile(root + "/" + name + "/inner/a.jpg", "a");
        expected.push_back("file " + name + "/inner/a.jpg");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Walk(root), expected);
}

TEST(TreeWalk, UnreadableFolderIsNamedAndTheWalkGoesOn)
{
    // Root reads every folder: the walk runs as nobody, and one folder is root's own.
    test::TempDir dir;
    const std::string root = dir.Join("tree");
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b/secret");
    fs::create_directories(root + "/c");
    test::WriteFile(root + "/a/1.jpg", "1");
    test::WriteFile(root + "/b/secret/2.jpg", "2");
    test::WriteFile(root + "/b/3.jpg", "3");
    test::WriteFile(root + "/c/4.jpg", "4");
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                          | fs::perms::others_read | fs::perms::others_exec);
    }
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root + "/b/secret", fs::perms::owner_all);

    const std::vector<std::string> told = WalkInChild(root, test::BecomeNobody);
    EXPECT_EQ(told, (std::vector<std::string>{"file a/1.jpg", "file b/3.jpg", "file c/4.jpg",
                                              "unreadable b/secret: 没有权限"}));
}

TEST(TreeWalk, FolderMovedOutDuringTheWalkDoesNotLeadItOutside)
{
    // When a folder the walk is in is moved out of the tree, ".." is no longer the folder it
    // came down from: the walk goes on from the tree, never among the new neighbours.
    test::TempDir dir;
    const std::string root = dir.Join("tree");
    fs::create_directories(root + "/a/b");
    fs::create_directories(root + "/a/c");
    fs::create_directories(dir.Join("outside/x"));
    test::WriteFile(root + "/a/b/1.jpg", "1");
    test::WriteFile(root + "/a/c/2.jpg", "2");
    test::WriteFile(dir.Join("outside/x/3.jpg"), "3");

    const std::vector<std::string> told = Walk(root, [&](const fs::path& relative) {
        if (relative == "a/b/1.jpg") {
            fs::rename(root + "/a/b", dir.Join("outside/b"));
        }
    });
    EXPECT_EQ(told, (std::vector<std::string>{"file a/b/1.jpg", "file a/c/2.jpg"}));

    // And the folder above it replaced by another: the folder the walk could not finish is
    // named, and the rest of the tree is walked.
    fs::create_directories(root + "/a/b/deeper");
    test::WriteFile(root + "/a/b/deeper/4.jpg", "4");
    test::WriteFile(root + "/z.jpg", "z");
    const std::vector<std::string> again = Walk(root, [&](const fs::path& relative) {
        if (relative == "a/b/deeper/4.jpg") {
            fs::rename(root + "/a/b", dir.Join("outside/b2"));
            fs::rename(root + "/a", dir.Join("outside/a"));
            fs::create_directory(root + "/a");
        }
    });
    EXPECT_EQ(again,
              (std::vector<std::string>{"file a/b/deeper/4.jpg", "file z.jpg", "unreadable a: 读取时被移动或替换"}));
}

}  // namespace
}  // namespace qm::platform
