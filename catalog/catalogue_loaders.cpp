#include "catalog/catalogue_loaders.h"

#include <array>
#include <string>
#include <utility>

#include "http/get_bytes.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::catalog {
namespace {

using platform::ReportList;
using platform::WindowInterface;
using text::Gbk;
using text::Text;

struct CodeText {
    std::string_view code;
    Text text;
};

// Built once, on first use, from the readable UTF-8 source texts.
const std::array<CodeText, 6>& RoleTexts()
{
    static const std::array<CodeText, 6> table{{
        {"1", Gbk("战士")},
        {"2", Gbk("法师")},
        {"3", Gbk("坦克")},
        {"4", Gbk("刺客")},
        {"5", Gbk("射手")},
        {"6", Gbk("游走")},
    }};
    return table;
}

const std::array<CodeText, 6>& ItemTypeTexts()
{
    static const std::array<CodeText, 6> table{{
        {"1", Gbk("攻击装")},
        {"2", Gbk("法术装")},
        {"3", Gbk("防御装")},
        {"4", Gbk("移动装")},
        {"5", Gbk("打野装")},
        {"7", Gbk("游走装")},
    }};
    return table;
}

const std::array<CodeText, 3>& MingColourTexts()
{
    static const std::array<CodeText, 3> table{{
        {"red", Gbk("红色")},
        {"yellow", Gbk("黄色")},
        {"blue", Gbk("蓝色")},
    }};
    return table;
}

// Exact, case-sensitive comparison; nullptr when the table lacks the code.
template <std::size_t N>
const Text* Lookup(const std::array<CodeText, N>& table, const Text& code)
{
    for (const auto& entry : table) {
        if (entry.code == code) {
            return &entry.text;
        }
    }
    return nullptr;
}

// The tables give no text for other codes; the code itself tells the user more than an
// empty cell would.
template <std::size_t N>
Text CodeOrText(const std::array<CodeText, N>& table, const Text& code)
{
    const Text* found = Lookup(table, code);
    return found ? *found : code;
}

Text HeroRoleText(const Text& heroType, const Text& heroType2)
{
    Text role = CodeOrText(RoleTexts(), heroType);
    if (!heroType2.empty()) {
        if (const Text* second = Lookup(RoleTexts(), heroType2)) {
            role += "/" + *second;
        }
    }
    return role;
}

text::Bytes FetchList(std::string_view path)
{
    return http::HttpGetBytes("http://" + std::string(SiteHost) + std::string(path));
}

// Parses a list as {"data": <list>} into `document`; returns the number of elements, 0
// for anything that is not a JSON array.
std::int32_t ParseList(text::Bytes body, json::JsonDocument& document)
{
    if (body.size() > CatalogueMaxBytes) {
        body.clear();
    }
    const Text wrapped = "{\"data\":" + text::Utf8ToAnsi(body) + "}";
    // The wrapper makes a failed fetch or a broken body unparsable, which leaves the
    // document null and the count 0.
    document.Parse(wrapped);
    return document.GetCount("data");
}

Text Decimal(std::int32_t value)
{
    return std::to_string(value);
}

class Element {
public:
    Element(const json::JsonDocument& document, std::int32_t index)
        : document_(document)
        , prefix_("data[" + Decimal(index) + "].")
    {
    }
    Text operator[](std::string_view member) const { return document_.GetValue(prefix_ + std::string(member)); }

private:
    const json::JsonDocument& document_;
    std::string prefix_;
};

// Inserts row i - 1 with its row number in the hidden column and in SID; returns the row.
int AddNumberedRow(WindowInterface& window, ReportList list, std::int32_t i)
{
    const int row = window.InsertRow(list, i - 1, Decimal(i));
    window.SetCell(list, row, 1, Decimal(i));
    return row;
}

}  // namespace

void LoadHeroCatalogue(WindowInterface& window, Catalogues& catalogues)
{
    FillHeroCatalogue(window, catalogues, FetchList("/web201605/js/herolist.json"));
}

void FillHeroCatalogue(WindowInterface& window, Catalogues& catalogues, const text::Bytes& body)
{
    catalogues.HeroCount = ParseList(body, catalogues.HeroJson);
    const std::int32_t n = catalogues.HeroCount;
    const ReportList list = ReportList::超级列表框_Hero;
    const Text comingSoon = Gbk("敬请期待");  // the list carries no release dates
    for (std::int32_t i = 1; i <= n; ++i) {
        const Element hero(catalogues.HeroJson, i - 1);
        const Text ename = hero["ename"];
        const int row = AddNumberedRow(window, list, i);
        window.SetCell(list, row, 2, ename);
        window.SetCell(list, row, 3, hero["title"]);
        window.SetCell(list, row, 4, hero["cname"]);
        window.SetCell(list, row, 6, comingSoon);
        window.SetCell(list, row, 5, HeroRoleText(hero["hero_type"], hero["hero_type2"]));
    }
}

void LoadItemCatalogue(WindowInterface& window, Catalogues& catalogues)
{
    FillItemCatalogue(window, catalogues, FetchList("/web201605/js/item.json"));
}

void FillItemCatalogue(WindowInterface& window, Catalogues& catalogues, const text::Bytes& body)
{
    catalogues.ItemCount = ParseList(body, catalogues.ItemJson);
    const std::int32_t n = catalogues.ItemCount;
    const ReportList list = ReportList::超级列表框_Item;
    for (std::int32_t i = 1; i <= n; ++i) {
        const Element item(catalogues.ItemJson, i - 1);
        const Text id = item["item_id"];
        const int row = AddNumberedRow(window, list, i);
        window.SetCell(list, row, 2, id);
        window.SetCell(list, row, 3, item["item_name"]);
        window.SetCell(list, row, 5, item["price"]);
        window.SetCell(list, row, 6, item["total_price"]);
        window.SetCell(list, row, 4, CodeOrText(ItemTypeTexts(), item["item_type"]));
    }
}

void LoadMingCatalogue(WindowInterface& window, Catalogues& catalogues)
{
    FillMingCatalogue(window, catalogues, FetchList("/web201605/js/ming.json"));
}

void FillMingCatalogue(WindowInterface& window, Catalogues& catalogues, const text::Bytes& body)
{
    catalogues.MingCount = ParseList(body, catalogues.MingJson);
    const std::int32_t n = catalogues.MingCount;
    const ReportList list = ReportList::超级列表框_Ming;
    for (std::int32_t i = 1; i <= n; ++i) {
        const Element ming(catalogues.MingJson, i - 1);
        const Text id = ming["ming_id"];
        const int row = AddNumberedRow(window, list, i);
        window.SetCell(list, row, 2, id);
        window.SetCell(list, row, 3, ming["ming_name"]);
        window.SetCell(list, row, 5, ming["ming_grade"]);
        // Only these two exact tags go; any other markup stays visible as it came.
        const Text description = text::GbkReplaceAll(text::GbkReplaceAll(ming["ming_des"], "<p>", ""), "</p>", "");
        window.SetCell(list, row, 6, description);
        window.SetCell(list, row, 4, CodeOrText(MingColourTexts(), ming["ming_type"]));
    }
}

}  // namespace qm::catalog
