/*
 * Turns the loaded catalogues into rows of GBK text for the report lists. Each of the three row
 * functions passes its vector to the shared Rows template, which numbers the elements, together
 * with a lambda that lays out one element's seven cells. Coded fields go through small lookup
 * tables, so a cell shows a word where its table has one.
 */
#include "app/present/catalogue_rows.h"

#include <string>
#include <string_view>

#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::present {
namespace {

using text::Gbk;

// The code is only a view, so it must refer to storage that outlives the table; the string
// literals used here do.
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

// There is no entry for "6": an item with that code shows "6" in its type column.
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

// Types "1" and "2" give "战士/法师". An unknown first type shows as itself, while an unknown second
// one is dropped together with its slash, so "1" and "9" give "战士".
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

// Calls `cells` once per element, in order, before returning, so a lambda may capture the caller's
// locals by reference. An empty vector gives no rows.
template <typename Element, typename Cells>
std::vector<Row> Rows(const std::vector<Element>& elements, Cells cells)
{
    std::vector<Row> rows;
    rows.reserve(elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        // Counts from 1: the element at index 0 gets "1". Sorting the list on screen does not lose
        // the element, since SID - 1 still finds it.
        const Text sid = std::to_string(k + 1);
        rows.push_back(cells(sid, elements[k]));
    }
    return rows;
}

}  // namespace

std::vector<Row> HeroRows(const std::vector<catalog::Hero>& heroes)
{
    const Text comingSoon = Gbk("敬请期待");  // the list carries no release dates
    return Rows(heroes, [&](const Text& sid, const catalog::Hero& hero) {
        // The number goes in twice, for the hidden column 0 and for the visible SID column.
        return Row{sid,       sid, hero.ename, hero.title, hero.cname, HeroRoleText(hero.hero_type, hero.hero_type2),
                   comingSoon};
    });
}

std::vector<Row> ItemRows(const std::vector<catalog::Item>& items)
{
    return Rows(items, [](const Text& sid, const catalog::Item& item) {
        return Row{sid,
                   sid,
                   item.item_id,
                   item.item_name,
                   CodeOrText(ItemTypeTexts(), item.item_type),
                   item.price,
                   item.total_price};
    });
}

std::vector<Row> InscriptionRows(const std::vector<catalog::Inscription>& inscriptions)
{
    // The grade and the description are the last two cells; the colour code is matched as a
    // lower-case word, such as "red".
    return Rows(inscriptions, [](const Text& sid, const catalog::Inscription& ming) {
        // Only these two exact tags go; any other markup stays visible as it came.
        const Text description = text::GbkReplaceAll(text::GbkReplaceAll(ming.ming_des, "<p>", ""), "</p>", "");
        return Row{sid,
                   sid,
                   ming.ming_id,
                   ming.ming_name,
                   CodeOrText(MingColourTexts(), ming.ming_type),
                   ming.ming_grade,
                   description};
    });
}

}  // namespace qm::present
