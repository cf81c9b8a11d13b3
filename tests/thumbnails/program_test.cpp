#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/fault/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/thumbnails/pictures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

struct ProgramCase {
    const char* name;
    bool brokenPicture;
    std::string options;
    int status;
    std::string stdoutHas;
    std::string stderrHas;  // "$TREE" stands for the picture tree
};

TEST(ThumbnailsProgram, ExitStatusesWithoutADisplay)
{
    const ProgramCase cases[] = {
        {"every picture has a thumbnail", false, "", 0, "3 张图片，新建 3，已有 0，损坏 0", ""},
        {"a broken picture", true, "", 1, "4 张图片，新建 3，已有 0，损坏 1",
         "$TREE/SkinBig/小乔/小乔_缤纷 独角兽.jpg: 数据不完整（Premature end of JPEG file）\n"},
        {"an unknown option", false, " --fast", 2, "", "未知的选项：--fast"},
    };
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string tree = dir.Join("王者荣耀");
        fs::create_directories(tree + "/SkinBig/小乔");
        fs::create_directories(tree + "/HeroHead");
        fs::create_directories(tree + "/.quillmere-early");
        WriteFile(tree + "/SkinBig/小乔/小乔_缤纷独角兽.jpg", JpegBytes(960, 441, 1));
        WriteFile(tree + "/HeroHead/小乔.jpg", JpegBytes(150, 150, 2));
        WriteFile(tree + "/HeroHead/图标.png", PngBytes(TestPicture(64, 64, 3)));
        WriteFile(tree + "/.quillmere-early/partial.jpg", "not yet");
        WriteFile(tree + "/HeroHead/notes.txt", "not a picture");
        if (c.brokenPicture) {
            const std::string whole = JpegBytes(960, 441, 4);
            WriteFile(tree + "/SkinBig/小乔/小乔_缤纷 独角兽.jpg", whole.substr(0, whole.size() / 2));
        }
        ChildProcess child("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CACHE_HOME='" + dir.Join("cache")
                           + "' " + QM_QUILLMERE_BINARY + " thumbnails --dir '" + dir.Path() + "'" + c.options);
        const int status = child.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << child.Errors();
        EXPECT_NE(child.Output().find(c.stdoutHas), std::string::npos) << child.Output();
        std::string expected = c.stderrHas;
        if (const std::size_t at = expected.find("$TREE"); at != std::string::npos) {
            expected.replace(at, 5, tree);
        }
        EXPECT_NE(child.Errors().find(expected), std::string::npos) << child.Errors();
        if (c.status == 0) {
            std::size_t thumbnails = 0;
            for (const auto& entry : fs::directory_iterator(dir.Join("cache/thumbnails/large"))) {
                thumbnails += entry.path().extension() == ".png" ? 1 : 0;
            }
            EXPECT_EQ(thumbnails, 3u);
        }
    }
}

}  // namespace
}  // namespace qm::test
