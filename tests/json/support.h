#pragma once

#include <string>
#include <string_view>

#include "text/codepage.h"

namespace qm::json::testing {

// Test texts are written readable in UTF-8 and handed over in GBK, as the program does.
inline std::string G(std::string_view utf8)
{
    return text::Gbk(utf8);
}

// The document most cases read: a catalogue-like list plus odd corners.
inline constexpr std::string_view CatalogueJson = R"({"data":[
  {"ename":105,"cname":"铁山","title":"山岳守卫","hero_type":3,"n":12,"f":0.5,"neg":-3,"big":1e21,"small":1e-7,
   "t":true,"nil":null,"arr":[1,null,"x",{"a":1},[2,3]],"obj":{"k":"v"},"empty":""},
  {"ename":106,"cname":"青禾","hero_type":2,"hero_type2":1}],
 "da":{"inner":7},
 "0":"zero"})";

}  // namespace qm::json::testing
