/*
 * Runs the tool through a shell, gathers its standard output until the pipe closes, then checks
 * the exit status, selected captions by position and two of the files written below a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/download/download_fixture.h"

namespace qm::test {
namespace {

// quillmere-run in a child process, routed to the fixture site like the program.
TEST(QuillmereRun, PrintsEveryCaptionAndWritesTheTree)
{
    LocalServer& site = SharedHeroSite();
    TempDir dir;
    const std::string command = "QUILLMERE_TEST_ROUTES='" + site.RoutesVariable() + "' QUILLMERE_TEST_CA='"
                                + SharedTestPki().caCertificate + "' " + QM_RUN_TOOL + " --dir " + dir.Path()
                                + " SkinHead MingHead 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) {
        out.append(buffer, n);
    }
    // The loop above has read to the end, so the child cannot be stuck on a full pipe here. Zero
    // means a normal exit with code 0.
    ASSERT_EQ(pclose(child), 0);

    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(out.substr(start, end - start));
    }
    // The sum is 14; stopping on a mismatch keeps the fixed indexes below, up to 13, within the
    // vector.
    ASSERT_EQ(lines.size(), 1U + 7 + 3 + 1 + 2);
    EXPECT_EQ(lines[0], "[英雄资料下载中]请耐心等待……");
    EXPECT_EQ(lines[1], "【英雄资料下载中】[正在下载(岩石)皮肤头像]请耐心等待……");
    // Only the start is compared, since the elapsed time that follows varies.
    EXPECT_EQ(lines[11].rfind("[英雄资料]下载完成  【本次耗时：", 0), 0U);
    EXPECT_EQ(lines[13].rfind("[铭文资料]下载完成  【耗时：", 0), 0U);
    EXPECT_TRUE(std::filesystem::exists(dir.Join("王者荣耀/SkinHead/淺嘰_3.jpg")));
    EXPECT_TRUE(std::filesystem::exists(dir.Join("王者荣耀/MingHead/红月.png")));
}

}  // namespace
}  // namespace qm::test
