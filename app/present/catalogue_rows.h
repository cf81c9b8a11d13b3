#pragma once

#include <array>
#include <vector>

#include "catalog/catalogues.h"

namespace qm::present {

using text::Text;

// One row of a report list: the hidden row number in column 0, then the six visible
// columns, SID first.
using Row = std::array<Text, 7>;

// The rows of the three lists, in the catalogue's order; SID - 1 is the element's index.
// Codes the tables lack show as themselves; a second role outside the table adds nothing.
std::vector<Row> HeroRows(const std::vector<catalog::Hero>& heroes);
std::vector<Row> ItemRows(const std::vector<catalog::Item>& items);
std::vector<Row> InscriptionRows(const std::vector<catalog::Inscription>& inscriptions);

}  // namespace qm::present
