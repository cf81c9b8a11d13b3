#include "download/hero_cards.h"

#include <string>
#include <vector>

#include "download/hero_ref.h"
#include "json/json_document.h"
#include "text/codepage.h"
#include "text/gbk.h"
#include "text/safename.h"

namespace qm::download {

Text UnwrapCardList(const Text& listText)
{
    static constexpr std::string_view prefix = "createList(";
    const std::size_t start = text::GbkFind(listText, prefix);
    if (start == text::NotFound) {
        return listText;
    }
    const std::size_t from = start + prefix.size();
    // The wrapper's ")" is the last one: values inside may hold their own.
    std::size_t close = text::NotFound;
    for (std::size_t p = text::GbkFind(listText, ")", from); p != text::NotFound;
         p = text::GbkFind(listText, ")", p + 1)) {
        close = p;
    }
    return close == text::NotFound ? listText.substr(from) : listText.substr(from, close - from);
}

void DownloadHeroCards(RunContext& run)
{
    const transfer::FilePath folder = KindFolder(Kind::HeroCard);
    run.transfers.CreateFolder(folder);
    json::JsonDocument cards;
    const Text listUrl = "http://" + std::string(catalog::SiteHost) + "/zlkdatasys/data_zlk_lb.json";
    cards.Parse(UnwrapCardList(run.transfers.FetchText(listUrl).text));
    // Only an array is a list of cards; a text's length is no count of cards.
    const std::int32_t n = cards.GetType("yylb_34") == 5 ? cards.GetCount("yylb_34") : 0;
    std::vector<Text> pages;
    for (std::int32_t k = 0; k < n; ++k) {
        pages.push_back(DetailPageUrl(cards.GetValue("yylb_34[" + std::to_string(k) + "].yxid_a7")));
    }
    run.transfers.PrefetchText(pages);
    for (std::int32_t k = 0; k < n && !run.Stopped(); ++k) {
        const std::string entry = "yylb_34[" + std::to_string(k) + "].";
        const Text id = cards.GetValue(entry + "yxid_a7");
        const Text name = HeroNameFor(run.catalogues, id, run.transfers.FetchText(DetailPageUrl(id)).text);
        const Text address = "https:" + cards.GetValue(entry + "pfspfm_94");
        run.transfers.DownloadFile(address, NamedFile(folder, {}, name, ".png", id));
        run.report.Step(Kind::HeroCard, name);
    }
}

}  // namespace qm::download
