/*
 * Checks the tree of saved downloads: how files become groups of pictures, voice lines and texts,
 * how a filter narrows them, and how the tree follows a run. SavedTree::Walk builds the tree from
 * the disk, SetCatalogue then orders the heroes and supplies names to search by, and Apply adds
 * files from a run's outcomes. Dump turns a tree into lines with paths relative to its root, so
 * trees and expected lists compare as plain vectors. The small tree uses made-up files; the run
 * tests download from a test site and compare with a second walk.
 */
#include "saved/saved_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <vector>

#include "download/hero_ref.h"
#include "download/run.h"
#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/download/hero_site.h"
#include "tests/support/in_child.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"
#include "transfer/parallel_transfers.h"

namespace qm::saved {
namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, as ofstream does not create them. The content is a
// single x even for pictures, so the tests that use it show files being sorted by path and name,
// not by content.
void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Every group with its head, pictures, voice lines and texts, relative to the root, so
// two trees compare as text.
std::vector<std::string> Dump(const SavedTree& tree, const Filter& filter = {})
{
    std::vector<std::string> lines;
    const auto rel = [&tree](const fs::path& p) {
        // An empty path means the group has no such file and is shown as a dash.
        // lexically_relative compares the paths as text, so the file need not exist.
        return p.empty() ? std::string("-") : p.lexically_relative(tree.Root()).string();
    };
    for (const GroupView& view : tree.Select(filter)) {
        const Group& g = *view.group;
        lines.push_back("# " + g.name + " head " + rel(g.head) + " history " + rel(g.history) + " story "
                        + rel(g.story));
        // Pictures come from the view, which holds those the filter let through. The voices below
        // are read from the group itself, so a filter by kind does not remove them.
        for (const Picture* p : view.pictures) {
            lines.push_back(std::string(KindCaption(p->kind)) + " " + std::to_string(p->number) + " " + rel(p->path));
        }
        for (const VoiceSkin& skin : g.voices) {
            for (const VoiceLine& line : skin.lines) {
                lines.push_back("voice " + skin.skin + " " + line.line);
            }
        }
    }
    return lines;
}

// Keeps the order of Select, since the filter rows compare the order of the groups as well as
// their names.
std::vector<std::string> GroupNames(const SavedTree& tree, const Filter& filter)
{
    std::vector<std::string> names;
    for (const GroupView& view : tree.Select(filter)) {
        names.push_back(view.group->name);
    }
    return names;
}

catalog::Hero CatalogueHero(const char* ename, const char* cname, const char* idName)
{
    catalog::Hero hero;
    hero.ename = ename;
    // The literals here are UTF-8 while the catalogue entry takes the name in the ANSI code page.
    // Without the conversion the name would not match the one in the file names.
    hero.cname = text::Utf8ToAnsi(std::string_view(cname));
    hero.id_name = idName;
    return hero;
}

// Writes the files and walks them again for each test, so what one test adds with Apply does not
// reach another.
class SmallTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(dir.Path()) / "王者荣耀";
        for (const char* file :
             {"SkinBig/青岚_2.jpg", "SkinBig/青岚_1.jpg", "SkinBig/青岚_10.jpg", "SkinHead/青岚_1.jpg",
              "HeroHead/青岚.jpg", "HeroSkill/青岚_1.png", "HeroCard/青岚.png", "HeroHistory/历史上的TA_青岚.txt",
              "HeroStory/英雄故事_青岚.txt", "HeroAudio/青岚/逐风之刃/出鞘.mp3", "HeroAudio/青岚/霜夜/归来.mp3",
              "HeroAudio/青岚/霜夜/启程.mp3", "SkinMobile/石鼓_1.jpg", "SkinBig/路人_甲_1.jpg", "ItemHead/铁木短剑.jpg",
              "ItemHead/微光法杖.jpg", "MingHead/赤焰.png",
              // Nothing the tab shows: a run's temporary, the early answers, a stray file.
              "SkinBig/.qmtmp-12-3", ".quillmere-early/abc.jpg", "SkinBig/说明.txt", "HeroAudio/青岚/散落.mp3"}) {
            Touch(root / file);
        }
        tree = SavedTree::Walk(root);
        // 902 is listed before 901, so the expected order of groups follows the catalogue's list
        // and not the numbers.
        tree.SetCatalogue({CatalogueHero("902", "石鼓", "shigu"), CatalogueHero("901", "青岚", "qinglan")});
    }

    test::TempDir dir;
    fs::path root;
    SavedTree tree;
};

TEST_F(SmallTreeTest, GroupsByHeroThenIcons)
{
    // Pictures of a kind are sorted by number, so 10 comes after 2, where sorting by text would
    // put it before. A file without a number at the end of its name gets 0.
    const std::vector<std::string> expected{
        "# 石鼓 head - history - story -",
        "皮肤大图 1 SkinMobile/石鼓_1.jpg",
        "# 青岚 head HeroHead/青岚.jpg history HeroHistory/历史上的TA_青岚.txt story HeroStory/英雄故事_青岚.txt",
        "皮肤海报 1 SkinBig/青岚_1.jpg",
        "皮肤海报 2 SkinBig/青岚_2.jpg",
        "皮肤海报 10 SkinBig/青岚_10.jpg",
        "皮肤头像 1 SkinHead/青岚_1.jpg",
        "英雄头像 0 HeroHead/青岚.jpg",
        "技能图标 1 HeroSkill/青岚_1.png",
        "英雄卡片 0 HeroCard/青岚.png",
        "voice 逐风之刃 出鞘",
        "voice 霜夜 启程",
        "voice 霜夜 归来",
        // Not in the catalogue: after those that are; its name keeps its own underscore.
        "# 路人_甲 head - history - story -",
        "皮肤海报 1 SkinBig/路人_甲_1.jpg",
        "# 装备图标 head - history - story -",
        "装备图标 0 ItemHead/微光法杖.jpg",
        "装备图标 0 ItemHead/铁木短剑.jpg",
        "# 铭文图标 head - history - story -",
        "铭文图标 0 MingHead/赤焰.png",
    };
    EXPECT_EQ(Dump(tree), expected);
    // Heads and icons count as pictures, voice lines and texts do not: 1 for 石鼓, 7 for 青岚, 1 for
    // 路人_甲, 2 items and 1 inscription.
    EXPECT_EQ(tree.PictureCount(), 12u);
    EXPECT_EQ(tree.HeadOf(CatalogueHero("901", "青岚", "qinglan")), root / "HeroHead/青岚.jpg");
    // This hero has a picture but no head, and the answer is an empty path.
    EXPECT_EQ(tree.HeadOf(CatalogueHero("902", "石鼓", "shigu")), fs::path());
}

struct FilterCase {
    const char* name;
    // Without a value, pictures of every kind pass.
    std::optional<PictureKind> kind;
    const char* search;
    std::vector<std::string> groups;
};

// Takes WithParamInterface instead of TestWithParam, because SmallTreeTest already derives from
// testing::Test and a second copy of that base would be ambiguous.
class FilterTest : public SmallTreeTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, ShowsTheMatchingGroups)
{
    const FilterCase& c = GetParam();
    EXPECT_EQ(GroupNames(tree, {c.kind, c.search}), c.groups);
}

// A search finds a part of the hero's name, of its pinyin in either case, its ename, or the name
// of an item picture. Kind and search must both hold: 青岚 matches qinglan but has no SkinMobile
// picture, so that row is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(FilterCase{"All", std::nullopt, "", {"石鼓", "青岚", "路人_甲", "装备图标", "铭文图标"}},
                      FilterCase{"Posters", PictureKind::SkinBig, "", {"青岚", "路人_甲"}},
                      FilterCase{"Cards", PictureKind::HeroCard, "", {"青岚"}},
                      FilterCase{"Items", PictureKind::ItemHead, "", {"装备图标"}},
                      FilterCase{"Inscriptions", PictureKind::MingHead, "", {"铭文图标"}},
                      FilterCase{"Name", std::nullopt, "青", {"青岚"}},
                      FilterCase{"Pinyin", std::nullopt, "QingLan", {"青岚"}},
                      FilterCase{"PinyinPart", std::nullopt, "shi", {"石鼓"}},
                      FilterCase{"Ename", std::nullopt, "902", {"石鼓"}},
                      FilterCase{"ItemName", std::nullopt, "铁木", {"装备图标"}},
                      FilterCase{"KindAndSearch", PictureKind::SkinMobile, "qinglan", {}},
                      FilterCase{"Nothing", std::nullopt, "zzz", {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SmallTreeTest, KindFilterKeepsOnlyThatKindsPictures)
{
    // 石鼓 has no picture of this kind and drops out altogether. 青岚 keeps its head, texts and voices
    // and loses only the pictures of other kinds.
    const std::vector<std::string> expected{
        "# 青岚 head HeroHead/青岚.jpg history HeroHistory/历史上的TA_青岚.txt story HeroStory/英雄故事_青岚.txt",
        "皮肤头像 1 SkinHead/青岚_1.jpg",
        "voice 逐风之刃 出鞘",
        "voice 霜夜 启程",
        "voice 霜夜 归来",
    };
    EXPECT_EQ(Dump(tree, {PictureKind::SkinHead, ""}), expected);
}

TEST_F(SmallTreeTest, RunEventsAddWhatWasWrittenOnly)
{
    using transfer::FileStatus;
    struct Event {
        FileStatus status;
        const char* file;
        // What Apply must return: true only if the tree gained something.
        bool changes;
    };
    // All events go to the same tree in this order, so the second is a repeat only because of the
    // first. Kept adds a file too if the tree did not know it, as with HeroHead/石鼓.jpg. These new
    // files are not on the disk, so Apply goes by the outcome alone. The last path has a SkinBig
    // folder but leads out of the root, and is ignored.
    const Event events[] = {
        {FileStatus::Written, "SkinBig/石鼓_1.jpg", true},
        {FileStatus::Written, "SkinBig/石鼓_1.jpg", false},  // told twice, listed once
        {FileStatus::Kept, "SkinBig/青岚_1.jpg", false},
        {FileStatus::Kept, "HeroHead/石鼓.jpg", true},
        {FileStatus::Failed, "SkinBig/石鼓_2.jpg", false},
        {FileStatus::Stopped, "SkinBig/石鼓_3.jpg", false},
        {FileStatus::Missing, "SkinBig/石鼓_4.jpg", false},
        {FileStatus::Written, "HeroAudio/石鼓/不动之山/一.mp3", true},
        {FileStatus::Written, "../elsewhere/SkinBig/石鼓_5.jpg", false},
    };
    for (const Event& e : events) {
        transfer::FileOutcome outcome;
        outcome.status = e.status;
        outcome.path = root / e.file;
        EXPECT_EQ(tree.Apply(outcome), e.changes) << e.file;
    }
    // The SkinMobile picture comes from the first walk, the rest from the events. Numbers 2 to 5
    // must not appear.
    const std::vector<std::string> expected{
        "# 石鼓 head HeroHead/石鼓.jpg history - story -",
        "皮肤海报 1 SkinBig/石鼓_1.jpg",
        "皮肤大图 1 SkinMobile/石鼓_1.jpg",
        "英雄头像 0 HeroHead/石鼓.jpg",
        "voice 不动之山 一",
    };
    EXPECT_EQ(Dump(tree, {std::nullopt, "shigu"}), expected);
}

// A real run against the hand-written site: the tree kept from its events alone matches
// a fresh walk of the disk, whether the run ends or is stopped half-way.
class RunTest : public ::testing::TestWithParam<int> {};

TEST(UnreadableTest, FoldersThatCannotBeReadAreNamedAndTheRestIsShown)
{
    // Root reads every folder, so the walk runs as nobody in a child of its own, over a tree
    // where 25 hero folders are root's alone; it answers through a pipe.
    test::TempDir dir;
    const fs::path root = fs::path(dir.Path()) / "王者荣耀";
    Touch(root / "HeroHead" / "青岚.jpg");
    // 25 folders are more than the 20 that are kept by name, so the list and the full count can be
    // told apart.
    for (int i = 0; i < 25; ++i) {
        Touch(root / "SkinBig" / ("英雄" + std::to_string(i)) / "a.jpg");
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    // The iterator does not return the folder it starts from, so that one is opened separately.
    // Without it, nobody could not reach anything below.
    fs::permissions(dir.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Must come after the loop above, which would open these folders again. Without perm_options
    // the call replaces the whole mode, so the access just given to others is taken away.
    for (int i = 0; i < 25; ++i) {
        fs::permissions(root / "SkinBig" / ("英雄" + std::to_string(i)), fs::perms::owner_all);
    }

    // The child gives up its rights before the walk, while this process keeps its own.
    const test::ChildSaid child = test::InChild([&] {
        test::BecomeNobody();
        const SavedTree tree = SavedTree::Walk(root);
        // The first line holds the number of pictures, of unreadable folders, and of those kept by
        // name, followed by one line for each name.
        std::string said = std::to_string(tree.PictureCount()) + " " + std::to_string(tree.UnreadableCount()) + " "
                           + std::to_string(tree.Unreadable().size()) + "\n";
        for (const UnreadableFolder& folder : tree.Unreadable()) {
            said += folder.path.lexically_relative(root).string() + ": " + folder.reason + "\n";
        }
        return said;
    });
    const std::string& said = child.text;
    ASSERT_TRUE(child.whole) << said;
    // The head is shown; the first 20 of the 25 folders are kept by name, all are counted.
    EXPECT_EQ(said.substr(0, said.find('\n')), "1 25 20");
    // The line breaks at both ends make this match one whole line, so 英雄0 cannot be found as part
    // of another entry.
    EXPECT_NE(said.find("\nSkinBig/英雄0: 没有权限\n"), std::string::npos) << said;
}

TEST_P(RunTest, TreeFromEventsMatchesTheDisk)
{
    const int stopAfter = GetParam();
    test::TempDir dir;
    platform::SetRunDirectory(dir.Path());
    http::SetTestRouting(test::SharedHeroSite().Routing());
    const catalog::Catalogues catalogues = test::LoadCatalogues();

    // Start-up makes the root; the runs make everything below it.
    fs::create_directories(download::OutputRoot());
    SavedTree tree = SavedTree::Walk(download::OutputRoot());
    tree.SetCatalogue(catalogues.heroes);
    // The tree starts empty, so every picture it holds later came through Apply.
    EXPECT_EQ(tree.PictureCount(), 0u);

    std::stop_source stop;
    struct Observer : download::RunObserver {
        void OnFile(const transfer::FileOutcome& file) override
        {
            tree->Apply(file);
            // The count is raised before it is compared, so it is 1 at the first file and a
            // stopAfter of 0 never matches. With 12, the stop is requested once, at the twelfth
            // file.
            if (++files == stopAfter) {
                stop->request_stop();
            }
        }
        // These pointers have no initial value and must be set before a run can call OnFile.
        SavedTree* tree;
        std::stop_source* stop;
        int stopAfter;
        int files = 0;
    } observer;
    observer.tree = &tree;
    observer.stop = &stop;
    observer.stopAfter = stopAfter;
    {
        // Lives only in this block, so it is gone before the disk is walked again. It shares the
        // stop token with the runs.
        transfer::ParallelTransfers transfers(stop.get_token());
        download::KindSet all;
        for (const download::Kind kind : download::HeroKinds) {
            all.Add(kind);
        }
        download::DownloadRun(download::RunRequest::HeroData(all), catalogues, transfers, observer, stop.get_token());
        // Icons are a run of their own. If the first run was stopped, this one starts with a token
        // that already asks it to stop.
        download::DownloadRun(download::RunRequest::Icons(download::Kind::ItemHead), catalogues, transfers, observer,
                              stop.get_token());
    }
    // Clears the test routing, so that later tests do not inherit it.
    http::SetTestRouting({});

    SavedTree walked = SavedTree::Walk(download::OutputRoot());
    // Needs the same catalogue as the first tree, or the groups could come in a different order
    // and the dumps would differ.
    walked.SetCatalogue(catalogues.heroes);
    // Two empty trees would also be equal, so this makes sure that something was downloaded.
    EXPECT_GT(tree.PictureCount(), 0u) << catalogues.heroes.size() << " heroes, " << observer.files << " files";
    EXPECT_EQ(Dump(tree), Dump(walked));
    if (stopAfter > 0) {
        // Transfers under way when the stop is requested may still deliver files, so the limit
        // lies above 12.
        EXPECT_LT(tree.PictureCount(), 40u);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RunTest, ::testing::Values(0, 12));

}  // namespace
}  // namespace qm::saved
