/*
 * Turns the site's three JSON lists into vectors of heroes, items and inscriptions. Each Load
 * function gets a body from FetchList and hands it to the matching Read function, or passes the
 * fetch's failure on through Failed. The Read functions share ReadList and differ only in the
 * members they pick. Failures travel as text and an empty text means success, so a step that fails
 * must give a reason.
 */
#include "catalog/catalogue_loaders.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "http/fetch_limits.h"
#include "http/get_bytes.h"
#include "json/json_document.h"
#include "json/list_text.h"
#include "text/codepage.h"

#include "reasons/reasons.h"

namespace qm::catalog {
namespace {

// What GetType gives for an array; ReadList turns down every other type.
constexpr std::int32_t JsonArray = 5;

// The body counts only while failure is empty, so the Load functions test failure first.
struct Fetched {
    text::Bytes body;
    std::string failure;
};

Fetched FetchList(std::string_view path, std::stop_token stop)
{
    http::FetchResult result = http::HttpGet("http://" + std::string(SiteHost) + std::string(path),
                                             {CatalogueMaxBytes, true, true, std::move(stop)});
    if (!result.Good()) {
        return {{}, result.Failure()};
    }
    return {std::move(result.body), {}};
}

// Reads a list wrapped as {"data": <list>}, as the downloads have always addressed it,
// and hands each element's reader to `read`.
template <typename Element, typename Read>
Loaded<Element> ReadList(const text::Bytes& body, Read read)
{
    Loaded<Element> loaded;
    // Checked here as well because the Read functions also take bodies that did not come through
    // FetchList. A body of exactly the limit still passes.
    if (body.size() > CatalogueMaxBytes) {
        loaded.failure = http::TooLargeReason(CatalogueMaxBytes);
        return loaded;
    }
    json::ListText list =
        json::ReadListText(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), "data");
    const json::JsonDocument& document = list.document;
    if (!list.Ok()) {
        loaded.failure = std::move(list.failure);
        return loaded;
    }
    // Has to come before GetCount, since a body can be good JSON without being a list. An empty
    // array passes and gives no elements and no failure, so Ok() holds.
    if (document.GetType("data") != JsonArray) {
        loaded.failure = reasons::Render(reasons::Kind::NotJsonList);
        return loaded;
    }
    const std::int32_t n = document.GetCount("data");
    loaded.elements.reserve(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) {
        // For k = 2, asking the reader for "ename" looks up "data[2].ename". The reader borrows
        // prefix and document, so `read` must not keep it beyond the call.
        const std::string prefix = "data[" + std::to_string(k) + "].";
        loaded.elements.push_back(
            read([&](std::string_view member) { return document.GetValue(prefix + std::string(member)); }));
    }
    return loaded;
}

template <typename Element>
Loaded<Element> Failed(std::string failure)
{
    Loaded<Element> loaded;
    loaded.failure = std::move(failure);
    return loaded;
}

}  // namespace

Loaded<Hero> ReadHeroes(const text::Bytes& body)
{
    // The values fill the struct by position and all are Text, so an order that differs from the
    // fields of Hero would still compile and mix up the data.
    return ReadList<Hero>(body, [](auto member) {
        return Hero{member("ename"),     member("cname"),      member("title"),
                    member("hero_type"), member("hero_type2"), member("id_name")};
    });
}

Loaded<Item> ReadItems(const text::Bytes& body)
{
    return ReadList<Item>(body, [](auto member) {
        return Item{member("item_id"), member("item_name"), member("item_type"), member("price"),
                    member("total_price")};
    });
}

Loaded<Inscription> ReadInscriptions(const text::Bytes& body)
{
    return ReadList<Inscription>(body, [](auto member) {
        return Inscription{member("ming_id"), member("ming_name"), member("ming_type"), member("ming_grade"),
                           member("ming_des")};
    });
}

Loaded<Hero> LoadHeroes(std::stop_token stop)
{
    Fetched fetched = FetchList("/web201605/js/herolist.json", std::move(stop));
    return fetched.failure.empty() ? ReadHeroes(fetched.body) : Failed<Hero>(std::move(fetched.failure));
}

Loaded<Item> LoadItems(std::stop_token stop)
{
    Fetched fetched = FetchList("/web201605/js/item.json", std::move(stop));
    return fetched.failure.empty() ? ReadItems(fetched.body) : Failed<Item>(std::move(fetched.failure));
}

Loaded<Inscription> LoadInscriptions(std::stop_token stop)
{
    Fetched fetched = FetchList("/web201605/js/ming.json", std::move(stop));
    return fetched.failure.empty() ? ReadInscriptions(fetched.body) : Failed<Inscription>(std::move(fetched.failure));
}

}  // namespace qm::catalog
