#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fault/child_process.h"
#include "tests/support/deep_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/thumbnails/heavy_pictures.h"
#include "tests/thumbnails/pictures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Where a row lays out its files: the folder given as --dir, the tree in it, the cache.
struct Place {
    std::string dir;
    std::string tree;
    std::string cache;
};

// One row: what is on disk, how the command runs, what it must end with. "$TREE" in the
// expected lines stands for the tree's path.
struct HostileCase {
    const char* name = "";
    std::function<void(const Place&)> lay{};
    int status = 0;
    std::vector<std::string> stderrLines{};  // exactly these, in any order; empty: none
    std::string stdoutHas{};
    std::string options{};  // after the command's --dir
    std::string prefix{};   // before the program's environment: a limit
    bool asNobody = false;
};

// The good pictures every tree starts with: three, one of each kind of file the cache sees.
void LayGood(const Place& at)
{
    fs::create_directories(at.tree + "/SkinBig/小乔");
    fs::create_directories(at.tree + "/HeroHead");
    fs::create_directories(at.tree + "/.quillmere-early");
    WriteFile(at.tree + "/SkinBig/小乔/小乔_缤纷独角兽.jpg", JpegBytes(960, 441, 1));
    WriteFile(at.tree + "/HeroHead/小乔.jpg", JpegBytes(150, 150, 2));
    WriteFile(at.tree + "/HeroHead/图标.png", PngBytes(TestPicture(64, 64, 3)));
    WriteFile(at.tree + "/.quillmere-early/partial.jpg", "not yet");
    WriteFile(at.tree + "/HeroHead/notes.txt", "not a picture");
}

std::string Cut(const std::string& whole)
{
    return whole.substr(0, whole.size() / 2);
}

// Every folder and file below `folder` readable by others (the row runs as nobody).
void OpenToOthers(const std::string& folder)
{
    const auto add = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder, add, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_symlink()) {
            fs::permissions(entry.path(), add, fs::perm_options::add);
        }
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// What the table prints of a line: at most 100 bytes of it.
std::string Shown(const std::string& line)
{
    if (line.size() <= 100) {
        return line;
    }
    std::size_t cut = 100;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a character
    }
    return line.substr(0, cut) + "…";
}

const std::string Nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Runs every row through the real command and prints the table the rows make, for the
// figures: status, peak memory (the child's resident peak), time and the lines on stderr.
void RunRows(const std::vector<HostileCase>& rows)
{
    std::string table =
        "\n| what is on disk | status | peak memory | time | lines on stderr |\n|---|---|---|---|---|\n";
    for (const HostileCase& c : rows) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Place at{dir.Path(), dir.Join("王者荣耀"), dir.Join("cache")};
        c.lay(at);
        if (c.asNobody) {
            fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        }
        const auto begun = std::chrono::steady_clock::now();
        ChildProcess child(c.prefix + "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CACHE_HOME='" + at.cache
                           + "' " + (c.asNobody ? Nobody : "") + QM_QUILLMERE_BINARY + " thumbnails --dir '" + at.dir
                           + "'" + c.options);
        const int status = child.Wait();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << child.Errors();
        EXPECT_NE(child.Output().find(c.stdoutHas), std::string::npos) << child.Output();

        // Each expected line once; "*" at the end stands for any reason.
        const std::vector<std::string> lines = Lines(child.Errors());
        EXPECT_EQ(lines.size(), c.stderrLines.size()) << child.Errors();
        for (std::string expected : c.stderrLines) {
            for (const auto& [mark, value] : {std::pair{"$TREE", at.tree}, std::pair{"$DIR", at.dir}}) {
                if (const std::size_t where = expected.find(mark); where != std::string::npos) {
                    expected.replace(where, std::string(mark).size(), value);
                }
            }
            const bool anyReason = expected.ends_with("*");
            const std::string wanted = anyReason ? expected.substr(0, expected.size() - 1) : expected;
            const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return anyReason ? line.starts_with(wanted) && line.size() > wanted.size() : line == wanted;
            });
            EXPECT_TRUE(found) << wanted << "\n in:\n" << child.Errors();
        }

        std::string shown;
        for (const std::string& line : lines) {
            std::string relative = line;
            if (const std::size_t where = relative.find(at.dir); where != std::string::npos) {
                relative.replace(where, at.dir.size(), "DIR");
            }
            shown += (shown.empty() ? "" : "<br>") + Shown(relative);
        }
        table += "| " + std::string(c.name) + " | " + std::to_string(WEXITSTATUS(status)) + " | "
                 + std::to_string(child.PeakKb() / 1024) + " MB | " + std::to_string(took.count()) + " ms | " + shown
                 + " |\n";
        RemoveDeepTree(dir.Path());  // paths past PATH_MAX are more than TempDir removes
    }
    std::printf("%s\n", table.c_str());
}

TEST(ThumbnailsProgram, HostileTreesAndCaches)
{
    RunRows({
        {.name = "every picture has a thumbnail",
         .lay = LayGood,
         .status = 0,
         .stdoutHas = "3 张图片，新建 3，已有 0，损坏 0，太大 0"},
        {.name = "a cut-off JPEG",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 WriteFile(at.tree + "/SkinBig/小乔/小乔_缤纷 独角兽.jpg", Cut(JpegBytes(960, 441, 4)));
             },
         .status = 1,
         .stderrLines = {"$TREE/SkinBig/小乔/小乔_缤纷 独角兽.jpg: 数据不完整*"},
         .stdoutHas = "4 张图片，新建 3，已有 0，损坏 1"},
        {.name = "an unknown option",
         .lay = LayGood,
         .status = 2,
         .stderrLines = {"quillmere：未知的选项：--fast", "用法见 quillmere --help"},
         .options = " --fast"},
        {.name = "a --dir that does not exist",
         .lay = [](const Place&) {},
         .status = 2,
         .stderrLines = {"quillmere：没有这个文件夹：$DIR/missing"},
         .options = "/missing"},
        {.name = "a --dir without 王者荣耀",
         .lay = [](const Place& at) { fs::create_directories(at.dir + "/其他"); },
         .status = 2,
         .stderrLines = {"quillmere：$DIR 里没有“王者荣耀”文件夹"}},
        {.name = "an unreadable folder, as nobody",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 fs::create_directories(at.tree + "/SkinBig/秘密");
                 WriteFile(at.tree + "/SkinBig/秘密/看不见.jpg", JpegBytes(40, 30, 8));
                 fs::create_directories(at.cache);
                 OpenToOthers(at.dir);
                 fs::permissions(at.tree + "/SkinBig/秘密", fs::perms::owner_all);
                 EXPECT_EQ(chown(at.cache.c_str(), 65534, 65534), 0);
             },
         .status = 1,
         .stderrLines = {"$TREE/SkinBig/秘密/: 文件夹无法读取（没有权限）"},
         .stdoutHas = "3 张图片，新建 3，已有 0，损坏 0，太大 0，文件夹无法读取 1",
         .asNobody = true},
        {.name = "names with controls and bytes that are not UTF-8",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 for (const char* name : {"new\nline.jpg", "esc\x1b[2J.jpg", "cr\rback.jpg", "gbk\xc7\xc7.jpg",
                                          "gpj.\xe2\x80\xae"
                                          "exe.jpg"}) {
                     WriteFile(at.tree + "/HeroHead/" + name, "not a picture at all");
                 }
             },
         .status = 1,
         .stderrLines = {"$TREE/HeroHead/new\\x0aline.jpg: *", "$TREE/HeroHead/esc\\x1b[2J.jpg: *",
                         "$TREE/HeroHead/cr\\x0dback.jpg: *", "$TREE/HeroHead/gbk\\xc7\\xc7.jpg: *",
                         "$TREE/HeroHead/gpj.\\u{202e}exe.jpg: *"},
         .stdoutHas = "8 张图片，新建 3，已有 0，损坏 5"},
        {.name = "an 8000 × 8000 progressive JPEG under 1 MB",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 WriteFile(at.tree + "/SkinBig/小乔/巨大.jpg", HugeProgressive());
             },
         .status = 0,
         .stdoutHas = "4 张图片，新建 4"},
        {.name = "a JPEG of 2,000 scans",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 WriteFile(at.tree + "/SkinBig/小乔/多次扫描.jpg", ProgressiveJpeg(512, 512, 2000));
             },
         .status = 1,
         .stderrLines = {"$TREE/SkinBig/小乔/多次扫描.jpg: 太大*"},
         .stdoutHas = "4 张图片，新建 3，已有 0，损坏 0，太大 1"},
        {.name = "a 16-bit 5000 × 5000 PNG, and one of 1,000 compressed text chunks of 1 MiB",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 WriteFile(at.tree + "/HeroHead/深.png", Png16(5000, 5000));
                 const QByteArray inflated(1 << 20, 'x');
                 const std::string bomb = qCompress(inflated).mid(4).toStdString();
                 std::string bombs;
                 for (int i = 0; i < 1000; ++i) {
                     bombs += PngChunk("zTXt", "K" + std::to_string(i) + std::string(2, '\0') + bomb);
                 }
                 WriteFile(at.tree + "/HeroHead/文字.png", PngWithChunks(bombs));
             },
         .status = 0,
         .stdoutHas = "5 张图片，新建 5"},
        {.name = "a FIFO and a link where pictures were",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 mkfifo((at.tree + "/HeroHead/管道.jpg").c_str(), 0644);
                 WriteFile(at.dir + "/outside.jpg", JpegBytes(40, 30, 9));
                 fs::create_symlink(at.dir + "/outside.jpg", at.tree + "/HeroHead/链接.jpg");
             },
         .status = 0,
         .stdoutHas = "3 张图片，新建 3"},
    });
}

// Deeper than any path a system call takes (the picture is opened below the tree's folder one
// folder at a time and handed to the cache by its descriptor), and caches that take nothing.
TEST(ThumbnailsProgram, PastPathMaxAndUnusableCaches)
{
    const std::string longStep(200, 'x');  // 25 levels: a path of 5,025 bytes in few folders
    RunRows({
        {.name = "1,100 folders deep under 64 open files",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 fs::create_directories(at.tree + "/Deep");
                 MakeFolderChain(at.tree + "/Deep", 1100, "step", "bottom.jpg", JpegBytes(40, 30, 5));
                 fs::create_directories(at.tree + "/ZAfter");
                 WriteFile(at.tree + "/ZAfter/after.jpg", JpegBytes(40, 30, 6));
             },
         .status = 0,
         .stdoutHas = "5 张图片，新建 5",
         .prefix = "prlimit --nofile=64 "},
        {.name = "a path past PATH_MAX in 25 long-named folders",
         .lay =
             [longStep](const Place& at) {
                 LayGood(at);
                 MakeFolderChain(at.tree, 25, longStep, "far.png", PngBytes(TestPicture(20, 20, 7)));
             },
         .status = 0,
         .stdoutHas = "4 张图片，新建 4"},
        {.name = "a file where the cache belongs",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 fs::create_directories(at.cache);
                 WriteFile(at.cache + "/thumbnails", "not a folder");
             },
         .status = 5,
         .stderrLines = {"缩略图缓存无法写入：*"},
         .stdoutHas = "损坏 0，太大 0，未能存入缓存 3"},
        {.name = "a cache nobody may write, as nobody",
         .lay =
             [](const Place& at) {
                 LayGood(at);
                 fs::create_directories(at.cache + "/thumbnails/large");
                 OpenToOthers(at.dir);
             },
         .status = 5,
         .stderrLines = {"缩略图缓存无法写入：*"},
         .stdoutHas = "损坏 0，太大 0，未能存入缓存 3",
         .asNobody = true},
    });
}

// Ctrl-C in the middle of slow decodes: the run stops (the decodes under way end at their next
// row of blocks), says so in its summary and ends by the signal. How long that took is a
// figure printed for the table; the machine's load decides it, so it is not checked.
TEST(ThumbnailsProgram, FirstSignalStopsInTheMiddleOfADecode)
{
    TempDir dir;
    const Place at{dir.Path(), dir.Join("王者荣耀"), dir.Join("cache")};
    fs::create_directories(at.tree + "/SkinBig");
    for (int i = 0; i < 6; ++i) {
        WriteFile(at.tree + "/SkinBig/巨大" + std::to_string(i) + ".jpg", HugeProgressive());
    }
    ChildProcess child("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CACHE_HOME='" + at.cache + "' "
                       + QM_QUILLMERE_BINARY + " thumbnails --dir '" + at.dir + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto signalled = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    const int status = child.Wait();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGINT);
        EXPECT_NE(child.Output().find("（已停止）"), std::string::npos) << child.Output();
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << child.Errors();
    }
    EXPECT_EQ(child.Errors(), "");
    std::printf("ended %lld ms after Ctrl-C, peak %ld MB\n", static_cast<long long>(took.count()),
                child.PeakKb() / 1024);
}

// Ctrl-C twice while the workers write: the second ends the process at once, and no
// temporary file of the cache's stays behind. When the signals come is up to the machine,
// so the run may also have ended by the first one, or finished: nothing is left either way.
TEST(ThumbnailsProgram, SecondSignalLeavesNothingBehind)
{
    TempDir dir;
    const Place at{dir.Path(), dir.Join("王者荣耀"), dir.Join("cache")};
    fs::create_directories(at.tree + "/SkinBig");
    for (int i = 0; i < 200; ++i) {
        WriteFile(at.tree + "/SkinBig/" + std::to_string(i) + ".jpg", JpegBytes(1200, 700, i));
    }
    ChildProcess child("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CACHE_HOME='" + at.cache + "' "
                       + QM_QUILLMERE_BINARY + " thumbnails --dir '" + at.dir + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    child.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    child.Signal(SIGINT);
    const int status = child.Wait();
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status << child.Errors();
    std::vector<std::string> left;
    if (fs::exists(at.cache)) {
        for (const auto& entry : fs::recursive_directory_iterator(at.cache)) {
            if (entry.is_regular_file() && entry.path().extension() != ".png") {
                left.push_back(entry.path().filename().string());
            }
            if (entry.path().filename().string().starts_with(".")) {
                left.push_back(entry.path().filename().string());
            }
        }
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace qm::test
