#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/download/download_fixture.h"
#include "tests/fault/child_process.h"
#include "tests/support/test_runs.h"
#include "text/codepage.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::vector<std::string> Temporaries(const std::string& root)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(".qmtmp-")) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

// A fault made on disk before the item icons run, and what the completion notice must say.
struct DiskCase {
    const char* name;
    std::function<void(const std::string& root)> make;
    std::string reasonLine;  // a line of the details, UTF-8
    std::size_t failures;    // folder and files, and the icon the fixture lacks
    std::size_t written;     // icons of the three
};

class DiskFaultTest : public DownloadTest, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(DiskFaultTest, TheRunGoesOnAndTheNoticeSaysWhichFileAndWhy)
{
    GetParam().make(Root());
    const auto before = TreeManifest(Root());
    test::DownloadItemIcons(window, catalogues, transfers);

    const std::string details = text::GbkToUtf8(window.Notices().back().details);
    EXPECT_NE(details.find(GetParam().reasonLine), std::string::npos) << details;
    EXPECT_EQ(transfers.Failures().size(), GetParam().failures) << details;
    // What stood there before is untouched; the icons that could be written were.
    const auto after = TreeManifest(Root());
    for (const std::string& line : before) {
        EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
    }
    EXPECT_EQ(after.size() - before.size(), GetParam().written);
    EXPECT_TRUE(Temporaries(Root()).empty());
    EXPECT_TRUE(window.IsEnabled(present::Control::按钮_Item));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFaultTest,
                         ::testing::Values(
                             // The folder's path runs through a regular file: nothing can be made below it.
                             DiskCase{"FolderIsAFile",
                                      [](const std::string& root) { WriteFile(root + "/ItemHead", "a file"); },
                                      "ItemHead/铁剑.jpg: 路径中有一段不是文件夹", 5, 0},
                             // A folder holds the icon's name: the file system refuses to replace it.
                             DiskCase{"NameTakenByAFolder",
                                      [](const std::string& root) {
                                          fs::create_directories(root + "/ItemHead/铁剑.jpg/inside");
                                          WriteFile(root + "/ItemHead/铁剑.jpg/inside/kept", "kept");
                                      },
                                      "ItemHead/铁剑.jpg: 同名的是文件夹", 2, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

// A setup made SkinBig a link to a folder outside the tree: nothing is written there, each
// poster is listed with the reason, and the rest of the run is written.
using LinkedFolderTest = DownloadTest;

TEST_F(LinkedFolderTest, AKindFolderMadeALinkOutsideGetsNothingAndTheRunGoesOn)
{
    TempDir outside;
    fs::create_directory_symlink(outside.Path(), Root() + "/SkinBig");
    window.SetChecked(download::Kind::SkinBig);
    window.SetChecked(download::Kind::SkinHead);
    test::DownloadHeroData(window, catalogues, transfers);

    EXPECT_TRUE(fs::is_empty(outside.Path()));
    const std::string reason = "SkinBig 是链接，不是文件夹";
    const auto failures = transfers.Failures();
    const auto linked =
        std::count_if(failures.begin(), failures.end(), [&](const auto& failure) { return failure.reason == reason; });
    EXPECT_EQ(linked, 20) << "the folder and the 19 posters the fixture has";
    const std::string details = text::GbkToUtf8(window.Notices().back().details);
    EXPECT_NE(details.find("王者荣耀/SkinBig/岩石_1.jpg: " + reason), std::string::npos) << details;

    std::size_t heads = 0;
    for (const std::string& line : ExpectedLines("bulk_tree.txt")) {
        if (line.starts_with("王者荣耀/SkinHead/") && line != "王者荣耀/SkinHead/") {
            ++heads;
        }
    }
    std::size_t written = 0;
    for (const std::string& file : Files()) {
        EXPECT_TRUE(file.starts_with("SkinHead/")) << file;
        written += file.starts_with("SkinHead/") ? 1 : 0;
    }
    EXPECT_EQ(written, heads);
    EXPECT_GT(written, 0U);
}

// A NUL in a name would cut the path short on its way to the system and write another
// file; the write is refused instead.
TEST(WriteWholeFile, RefusesANameWithANul)
{
    TempDir dir;
    const platform::IoResult written = platform::WriteWholeFile(
        fs::path(dir.Path()) / ("a" + std::string(1, '\0') + "b.jpg"), text::BytesFromText("bytes"));
    EXPECT_FALSE(written);
    EXPECT_EQ(written.reason, "名称无效");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    EXPECT_FALSE(platform::CreateFolder(fs::path(dir.Path()) / ("c" + std::string(1, '\0') + "d")));
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A folder other users can enter, made without chmod: /tmp's default mode is enough.
class SharedFolder {
public:
    SharedFolder()
    {
        static int counter = 0;
        path_ = "/tmp/quillmere-fault-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fs::remove_all(path_);
        if (mkdir(path_.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot make " + path_);
        }
    }
    ~SharedFolder() { fs::remove_all(path_); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Limits put on a whole run in a child process: the run ends normally, the earlier icon
// stays, every icon is reported with the system's reason, and no temporary file is left.
struct LimitCase {
    const char* name;
    std::string prefix;    // in front of the command
    std::string reason;    // of each item icon
    std::size_t failures;  // the icon the fixture lacks and the two inscriptions included
};

class RunLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RunLimitTest, EveryIconIsReportedAndTheEarlierFileStays)
{
    SharedFolder folder;
    const std::string ca = folder.Path() + "/ca.crt";
    fs::copy_file(SharedTestPki().caCertificate, ca);
    fs::create_directories(folder.Path() + "/王者荣耀/ItemHead");
    WriteFile(folder.Path() + "/王者荣耀/ItemHead/铁剑.jpg", "earlier");

    ChildProcess child(
        GetParam().prefix + " "
        + RunToolCommand(SharedHeroSite().RoutesVariable(), ca, "--dir " + folder.Path() + " ItemHead MingHead"));
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << child.Errors();
    EXPECT_EQ(CountOf(child.Errors(), "failed: "), GetParam().failures) << child.Errors();
    EXPECT_GE(CountOf(child.Errors(), ": " + GetParam().reason + "\n"), 3U) << child.Errors();
    EXPECT_EQ(ReadFile(folder.Path() + "/王者荣耀/ItemHead/铁剑.jpg"), "earlier");
    EXPECT_TRUE(Temporaries(folder.Path()).empty());
    // Both completion captions came: the run went on after the items.
    EXPECT_NE(child.Output().find("[铭文资料]下载完成"), std::string::npos) << child.Output();
}

INSTANTIATE_TEST_SUITE_P(Cases, RunLimitTest,
                         ::testing::Values(
                             // Every fixture picture is 44 bytes.
                             LimitCase{"FileSizeLimit", "prlimit --fsize=20:20", "文件超出系统允许的大小", 6},
                             // The output folders belong to root; the run is nobody's and cannot make MingHead.
                             LimitCase{"UnwritableFolder", "setpriv --reuid=65534 --regid=65534 --clear-groups",
                                       "没有权限", 7}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qm::test
