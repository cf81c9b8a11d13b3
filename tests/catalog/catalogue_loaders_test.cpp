#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalogue_loaders.h"
#include "http/routing.h"
#include "tests/support/recording_window.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace qm::catalog {
namespace {

using platform::ReportList;
using text::Gbk;

constexpr const char* HeroPath = "/web201605/js/herolist.json";
constexpr const char* ItemPath = "/web201605/js/item.json";
constexpr const char* MingPath = "/web201605/js/ming.json";

std::string Fixture(const std::string& name)
{
    return test::ReadFile(std::string(QM_CATALOG_FIXTURE) + "/" + name);
}

// The cells of a list as UTF-8, row by row, hidden column 0 included.
std::vector<std::vector<std::string>> Cells(const test::WindowRecorder& window, ReportList list)
{
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < window.RowCount(list); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 7; ++column) {
            cells.push_back(text::GbkToUtf8(window.GetCell(list, row, column)));
        }
        rows.push_back(cells);
    }
    return rows;
}

class CatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new test::LocalServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { http::SetTestRouting(server->Routing()); }
    void TearDown() override { http::SetTestRouting({}); }

    static test::LocalServer* server;
    test::WindowRecorder window;
    Catalogues catalogues;
};
test::LocalServer* CatalogueTest::server = nullptr;

TEST_F(CatalogueTest, FixtureSiteFillsEveryCell)
{
    server->Serve(HeroPath, Fixture("herolist.json"), "application/json");
    server->Serve(ItemPath, Fixture("item.json"), "application/json");
    server->Serve(MingPath, Fixture("ming.json"), "application/json");

    LoadHeroCatalogue(window, catalogues);
    LoadItemCatalogue(window, catalogues);
    LoadMingCatalogue(window, catalogues);

    // Numbers in the data (ename, hero_type, price) show as their decimal text; codes the
    // tables lack show as themselves; a second role outside the table adds nothing.
    const std::vector<std::vector<std::string>> heroes{
        {"1", "1", "901", "逐风之刃", "青岚", "战士/刺客", "敬请期待"},
        {"2", "2", "902", "不动之山", "石鼓", "坦克/游走", "敬请期待"},
        {"3", "3", "903", "夜行者", "墨离", "坦克", "敬请期待"},
        {"4", "4", "904", "云上客", "白翎", "射手", "敬请期待"},
        {"5", "5", "905", "", "无名", "9", "敬请期待"},
    };
    const std::vector<std::vector<std::string>> items{
        {"1", "1", "7101", "铁木短剑", "攻击装", "150", "250"},
        {"2", "2", "7102", "微光法杖", "法术装", "240", "300"},
        {"3", "3", "7103", "林间护符", "6", "100", "100"},
        {"4", "4", "7104", "旅人之靴", "游走装", "90", "90"},
    };
    // Only lower-case <p> and </p> go; a capitalised colour matches nothing.
    const std::vector<std::vector<std::string>> mings{
        {"1", "1", "3501", "赤焰", "红色", "5", "物理攻击+2暴击率+0.5%"},
        {"2", "2", "3502", "碧波", "蓝色", "5", "<P>法术攻击+2</P>"},
        {"3", "3", "3503", "澄空", "Blue", "4", "移速+1%<br>"},
        {"4", "4", "3504", "金穗", "黄色", "5", "生命值+60"},
    };
    EXPECT_EQ(Cells(window, ReportList::超级列表框_Hero), heroes);
    EXPECT_EQ(Cells(window, ReportList::超级列表框_Item), items);
    EXPECT_EQ(Cells(window, ReportList::超级列表框_Ming), mings);

    EXPECT_EQ(catalogues.HeroCount, 5);
    EXPECT_EQ(catalogues.ItemCount, 4);
    EXPECT_EQ(catalogues.MingCount, 4);
    // The downloads walk the documents by index: SID - 1 is the element's index.
    EXPECT_EQ(catalogues.HeroJson.GetValue("data[1].cname"), Gbk("石鼓"));
    EXPECT_EQ(catalogues.HeroJson.GetValue("data[0].skin_name"), Gbk("逐风之刃|霜夜"));
    EXPECT_EQ(catalogues.ItemJson.GetValue("data[3].item_id"), "7104");
    EXPECT_EQ(catalogues.MingJson.GetValue("data[0].ming_des"), Gbk("<p>物理攻击+2</p><p>暴击率+0.5%</p>"));
}

struct BadList {
    const char* name;
    std::string body;
    int status;
    int rows;  // expected rows and count
};

class BadListTest : public CatalogueTest, public ::testing::WithParamInterface<BadList> {};

TEST_P(BadListTest, GivesItsDefinedResult)
{
    const BadList& c = GetParam();
    server->Serve(HeroPath, c.body, "application/json", c.status);
    LoadHeroCatalogue(window, catalogues);
    EXPECT_EQ(catalogues.HeroCount, c.rows);
    EXPECT_EQ(window.RowCount(ReportList::超级列表框_Hero), c.rows);
    if (c.rows > 0) {
        // Elements that are not objects still get their numbered row, with empty cells.
        EXPECT_EQ(window.GetCell(ReportList::超级列表框_Hero, 0, 1), "1");
        EXPECT_EQ(window.GetCell(ReportList::超级列表框_Hero, 0, 2), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hero, BadListTest,
    ::testing::Values(BadList{"NotJson", "<html>gateway error</html>", 200, 0},
                      BadList{"Object", R"({"ename": 901, "cname": "x"})", 200, 0},
                      BadList{"TrailingGarbage", R"([{"ename": 901}] tail)", 200, 0},
                      BadList{"ErrorStatus", R"([{"ename": 901}])", 404, 0},
                      BadList{"EmptyBody", "", 200, 0},
                      BadList{"ZeroByteInside", std::string("[{\"ename\": 901}\0]", 17), 200, 0},
                      BadList{"NotObjects", R"([1, null, "text", []])", 200, 4}),
    [](const ::testing::TestParamInfo<BadList>& row) { return std::string(row.param.name); });

TEST_F(CatalogueTest, UnreachableSiteLeavesEmptyLists)
{
    http::TestRouting routing = server->Routing();
    routing.connectTo = {"pvp.qq.com:80:127.0.0.1:1"};  // nothing listens on port 1
    http::SetTestRouting(routing);
    LoadHeroCatalogue(window, catalogues);
    LoadItemCatalogue(window, catalogues);
    LoadMingCatalogue(window, catalogues);
    EXPECT_EQ(catalogues.HeroCount + catalogues.ItemCount + catalogues.MingCount, 0);
    EXPECT_EQ(window.RowCount(ReportList::超级列表框_Hero) + window.RowCount(ReportList::超级列表框_Item)
                  + window.RowCount(ReportList::超级列表框_Ming),
              0);
}

TEST_F(CatalogueTest, TenThousandItemsFillInOrder)
{
    std::string body = "[";
    for (int i = 0; i < 10000; ++i) {
        body += (i ? "," : "") + std::string(R"({"item_id":)") + std::to_string(100000 + i)
                + R"(,"item_name":"名)" + std::to_string(i) + R"(","item_type":3,"price":1,"total_price":2})";
    }
    body += "]";
    server->Serve(ItemPath, body, "application/json");
    LoadItemCatalogue(window, catalogues);
    ASSERT_EQ(catalogues.ItemCount, 10000);
    ASSERT_EQ(window.RowCount(ReportList::超级列表框_Item), 10000);
    EXPECT_EQ(window.GetCell(ReportList::超级列表框_Item, 9999, 0), "10000");
    EXPECT_EQ(window.GetCell(ReportList::超级列表框_Item, 9999, 2), "109999");
    EXPECT_EQ(window.GetCell(ReportList::超级列表框_Item, 9999, 3), Gbk("名9999"));
    EXPECT_EQ(window.GetCell(ReportList::超级列表框_Item, 9999, 4), Gbk("防御装"));
}

TEST_F(CatalogueTest, OversizedListCountsAsFailedFetch)
{
    // A well-formed 50 MB array: refused as a whole rather than turned into rows.
    const std::string element = R"({"ming_id":"1","ming_name":"x","ming_des":"<p>y</p>"},)";
    std::string body = "[";
    body.reserve(50u * 1024 * 1024 + element.size());
    while (body.size() < 50u * 1024 * 1024) {
        body += element;
    }
    body.back() = ']';
    server->Serve(MingPath, body, "application/json");
    LoadMingCatalogue(window, catalogues);
    EXPECT_EQ(catalogues.MingCount, 0);
    EXPECT_EQ(window.RowCount(ReportList::超级列表框_Ming), 0);
}

}  // namespace
}  // namespace qm::catalog
