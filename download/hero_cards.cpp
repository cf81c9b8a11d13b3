/*
 * Fetches the site's card list and saves one picture per entry under the hero's name. All detail
 * pages are asked for ahead; the loop then takes each page in list order to find the name,
 * downloads the card and reports the step. A list that does not arrive or is not usable ends the
 * work with only the folder asked for.
 */
#include "download/hero_cards.h"

#include <string>
#include <vector>

#include "download/hero_ref.h"
#include "json/json_document.h"
#include "json/list_text.h"
#include "text/codepage.h"
#include "text/gbk.h"
#include "text/safename.h"

namespace qm::download {

void DownloadHeroCards(RunContext& run)
{
    const transfer::FilePath folder = KindFolder(Kind::HeroCard);
    run.transfers.CreateFolder(folder);
    const Text listUrl = "http://" + std::string(catalog::SiteHost) + "/zlkdatasys/data_zlk_lb.json";
    const FetchedText fetched = run.transfers.FetchText(listUrl);
    if (!fetched.Arrived()) {
        return;
    }
    const json::ListText list = json::ReadListText(fetched.text, {}, "createList");
    const json::JsonDocument& cards = list.document;
    if (!UsableList(run, listUrl, list, "yylb_34", reasons::Kind::NoCardEntries)) {
        return;
    }
    // Only an array is a list of cards; a text's length is no count of cards.
    const std::int32_t n = json::ArrayCount(cards, "yylb_34");
    std::vector<Text> pages;
    for (std::int32_t k = 0; k < n; ++k) {
        pages.push_back(DetailPageUrl(cards.GetValue("yylb_34[" + std::to_string(k) + "].yxid_a7")));
    }
    // Built with the same DetailPageUrl as the loop's FetchText, so the addresses asked for early
    // match those fetched later.
    run.transfers.PrefetchText(pages);
    for (std::int32_t k = 0; k < n && !run.Stopped(); ++k) {
        const std::string entry = "yylb_34[" + std::to_string(k) + "].";
        const Text id = cards.GetValue(entry + "yxid_a7");
        const Text name = HeroNameFor(run.catalogues, id, run.transfers.FetchText(DetailPageUrl(id)).text);
        // Only the scheme is added, so the list's value has to begin with "//".
        const Text address = "https:" + cards.GetValue(entry + "pfspfm_94");
        run.transfers.DownloadFile(address, NamedFile(folder, {}, name, ".png", id));
        run.report.Step(Kind::HeroCard, name);
    }
}

}  // namespace qm::download
