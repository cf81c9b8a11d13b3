/*
 * Runs hero downloads against two local sites that misbehave and checks the files, failures and
 * notices that result. One site sends hostile names, a huge page, malformed JSON and error
 * statuses; the other stalls in the middle of a picture. Each fixture class overrides Server(), so
 * the base SetUp routes requests to that site and loads the catalogues from it before the test
 * body ticks its boxes and starts the run. One bad answer must cost only its own file, and nothing
 * may land outside the output folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "http/routing.h"
#include "tests/download/download_fixture.h"
#include "tests/support/test_runs.h"
#include "text/codepage.h"

namespace qm::download {
namespace {

using download::Kind;

std::string Repeat(const std::string& piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// 300 characters of 3 UTF-8 bytes each make 900 bytes, or 904 with an extension such as .jpg. A
// file name may have 255 bytes, so at most 83 of these characters fit beside that extension.
const std::string LongName = Repeat("长", 300);

// A site that answers with everything a download should survive: names that are paths,
// control characters and 300 characters long, a 20 MB page, answers that are not JSON
// or JSON of the wrong shape, and 500s.
test::LocalServer& HostileSite()
{
    // Built on the first call and kept until the process ends, so the 20 MB page is made once.
    static test::LocalServer* server = [] {
        auto* s = new test::LocalServer();
        s->Serve(
            "/web201605/js/herolist.json",
            "[{\"ename\":801,\"cname\":\"a/b\"},{\"ename\":802,\"cname\":\"..\"},{\"ename\":803,\"cname\":\"c\\\\d\"},"
            "{\"ename\":804,\"cname\":\"e\\u0001f\"},{\"ename\":805,\"cname\":\""
                + LongName + "\"}]",
            "application/json");
        // All five heads are served, so every one of the awkward names has to become a file name.
        for (const char* ename : {"801", "802", "803", "804", "805"}) {
            const std::string path = std::string("/images/yxzj/img201606/heroimg/") + ename + "/" + ename + ".jpg";
            s->Serve(path, test::PictureBytes(path), "image/jpeg");
        }
        const std::string storyHead =
            "<div class=\"pop-hd\">\n        英雄故事\n        <a href=\"javascript:showDialog.hide();\" "
            "class=\"close\"></a>\n    </div>\n    <div class=\"pop-bd\">\n        ";
        // Only hero 801 gets a good story page. Its text is 20 * 1024 * 1024 = 20971520 x
        // characters followed by 甲, so the end of the story is found only if the whole page is
        // read.
        s->Serve("/web201605/herodetail/801.shtml",
                 text::Gbk("<title>王者荣耀a/b-王者荣耀官网网站-腾讯游戏</title>" + storyHead + "<p>")
                     + std::string(20 * 1024 * 1024, 'x') + text::Gbk("甲</p>\n</div>\n</div>\n"),
                 "text/html");
        s->Serve("/web201605/herodetail/802.shtml", "<html>Internal Server Error</html>", "text/html", 500);

        const std::string voices = "/zlkdatasys/yuzhouzhan/herovoice/";
        s->Serve(voices + "801.json", "oops{", "application/json");
        s->Serve(voices + "802.json", "{\"dqpfyy_5403\":\"" + std::string(1000000, 'a') + "\"}", "application/json");
        s->Serve(voices + "803.json",
                 "{\"dqpfyy_5403\":[{\"pfmczt_7754\":{\"x\":1},\"yylbzt_9132\":{\"a\":1}},"
                 "{\"pfmczt_7754\":\"\\u76ae\",\"yylbzt_9132\":[{\"yywjzt_5304\":12,\"yywbzt_1517\":\"n\"},"
                 "{\"yywjzt_5304\":\"\\/\\/game.gtimg.cn\\/v\\/ok.mp3\",\"yywbzt_1517\":\"\\u597d\"}]}]}",
                 "application/json");
        s->Serve("/v/ok.mp3", test::PictureBytes("/v/ok.mp3"), "audio/mpeg");
        // The JSON is wrapped in a createList(...) call. The entry for 801 has no picture address;
        // the one for 805 does, which gives the second long file name.
        s->Serve("/zlkdatasys/data_zlk_lb.json",
                 "createList({\"yylb_34\":[{\"yxid_a7\":801},"
                 "{\"yxid_a7\":805,\"pfspfm_94\":\"\\/\\/game.gtimg.cn\\/card\\/805.png\"}]})",
                 "application/javascript");
        s->Serve("/card/805.png", test::PictureBytes("/card/805.png"), "image/png");
        return s;
    }();
    return *server;
}

class BadInputTest : public test::DownloadTest {
protected:
    test::LocalServer& Server() override { return HostileSite(); }
};

TEST_F(BadInputTest, HostileNamesAndAnswersGiveDefinedFilesInsideTheOutputFolder)
{
    for (download::Kind box :
         {download::Kind::HeroHead, download::Kind::HeroStory, download::Kind::HeroAudio, download::Kind::HeroCard}) {
        window.SetChecked(box);
    }
    test::DownloadHeroData(window, catalogues, transfers);

    // Nothing outside the output folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->Path())) {
        // rfind with position 0 matches only at the start, so this is a prefix test; the output
        // folder itself passes too.
        EXPECT_EQ(entry.path().string().rfind(Root(), 0), 0U) << entry.path();
    }
    std::set<std::string> files = Files();
    // The 300-character name is cut on a character boundary, its extension kept.
    std::set<std::string> longOnes;
    // Moves the long names into a set of their own, so the exact comparison below does not depend
    // on where they were cut. erase returns the next iterator, so only the other branch advances.
    for (auto it = files.begin(); it != files.end();) {
        if (it->find("长长长") != std::string::npos) {
            longOnes.insert(*it);
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(files, (std::set<std::string>{
                         "HeroHead/a／b.jpg",
                         "HeroHead/．．.jpg",
                         "HeroHead/c＼d.jpg",
                         "HeroHead/e＿f.jpg",
                         "HeroStory/英雄故事_a／b.txt",
                         "HeroAudio/c＼d/皮/好.mp3",
                     }));
    ASSERT_EQ(longOnes.size(), 2U);  // head, card
    for (const auto& file : longOnes) {
        const std::string name = std::filesystem::path(file).filename().string();
        EXPECT_LE(name.size(), 255U) << file;
        // Half a character would not survive the way to GBK and back unchanged.
        EXPECT_EQ(text::GbkToUtf8(text::Gbk(name)), name) << "cut inside a character: " << file;
        EXPECT_TRUE(name.ends_with(".jpg") || name.ends_with(".txt") || name.ends_with(".png")) << file;
    }
    // None of the x characters reach the file, only the 甲 behind them.
    EXPECT_EQ(text::GbkToUtf8(FileAt("HeroStory/英雄故事_a／b.txt")), "甲");  // from the 20 MB page
    // A story whose page did not come (a 500, a 404) is no file but a failure naming the page.
    const auto failures = transfers.Failures();
    // Hero 802 is named "..", which is written with full-width dots in file names, so the failure
    // is looked up under that form.
    const auto storyOf802 = std::find_if(failures.begin(), failures.end(), [](const transfer::TransferFailure& f) {
        return f.path.filename() == "英雄故事_．．.txt";
    });
    // Must hold before the iterator is dereferenced below.
    ASSERT_NE(storyOf802, failures.end());
    EXPECT_EQ(storyOf802->url, "https://pvp.qq.com/web201605/herodetail/802.shtml");
    EXPECT_EQ(storyOf802->reason, "https://pvp.qq.com/web201605/herodetail/802.shtml: 服务器答复 500");
    // Voice files that are no JSON, or JSON of the wrong shape, give the hero's folder only.
    for (const char* folder : {"a／b", "．．"}) {
        const std::string path = Root() + "/HeroAudio/" + folder;
        EXPECT_TRUE(std::filesystem::is_directory(path) && std::filesystem::is_empty(path)) << folder;
    }
    // A card entry without a picture address fetches nothing and writes nothing.
    EXPECT_EQ(window.Notices().size(), 2U);
}

// A picture that stops halfway and then says nothing for longer than the time-out.
test::LocalServer& StallingSite()
{
    static test::LocalServer* server = [] {
        auto* s = new test::LocalServer();
        s->Serve("/web201605/js/herolist.json",
                 "[{\"ename\":701,\"cname\":\"slow\"},{\"ename\":702,\"cname\":\"fast\"}]", "application/json");
        s->Get("/images/yxzj/img201606/heroimg/701/701.jpg", [](const httplib::Request&, httplib::Response& response) {
            // Announces 1000 bytes but sends 14. The second call comes with offset 14, sleeps 2500
            // ms and returns false, which ends the answer unfinished.
            response.set_content_provider(1000, "image/jpeg",
                                          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                                                  return false;
                                              }
                                              sink.write("half a picture", 14);
                                              return true;
                                          });
        });
        const std::string fast = "/images/yxzj/img201606/heroimg/702/702.jpg";
        s->Serve(fast, test::PictureBytes(fast), "image/jpeg");
        return s;
    }();
    return *server;
}

class StallTest : public test::DownloadTest {
protected:
    test::LocalServer& Server() override { return StallingSite(); }
};

TEST_F(StallTest, AStalledFileEndsAtTheTimeOutAndTheRunGoesOn)
{
    http::TestRouting routing = Server().Routing();
    // The cap has to be below the server's 2500 ms pause for the time-out to come first; the 3000
    // ms set by the base SetUp would outlast it.
    routing.timeoutCap = std::chrono::milliseconds(1000);
    http::SetTestRouting(routing);
    std::filesystem::create_directories(Root() + "/HeroHead");
    // An older file under the same name shows that a failed download leaves what is already there
    // untouched.
    test::WriteFile(Root() + "/HeroHead/slow.jpg", "earlier download");

    window.SetChecked(download::Kind::HeroHead);
    test::DownloadHeroData(window, catalogues, transfers);

    EXPECT_EQ(FileAt("HeroHead/slow.jpg"), "earlier download");
    EXPECT_EQ(FileAt("HeroHead/fast.jpg"), test::PictureBytes("/images/yxzj/img201606/heroimg/702/702.jpg"));
    const auto failures = transfers.Failures();
    // Exactly one failure means that fast.jpg still came after the stall; the check also guards
    // failures[0].
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_NE(failures[0].url.find("701.jpg"), std::string::npos);
    // The button must be usable again even though a file was lost.
    EXPECT_TRUE(window.IsEnabled(present::Control::按钮_Hero));
}

}  // namespace
}  // namespace qm::download
