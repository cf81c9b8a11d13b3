/*
 * Serves hero, item and inscription lists from a local HTTP server, loads them through the
 * catalogue loaders and checks both the elements and the table rows built from them. Test routing
 * sends the loaders' requests to that server before a test and is cleared afterwards, so a test
 * puts its answers in place with Serve before it calls a loader. Markup stays in the loaded
 * elements; the row functions number the rows, translate codes and strip tags, so the two stages
 * are checked apart. Broken, oversized or unreachable lists must come back empty with a reason.
 */
#include "catalog/catalogue_loaders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/present/catalogue_rows.h"
#include "http/routing.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace qm::catalog {
namespace {

using present::Row;
using text::Gbk;

constexpr const char* HeroPath = "/web201605/js/herolist.json";
constexpr const char* ItemPath = "/web201605/js/item.json";
constexpr const char* MingPath = "/web201605/js/ming.json";

std::string Fixture(const std::string& name)
{
    return test::ReadFile(std::string(QM_CATALOG_FIXTURE) + "/" + name);
}

// The cells of a list as UTF-8, row by row, hidden column 0 included.
std::vector<std::vector<std::string>> Cells(const std::vector<Row>& rows)
{
    std::vector<std::vector<std::string>> cells;
    for (const Row& row : rows) {
        std::vector<std::string> line;
        for (const text::Text& cell : row) {
            // Cells hold GBK; converting them lets the expected tables be written as UTF-8
            // literals.
            line.push_back(text::GbkToUtf8(cell));
        }
        cells.push_back(line);
    }
    return cells;
}

// The server is static so that one instance serves a whole suite, while routing is set and cleared
// around each test. BadListTest inherits these suite hooks but runs as a suite of its own, so it
// gets a new server. Tests of one suite share paths such as HeroPath, so each has to serve its own
// answer first.
class CatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new test::LocalServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { http::SetTestRouting(server->Routing()); }
    // An empty routing undoes SetUp, so later tests do not send their requests to this server.
    void TearDown() override { http::SetTestRouting({}); }

    static test::LocalServer* server;
};
test::LocalServer* CatalogueTest::server = nullptr;

TEST_F(CatalogueTest, FixtureSiteFillsEveryCell)
{
    server->Serve(HeroPath, Fixture("herolist.json"), "application/json");
    server->Serve(ItemPath, Fixture("item.json"), "application/json");
    server->Serve(MingPath, Fixture("ming.json"), "application/json");

    const Loaded<Hero> heroList = LoadHeroes();
    const Loaded<Item> itemList = LoadItems();
    const Loaded<Inscription> mingList = LoadInscriptions();
    EXPECT_TRUE(heroList.Ok() && itemList.Ok() && mingList.Ok());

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
    EXPECT_EQ(Cells(present::HeroRows(heroList.elements)), heroes);
    EXPECT_EQ(Cells(present::ItemRows(itemList.elements)), items);
    EXPECT_EQ(Cells(present::InscriptionRows(mingList.elements)), mings);

    // The downloads walk the lists by index: SID - 1 is the element's index.
    EXPECT_EQ(heroList.elements[1].cname, Gbk("石鼓"));
    // The pinyin name the saved tab searches by; a hero without one has it empty.
    EXPECT_EQ(heroList.elements[1].id_name, "shigu");
    EXPECT_EQ(heroList.elements[2].id_name, "");
    EXPECT_EQ(itemList.elements[3].item_id, "7104");
    // The tags are still in the element; they go only when InscriptionRows builds the cell, which
    // then reads 物理攻击+2暴击率+0.5%.
    EXPECT_EQ(mingList.elements[0].ming_des, Gbk("<p>物理攻击+2</p><p>暴击率+0.5%</p>"));
}

struct BadList {
    // Becomes the last part of the test's name, so googletest needs it unique and made of letters,
    // digits or underscores.
    const char* name;
    std::string body;
    // The 404 case carries a well-formed list, which shows that the status alone makes the load
    // fail.
    int status;
    int rows;             // expected elements
    const char* failure;  // what the strip and the terminal say
};

class BadListTest : public CatalogueTest, public ::testing::WithParamInterface<BadList> {};

TEST_P(BadListTest, GivesItsDefinedResult)
{
    const BadList& c = GetParam();
    server->Serve(HeroPath, c.body, "application/json", c.status);
    const Loaded<Hero> loaded = LoadHeroes();
    EXPECT_EQ(loaded.elements.size(), static_cast<std::size_t>(c.rows));
    // A list that gives nothing says why; one that was read says nothing.
    EXPECT_EQ(loaded.Ok(), c.rows > 0) << loaded.failure;
    EXPECT_EQ(loaded.failure, c.failure);
    // rows[0] exists only when elements were loaded, so the failing cases skip this part.
    if (c.rows > 0) {
        // Elements that are not objects still get their numbered row, with empty cells.
        const std::vector<Row> rows = present::HeroRows(loaded.elements);
        EXPECT_EQ(rows[0][1], "1");
        EXPECT_EQ(rows[0][2], "");
    }
}

// Positions in the messages count bytes from 1. In TrailingGarbage the list ends at byte 16, the
// space is 17, t is 18, and the reported byte is the a at 19. In ZeroByteInside the zero is byte
// 16; the explicit length 17 is needed because a string built from the bare literal would end at
// that zero. NotObjects is valid JSON with 4 elements of other types, so it loads as 4 elements
// without a failure.
INSTANTIATE_TEST_SUITE_P(
    Hero, BadListTest,
    ::testing::Values(BadList{"NotJson", "<html>gateway error</html>", 200, 0, "第 1 字节起不是 JSON 文本"},
                      BadList{"Object", R"({"ename": 901, "cname": "x"})", 200, 0, "不是 JSON 列表"},
                      BadList{"TrailingGarbage", R"([{"ename": 901}] tail)", 200, 0, "第 19 字节起不是 JSON 文本"},
                      BadList{"ErrorStatus", R"([{"ename": 901}])", 404, 0, "服务器答复 404"},
                      BadList{"EmptyBody", "", 200, 0, "答复是空的"},
                      BadList{"ZeroByteInside", std::string("[{\"ename\": 901}\0]", 17), 200, 0,
                              "第 16 字节起不是 JSON 文本"},
                      BadList{"NotObjects", R"([1, null, "text", []])", 200, 4, ""}),
    [](const ::testing::TestParamInfo<BadList>& row) { return std::string(row.param.name); });

TEST_F(CatalogueTest, ListsWithServerQuirksLoadWhole)
{
    struct Case {
        const char* name;
        std::string body;
    };
    const std::string heroes = R"([{"ename":901,"cname":"青岚"},{"ename":902,"cname":"石鼓"}])";
    // Both bodies hold the same two heroes. The second carries 1e999 and -1e999, past the double
    // limit of about 1.8e308. Neither quirk may cost the list an element.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + heroes},
        {"number past double in an unused member", R"([{"ename":901,"cname":"青岚","skin":1e999},)"
                                                   R"({"ename":902,"pay_type":-1e999,"cname":"石鼓"}])"},
    };
    for (const Case& c : cases) {
        server->Serve(HeroPath, c.body, "application/json");
        const Loaded<Hero> loaded = LoadHeroes();
        EXPECT_TRUE(loaded.Ok()) << c.name << ": " << loaded.failure;
        // Stops here on a wrong count, because the next checks index elements 0 and 1.
        ASSERT_EQ(loaded.elements.size(), 2U) << c.name;
        EXPECT_EQ(loaded.elements[0].ename, "901") << c.name;
        EXPECT_EQ(loaded.elements[1].cname, Gbk("石鼓")) << c.name;
    }
}

TEST_F(CatalogueTest, UnreachableSiteLeavesEmptyLists)
{
    http::TestRouting routing = server->Routing();
    // Replaces only the connection target in the copied routing; the server's other settings stay.
    routing.connectTo = {"pvp.qq.com:80:127.0.0.1:1"};  // nothing listens on port 1
    http::SetTestRouting(routing);
    const Loaded<Hero> heroes = LoadHeroes();
    const Loaded<Item> items = LoadItems();
    const Loaded<Inscription> mings = LoadInscriptions();
    EXPECT_EQ(heroes.elements.size() + items.elements.size() + mings.elements.size(), 0U);
    EXPECT_FALSE(heroes.Ok() || items.Ok() || mings.Ok());
}

TEST_F(CatalogueTest, TenThousandItemsFillInOrder)
{
    std::string body = "[";
    for (int i = 0; i < 10000; ++i) {
        // The comma goes before each element except the first, which keeps the array valid. For i
        // = 9999 the id is 100000 + 9999 = 109999 and the name 名9999, as expected in the last row,
        // whose number is 10000.
        body += (i ? "," : "") + std::string(R"({"item_id":)") + std::to_string(100000 + i) + R"(,"item_name":"名)"
                + std::to_string(i) + R"(","item_type":3,"price":1,"total_price":2})";
    }
    body += "]";
    server->Serve(ItemPath, body, "application/json");
    const std::vector<Row> rows = present::ItemRows(LoadItems().elements);
    ASSERT_EQ(rows.size(), 10000U);
    EXPECT_EQ(rows[9999][0], "10000");
    EXPECT_EQ(rows[9999][2], "109999");
    EXPECT_EQ(rows[9999][3], Gbk("名9999"));
    EXPECT_EQ(rows[9999][4], Gbk("防御装"));
}

TEST_F(CatalogueTest, OversizedListCountsAsFailedFetch)
{
    // A well-formed 50 MB array: refused as a whole rather than turned into rows.
    const std::string element = R"({"ming_id":"1","ming_name":"x","ming_des":"<p>y</p>"},)";
    std::string body = "[";
    body.reserve(50u * 1024 * 1024 + element.size());
    // Each element ends with a comma, so the last one is left over and is then overwritten by the
    // closing bracket. The body passes 50 MB by less than one element, which the reserve allows
    // for.
    while (body.size() < 50u * 1024 * 1024) {
        body += element;
    }
    body.back() = ']';
    server->Serve(MingPath, body, "application/json");
    const Loaded<Inscription> loaded = LoadInscriptions();
    EXPECT_TRUE(loaded.elements.empty());
    EXPECT_EQ(loaded.failure, "大于 16 MB");
}

}  // namespace
}  // namespace qm::catalog
