/*
 * Loads a catalogue and prints it as an aligned table or as one JSON object per line. RunList
 * picks the list and fills a ListShape with its loader, header, row maker and JSON maker; the
 * Print template then takes the same steps for whichever element type it was given. Text arrives
 * in GBK and becomes UTF-8 on its way out, through Cell for the table and U for JSON. The order of
 * a header's titles must match the order of the columns its row maker gives.
 */
#include "app/headless/list_command.h"

#include <nlohmann/json.hpp>

#include <array>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/headless/display_width.h"
#include "app/headless/exit_status.h"
#include "app/headless/messages.h"
#include "app/headless/safe_text.h"
#include "app/present/catalogue_rows.h"
#include "catalog/catalogue_loaders.h"
#include "text/codepage.h"

namespace qm::headless {
namespace {

constexpr std::size_t Columns = 6;
using Line = std::array<std::string, Columns>;
using Json = nlohmann::ordered_json;

// Line breaks and tabs in a cell would break the table's columns; other controls the terminal.
std::string Cell(const text::Text& gbk)
{
    std::string cell = text::GbkToUtf8(gbk);
    for (char& c : cell) {
        // Blanked before SafeForTerminal, which would show a tab as \x09. Looking at single bytes
        // is enough, since the bytes of a multi-byte UTF-8 character are all 0x80 or above.
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    return SafeForTerminal(cell);
}

// Indices 1 to 6 of each row are read, so a row needs Columns + 1 = 7 entries.
void PrintTable(std::ostream& out, const Line& header, const std::vector<present::Row>& rows)
{
    // The header goes in as the first line, so it counts towards the widths and is printed even
    // for an empty list.
    std::vector<Line> lines{header};
    for (const present::Row& row : rows) {
        Line line;
        for (std::size_t c = 0; c < Columns; ++c) {
            line[c] = Cell(row[c + 1]);  // column 0 of a row is the window's hidden number
        }
        lines.push_back(std::move(line));
    }
    std::array<std::size_t, Columns> widths{};
    for (const Line& line : lines) {
        for (std::size_t c = 0; c < Columns; ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(line[c]));
        }
    }
    for (const Line& line : lines) {
        std::string text;
        for (std::size_t c = 0; c < Columns; ++c) {
            text += line[c];
            if (c + 1 < Columns) {
                // Widths are display widths, not bytes. In a column 8 wide, a cell of width 6 gets
                // 8 - 6 + 2 = 4 spaces. The difference cannot go below 0, because widths holds the
                // maximum over these same lines.
                text.append(widths[c] - DisplayWidth(line[c]) + 2, ' ');
            }
        }
        // The last cell gets no padding, but when it is empty the padding of the cells before it
        // would trail.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        out << text << '\n';
    }
}

// Indent -1 keeps the object on one line, and a line break inside a value is written as an escape,
// so one line is one element.
void PrintJson(std::ostream& out, const Json& element)
{
    // The GBK conversion gives valid UTF-8; replacing keeps one odd byte from ending the list.
    out << element.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string U(const text::Text& gbk)
{
    return text::GbkToUtf8(gbk);
}

// A braced list of pairs that each start with a string becomes a JSON object, and ordered_json
// keeps the members in the order written here.
Json HeroJson(const catalog::Hero& hero)
{
    return {{"ename", U(hero.ename)},
            {"cname", U(hero.cname)},
            {"title", U(hero.title)},
            {"hero_type", U(hero.hero_type)},
            {"hero_type2", U(hero.hero_type2)}};
}

// The prices pass through U like the other members, so they come out as JSON strings, not numbers.
Json ItemJson(const catalog::Item& item)
{
    return {{"item_id", U(item.item_id)},
            {"item_name", U(item.item_name)},
            {"item_type", U(item.item_type)},
            {"price", U(item.price)},
            {"total_price", U(item.total_price)}};
}

Json InscriptionJson(const catalog::Inscription& ming)
{
    return {{"ming_id", U(ming.ming_id)},
            {"ming_name", U(ming.ming_name)},
            {"ming_type", U(ming.ming_type)},
            {"ming_grade", U(ming.ming_grade)},
            {"ming_des", U(ming.ming_des)}};
}

// One list's loader, columns and members.
template <typename Element>
struct ListShape {
    catalog::Loaded<Element> (*load)(std::stop_token);
    Line header;
    std::vector<present::Row> (*rows)(const std::vector<Element>&);
    Json (*json)(const Element&);
};

template <typename Element>
int Print(const ListShape<Element>& shape, catalog::CatalogueKind list, bool json, std::ostream& out, std::ostream& err)
{
    // A default stop token can never ask for a stop, so the load runs to its own end.
    const catalog::Loaded<Element> loaded = shape.load({});
    // On failure nothing is written to `out`: a script gets an empty stdout and status 3, not an
    // empty table.
    if (!loaded.Ok()) {
        err << SafeForTerminal(CatalogueFailureText(list, loaded.failure)) << '\n';
        return ExitCatalogueUnavailable;
    }
    if (json) {
        for (const Element& element : loaded.elements) {
            PrintJson(out, shape.json(element));
        }
    } else {
        PrintTable(out, shape.header, shape.rows(loaded.elements));
    }
    out << std::flush;
    return ExitOk;
}

}  // namespace

int RunList(const ListCommand& command, std::ostream& out, std::ostream& err)
{
    switch (command.list) {
    case catalog::CatalogueKind::Heroes:
        // The element type is spelled out because a braced argument gives the template nothing to
        // deduce it from.
        return Print<catalog::Hero>({catalog::LoadHeroes,
                                     {"SID", "英雄ID", "背景称号", "英雄名称", "英雄定位", "上线时间"},
                                     present::HeroRows,
                                     HeroJson},
                                    command.list, command.json, out, err);
    case catalog::CatalogueKind::Items:
        return Print<catalog::Item>({catalog::LoadItems,
                                     {"SID", "装备ID", "装备名称", "装备类型", "装备售价", "装备总价"},
                                     present::ItemRows,
                                     ItemJson},
                                    command.list, command.json, out, err);
    case catalog::CatalogueKind::Inscriptions:
        return Print<catalog::Inscription>({catalog::LoadInscriptions,
                                            {"SID", "铭文ID", "铭文名称", "铭文颜色", "铭文等级", "铭文属性"},
                                            present::InscriptionRows,
                                            InscriptionJson},
                                           command.list, command.json, out, err);
    }
    // Reached only when command.list holds none of the kinds above.
    return ExitUsage;
}

}  // namespace qm::headless
