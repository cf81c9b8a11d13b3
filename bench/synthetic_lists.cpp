/*
 * Builds JSON arrays of made-up heroes, items and inscriptions as UTF-8 text. Each public function
 * hands a shared helper a lambda that writes one entry from its number, and the helper adds
 * brackets and commas. Entries depend on that number alone, so equal arguments give equal text.
 */
#include "bench/synthetic_lists.h"

namespace qm::bench {
namespace {

// "[" + entry(first) + "," + … + "]"
template <typename Entry>
std::string List(int first, int count, Entry entry)
{
    // A count of zero skips the loop and leaves a valid empty array.
    std::string body = "[";
    for (int i = first; i < first + count; ++i) {
        body += (i > first ? "," : "") + entry(i);
    }
    return body + "]";
}

}  // namespace

std::string SyntheticHeroes(int first, int count)
{
    return List(first, count, [](int i) {
        const std::string k = std::to_string(i);
        return R"({"ename":)" + std::to_string(500 + i) + R"(,"cname":"英雄)" + k + R"(","id_name":"yingxiong)" + k
               + R"(","title":"称号)" + k + R"(","new_type":0,"hero_type":)" + std::to_string(i % 6 + 1)
               + (i % 3 ? R"(,"hero_type2":)" + std::to_string((i + 2) % 6 + 1) : "")
               + R"(,"skin_name":"皮肤一|皮肤二|皮肤三"})";
    });
}

std::string SyntheticItems(int first, int count)
{
    return List(first, count, [](int i) {
        return R"({"item_id":)" + std::to_string(1000 + i) + R"(,"item_name":"装备)" + std::to_string(i)
               + R"(","item_type":)" + std::to_string(i % 7 + 1)
               + R"(,"price":100,"total_price":300,"des1":"<p>+20物理攻击</p>"})";
    });
}

std::string SyntheticInscriptions(int first, int count)
{
    // Static, so the lambda can use it without a capture. Numbers from 0 cycle red, yellow, blue.
    static const char* colours[] = {"red", "yellow", "blue"};
    return List(first, count, [](int i) {
        return R"({"ming_id":")" + std::to_string(1500 + i) + R"(","ming_type":")" + colours[i % 3]
               + R"(","ming_grade":"5","ming_name":"铭文)" + std::to_string(i) + R"(","ming_des":"<p>物理攻击+2</p>"})";
    });
}

}  // namespace qm::bench
