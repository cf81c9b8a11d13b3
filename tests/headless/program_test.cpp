#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/run_lock.h"
#include "tests/download/hero_site.h"
#include "tests/fault/child_process.h"
#include "tests/support/latin_words.h"
#include "tests/support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Nothing listens on port 1.
const std::string Unreachable =
    "pvp.qq.com:80:127.0.0.1:1 pvp.qq.com:443:127.0.0.1:1 game.gtimg.cn:80:127.0.0.1:1 "
    "game.gtimg.cn:443:127.0.0.1:1";

// The program as a script on a machine without a display would start it.
std::string ProgramCommand(const std::string& routes, const std::string& arguments)
{
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QUILLMERE_TEST_ROUTES='" + routes
           + "' QUILLMERE_TEST_CA='" + SharedTestPki().caCertificate + "' " + QM_QUILLMERE_BINARY + " " + arguments;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Completion captions name the seconds a run took.
std::vector<std::string> WithoutSeconds(std::vector<std::string> lines)
{
    static const std::regex seconds("耗时：[0-9]+s");
    for (std::string& line : lines) {
        line = std::regex_replace(line, seconds, "耗时：Ns");
    }
    return lines;
}

struct StatusCase {
    std::string name;
    std::string arguments;  // a download also gets --dir with a fresh folder
    bool reachable;
    bool treeHeld;
    int status;
    std::string stderrHas;
    std::string stdoutHas;
};

TEST(HeadlessProgram, ExitStatuses)
{
    const std::string pid = std::to_string(getpid());
    const StatusCase cases[] = {
        {"every file in", "download HeroStory", true, false, 0, "", "本次：3 个文件"},
        {"a file failed", "download ItemHead", true, false, 1, "ItemHead/", "失败 1"},
        {"no kind", "download", true, false, 2, "请指定要下载的类型", ""},
        {"unknown kind", "download HeroFace", true, false, 2, "未知的类型：HeroFace", ""},
        {"both quiet and verbose", "download -q -v HeroHead", true, false, 2, "--quiet 与 --verbose", ""},
        {"unknown list", "list villains", true, false, 2, "未知的列表：villains", ""},
        {"hero list unreachable", "download HeroStory", false, false, 3, "英雄列表加载失败：pvp.qq.com 拒绝连接\n", ""},
        {"item list unreachable", "list items --json", false, false, 3, "装备列表加载失败：pvp.qq.com 拒绝连接\n", ""},
        // Given its own --dir (a shell command line: the leading space keeps the table's off).
        {"output folder cannot be made", " download HeroStory --dir /dev/null/x", true, false, 1,
         "无法创建输出文件夹 /dev/null/x/王者荣耀：路径中有一段不是文件夹\n", ""},
        {"tree held by another run", "download HeroStory", true, true, 4, "（进程 " + pid + "）", ""},
        // Neither may reach the toolkit, which would abort for want of a display.
        {"unknown command", "bogus", true, false, 2, "未知的命令：bogus\n用法：\n", ""},
        {"the window without a display", "", true, false, 1, "quillmere download", ""},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string arguments = c.arguments;
        if (arguments.starts_with("download")) {
            arguments += " --dir " + dir.Path();
        }
        fs::create_directories(dir.Join("王者荣耀"));
        std::optional<platform::RunLock::Result> held;
        if (c.treeHeld) {
            held = platform::RunLock::Acquire(dir.Join("王者荣耀"));
        }
        ChildProcess program(ProgramCommand(c.reachable ? SharedHeroSite().RoutesVariable() : Unreachable, arguments));
        const int status = program.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << program.Errors();
        EXPECT_NE(program.Errors().find(c.stderrHas), std::string::npos) << program.Errors();
        EXPECT_NE(program.Output().find(c.stdoutHas), std::string::npos) << program.Output();
    }
}

// --verbose shows what the window shows, in the same order, and the files are the test
// tool's: the two render and download through the same code.
TEST(HeadlessProgram, VerboseCaptionsAndTreeAreTheTestTools)
{
    TempDir toolDir;
    TempDir programDir;
    const std::string allKinds =
        "HeroHead HeroSkill HeroAudio SkinBig SkinHead SkinMobile HeroHistory HeroStory "
        "HeroCard ItemHead MingHead";
    ChildProcess tool(RunToolCommand(SharedHeroSite().RoutesVariable(), SharedTestPki().caCertificate,
                                     "--dir " + toolDir.Path() + " " + allKinds));
    ASSERT_EQ(tool.Wait(), 0) << tool.Errors();
    ChildProcess program(
        ProgramCommand(SharedHeroSite().RoutesVariable(), "download --verbose --dir " + programDir.Path() + " all"));
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

    std::vector<std::string> captions = Lines(program.Output());
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(captions.back().rfind("本次：", 0), 0U) << captions.back();
    captions.pop_back();
    EXPECT_EQ(WithoutSeconds(captions), WithoutSeconds(Lines(tool.Output())));
    EXPECT_EQ(TreeManifest(programDir.Join("王者荣耀")), TreeManifest(toolDir.Join("王者荣耀")));

    // Every failure the tool lists is on the program's stderr, as "<path or address>: <reason>".
    std::size_t toolFailures = 0;
    for (const std::string& line : Lines(tool.Errors())) {
        toolFailures += line.starts_with("failed: ") ? 1 : 0;
    }
    const std::vector<std::string> failures = Lines(program.Errors());
    EXPECT_GT(toolFailures, 0U);
    EXPECT_EQ(failures.size(), toolFailures) << program.Errors();
    for (const std::string& line : failures) {
        const std::size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        EXPECT_EQ(StrayLatinWords(line.substr(colon + 2)), std::vector<std::string>{}) << line;
    }
}

// One JSON object per line with the list's members as the site names them, values as
// UTF-8 strings, escapes where the names need them.
TEST(HeadlessProgram, ListsAsJsonLines)
{
    const struct {
        std::string list;
        std::size_t count;
        std::size_t index;
        Json expected;
    } cases[] = {
        {"heroes",
         3,
         2,
         {{"ename", "903"}, {"cname", "老\"将"}, {"title", "旧城门"}, {"hero_type", "1"}, {"hero_type2", ""}}},
        {"items",
         4,
         1,
         {{"item_id", "1102"}, {"item_name", "盾/甲"}, {"item_type", "3"}, {"price", ""}, {"total_price", ""}}},
        {"inscriptions",
         2,
         1,
         {{"ming_id", "2102"}, {"ming_name", "蓝\\海"}, {"ming_type", "blue"}, {"ming_grade", "5"}, {"ming_des", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        ChildProcess program(ProgramCommand(SharedHeroSite().RoutesVariable(), "list " + c.list + " --json"));
        ASSERT_EQ(program.Wait(), 0) << program.Errors();
        const std::vector<std::string> lines = Lines(program.Output());
        ASSERT_EQ(lines.size(), c.count);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Json element = Json::parse(lines[k]);
            ASSERT_TRUE(element.is_object()) << lines[k];
            if (k == c.index) {
                EXPECT_EQ(element, c.expected) << lines[k];
            }
        }
    }
}

// The table lines up by terminal columns: a Chinese character takes two.
TEST(HeadlessProgram, ListsAsAnAlignedTable)
{
    ChildProcess program(ProgramCommand(SharedHeroSite().RoutesVariable(), "list heroes"));
    ASSERT_EQ(program.Wait(), 0) << program.Errors();
    EXPECT_EQ(program.Output(),
              "SID  英雄ID  背景称号  英雄名称  英雄定位  上线时间\n"
              "1    901     山中客    岩石      坦克      敬请期待\n"
              "2    902     十三面    淺嘰      法师      敬请期待\n"
              "3    903     旧城门    老\"将     战士      敬请期待\n");
}

// An installed copy saves into the per-user download folder, never beside itself: a
// program in /usr/bin run as root could write there. The package puts it in /usr/bin
// while the build's own prefix may differ; anywhere else it saves beside itself.
TEST(HeadlessProgram, InstalledCopySavesIntoThePerUserFolder)
{
    TempDir elsewhere;
    const struct {
        std::string name;
        std::string folder;
        bool installed;
    } cases[] = {
        {"the package's folder", "/usr/bin", true},
        {"the build's install folder", QM_INSTALL_BINDIR, true},
        {"a folder of its own", elsewhere.Path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = c.folder + "/quillmere-copy-" + std::to_string(getpid());
        const std::string beside = c.folder + "/王者荣耀";
        // The copy goes, and so does a tree it wrongly made beside itself.
        struct Remove {
            std::string copy;
            std::string tree;
            bool treeWasThere;
            ~Remove()
            {
                std::error_code error;
                fs::remove(copy, error);
                if (!treeWasThere) {
                    fs::remove_all(tree, error);
                }
            }
        } remove{copy, beside, fs::exists(beside)};
        fs::create_directories(c.folder);
        fs::copy_file(QM_QUILLMERE_BINARY, copy, fs::copy_options::overwrite_existing);

        TempDir home;
        ChildProcess program("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_DOWNLOAD_DIR HOME='"
                             + home.Path() + "' XDG_CONFIG_HOME='" + home.Join(".config") + "' QUILLMERE_TEST_ROUTES='"
                             + SharedHeroSite().RoutesVariable() + "' QUILLMERE_TEST_CA='"
                             + SharedTestPki().caCertificate + "' " + copy + " download HeroStory");
        ASSERT_EQ(program.Wait(), 0) << program.Errors();

        const std::string perUser = home.Join("Downloads/Quillmere/王者荣耀");
        EXPECT_EQ(fs::exists(perUser), c.installed);
        if (c.installed) {
            EXPECT_FALSE(fs::exists(beside));
            EXPECT_FALSE(TreeManifest(perUser).empty());
        } else {
            EXPECT_FALSE(TreeManifest(beside).empty());
        }
    }
}

// Ctrl-C in the middle of a run ends the program within a second, by that signal, with
// only whole files in the tree and no temporary file or lock left.
TEST(HeadlessProgram, InterruptedRunEndsPromptlyWithWholeFiles)
{
    // The second hero's head takes long, so the stop lands on a transfer in flight; once
    // the test is over it answers at once, so that the server can close.
    std::atomic<bool> inFlight{false};
    std::atomic<bool> over{false};
    LocalServer slow;
    ServeHeroSite(slow);
    slow.SetFilter([&inFlight, &over](const httplib::Request& request, httplib::Response& response,
                                      const LocalServer::Handler& route) {
        if (request.path.ends_with("/902/902.jpg")) {
            inFlight = true;
            for (int tenth = 0; tenth < 30 && !over; ++tenth) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        route(request, response);
        return true;
    });
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release{over};

    TempDir dir;
    ChildProcess program(ProgramCommand(slow.RoutesVariable(), "download --dir " + dir.Path() + " HeroHead SkinBig"));
    const auto underWay = [&] {
        std::error_code error;
        for (fs::recursive_directory_iterator it(dir.Path(), error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".jpg") {
                return inFlight.load();
            }
        }
        return false;
    };
    for (int tries = 0; tries < 500 && !underWay(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(underWay());

    const auto signalled = std::chrono::steady_clock::now();
    program.Kill(SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    const int status = program.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << program.Errors();

    std::size_t pictures = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Join("王者荣耀"))) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".")) << entry.path();
        if (name.ends_with(".jpg")) {
            ++pictures;
            const std::string bytes = ReadFile(entry.path().string());
            EXPECT_TRUE(bytes.starts_with(std::string("IMG\0/", 5)) && bytes.ends_with(".jpg\n")) << entry.path();
        }
    }
    EXPECT_GT(pictures, 0U);
}

}  // namespace
}  // namespace qm::test
