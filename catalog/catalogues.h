#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/types.h"

namespace qm::catalog {

using text::Text;

// The game's official web site (the three lists, hero pages, voice and card data) and its
// image server.
inline constexpr std::string_view SiteHost = "pvp.qq.com";
inline constexpr std::string_view ImageHost = "game.gtimg.cn";

// One element of each list as the site gives it, members named as the site spells them.
// Values are GBK texts; numbers in the data are their decimal text, a missing member is
// empty.
struct Hero {
    Text ename;  // the number every hero address is built from
    Text cname;  // the name files and captions go by
    Text title;
    Text hero_type;  // role codes "1" to "6"
    Text hero_type2;
    Text id_name;  // the name in pinyin, as the site's own addresses spell it

    bool operator==(const Hero&) const = default;
};

struct Item {
    Text item_id;
    Text item_name;
    Text item_type;
    Text price;
    Text total_price;
};

struct Inscription {
    Text ming_id;
    Text ming_name;
    Text ming_type;  // "red", "yellow" or "blue"
    Text ming_grade;
    Text ming_des;  // as it came, markup included
};

// The three lists, loaded once at start-up and only read afterwards. Readers on another
// thread start after the loads have finished, so no lock is needed.
struct Catalogues {
    std::vector<Hero> heroes;
    std::vector<Item> items;
    std::vector<Inscription> inscriptions;
};

enum class CatalogueKind { Heroes, Items, Inscriptions };

// What one load gave: the elements in the list's order, or, when the list could not be
// fetched or read, no elements and why.
template <typename Element>
struct Loaded {
    std::vector<Element> elements;
    std::string failure;  // empty when the list was read

    bool Ok() const { return failure.empty(); }
};

}  // namespace qm::catalog
