#pragma once

#include <string>

namespace qm::bench {

// Catalogue lists in the site's shape for the benches' local servers: `count` entries
// numbered from `first` (hero 500 + k named 英雄k with pinyin yingxiongk, item 1000 + k,
// inscription 1500 + k).
std::string SyntheticHeroes(int first, int count);
std::string SyntheticItems(int first, int count);
std::string SyntheticInscriptions(int first, int count);

}  // namespace qm::bench
