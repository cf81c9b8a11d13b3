#pragma once

#include <cstdint>
#include <string_view>

#include "json/json_document.h"

namespace qm::catalog {

// The game's official web site (the three lists, hero pages, voice and card data) and its
// image server.
inline constexpr std::string_view SiteHost = "pvp.qq.com";
inline constexpr std::string_view ImageHost = "game.gtimg.cn";

// The three lists as the site gave them, each wrapped as {"data": [...]}, with their
// element counts. The program's entry owns one instance for the whole run; the catalogue
// loads fill it once at start-up and everything after only reads it. Readers on another
// thread start after the loads have finished, so no lock is needed.
struct Catalogues {
    json::JsonDocument HeroJson;
    json::JsonDocument ItemJson;
    json::JsonDocument MingJson;
    std::int32_t HeroCount = 0;
    std::int32_t ItemCount = 0;
    std::int32_t MingCount = 0;
};

}  // namespace qm::catalog
