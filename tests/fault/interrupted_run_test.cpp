#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/download/hero_site.h"
#include "tests/fault/child_process.h"
#include "tests/support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// The fixture site with slow hero heads, so that a kill lands in the middle of a run.
LocalServer& SlowSite()
{
    static LocalServer* server = [] {
        auto* s = new LocalServer();
        ServeHeroSite(*s);
        s->Get("/images/yxzj/img201606/heroimg/(\\d+)/\\d+\\.jpg",
               [](const httplib::Request& request, httplib::Response& response) {
                   std::this_thread::sleep_for(std::chrono::milliseconds(250));
                   if (request.path.ends_with("/903.jpg")) {
                       response.status = 404;
                       return;
                   }
                   response.set_content(PictureBytes(request.path), "image/jpeg");
               });
        return s;
    }();
    return *server;
}

const std::string Kinds = " HeroHead HeroStory SkinHead ItemHead MingHead";

std::string RunCommand(const std::string& folder)
{
    return RunToolCommand(SlowSite().RoutesVariable(), SharedTestPki().caCertificate, "--dir " + folder + Kinds);
}

// A process that is surely gone: its number names the files a killed run left.
pid_t DeadProcess()
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

// Killed at different moments, a run leaves only whole files under final names, and the
// next run completes the tree, clearing the temporary files and early answers the killed
// one left.
TEST(InterruptedRun, KilledRunLeavesWholeFilesAndTheNextRunCompletesTheTree)
{
    TempDir clean;
    ChildProcess reference(RunCommand(clean.Path()));
    ASSERT_EQ(reference.Wait(), 0) << reference.Errors();
    const std::vector<std::string> complete = TreeManifest(clean.Join("王者荣耀"));

    for (const int captions : {1, 2, 4}) {
        SCOPED_TRACE("killed after caption " + std::to_string(captions));
        TempDir dir;
        const std::string root = dir.Join("王者荣耀");
        {
            ChildProcess child(RunCommand(dir.Path()));
            child.ReadLines(captions);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            child.Kill(SIGKILL);
        }
        // Temporary files, and the folder where answers asked for early wait, are what a
        // killed run may leave; the next run clears them.
        for (const std::string& line : TreeManifest(root)) {
            if (line.find("/.qmtmp-") == std::string::npos && line.rfind(".qmtmp-", 0) != 0
                && line.rfind(".quillmere-early/", 0) != 0) {
                EXPECT_NE(std::find(complete.begin(), complete.end(), line), complete.end())
                    << "not as a whole run writes it: " << line;
            }
        }
        fs::create_directories(root + "/HeroHead");
        WriteFile(root + "/HeroHead/.qmtmp-" + std::to_string(DeadProcess()) + "-3", "half a pict");

        ChildProcess again(RunCommand(dir.Path()));
        ASSERT_EQ(again.Wait(), 0) << again.Errors();
        EXPECT_EQ(TreeManifest(root), complete);
    }
}

}  // namespace
}  // namespace qm::test
