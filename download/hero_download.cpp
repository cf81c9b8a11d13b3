#include "download/hero_download.h"

#include <string>
#include <utility>
#include <vector>

#include "download/hero_cards.h"
#include "download/hero_images.h"
#include "download/hero_texts.h"
#include "download/hero_voices.h"
#include "download/icon_downloads.h"
#include "text/gbk.h"

namespace qm::download {
namespace {

bool AnyPerHero(KindSet ticked)
{
    return ticked.HasAnyOf({Kind::HeroHead, Kind::SkinBig, Kind::SkinMobile, Kind::SkinHead, Kind::HeroHistory,
                            Kind::HeroSkill, Kind::HeroStory});
}

HeroRef BulkRef(const catalog::Hero& hero)
{
    // Quotes in a name would make awkward file names; the bulk run drops them.
    return HeroRef{hero.ename, text::GbkReplaceAll(hero.cname, "\"", "")};
}

std::vector<Kind> SkinKindsOf(KindSet ticked)
{
    std::vector<Kind> skinKinds;
    for (const Kind kind : {Kind::SkinBig, Kind::SkinMobile, Kind::SkinHead}) {
        if (ticked.Has(kind)) {
            skinKinds.push_back(kind);
        }
    }
    return skinKinds;
}

// The steps wait for each page and picture in turn; asking early for those of the heroes
// ahead keeps the connections busy meanwhile. Asked before the voices and cards, so that
// the pictures, most of the run's bytes, flow from its first round trips and fill what
// the lists those steps wait for leave of the link. What is written does not change.
void AskAheadForHeroLoop(RunContext& run, KindSet ticked)
{
    const std::vector<catalog::Hero>& heroes = run.catalogues.heroes;
    if (ticked.Has(Kind::HeroHistory) || ticked.Has(Kind::HeroStory)) {
        std::vector<Text> pages;
        for (const catalog::Hero& hero : heroes) {
            pages.push_back(DetailPageUrl(hero.ename));
        }
        run.transfers.PrefetchText(pages);
    }
    const std::vector<Kind> skinKinds = SkinKindsOf(ticked);
    // Every hero's pictures in the order the loop's steps ask for them, its head first:
    // the engine asks as far ahead as its bounds allow, and each answer serves only the
    // file it was asked for, when its step comes.
    std::vector<Picture> ahead;
    for (const catalog::Hero& hero : heroes) {
        const HeroRef ref = BulkRef(hero);
        if (ticked.Has(Kind::HeroHead)) {
            ahead.push_back(HeroHeadPicture(ref));
        }
        const std::vector<Picture> skins = SkinPictures(ref, skinKinds);
        ahead.insert(ahead.end(), skins.begin(), skins.end());
        if (ticked.Has(Kind::HeroSkill)) {
            const std::vector<Picture> icons = SkillIconPictures(ref);
            ahead.insert(ahead.end(), icons.begin(), icons.end());
        }
    }
    run.transfers.Prefetch(ahead);
}

void RunHeroLoop(RunContext& run, KindSet ticked)
{
    const std::vector<Kind> skinKinds = SkinKindsOf(ticked);
    const std::vector<catalog::Hero>& heroes = run.catalogues.heroes;
    const std::size_t n = heroes.size();
    for (std::size_t k = 0; k < n && !run.Stopped(); ++k) {
        const HeroRef hero = BulkRef(heroes[k]);
        if (ticked.Has(Kind::HeroHead)) {
            DownloadHeroHead(run, hero, StepForm::Bulk);
        }
        if (ticked.Has(Kind::HeroHistory) && !run.Stopped()) {
            DownloadHeroHistory(run, hero, StepForm::Bulk);
        }
        if (ticked.Has(Kind::HeroStory) && !run.Stopped()) {
            DownloadHeroStory(run, hero, StepForm::Bulk);
        }
        if (!skinKinds.empty() && !run.Stopped()) {
            DownloadHeroSkins(run, hero, skinKinds, StepForm::Bulk);
        }
        if (ticked.Has(Kind::HeroSkill) && !run.Stopped()) {
            DownloadSkillIcons(run, hero, StepForm::Bulk);
        }
    }
}

}  // namespace

void RunHeroData(RunContext& run, KindSet ticked)
{
    // All eight, whatever is ticked; HeroCard is the card step's own.
    for (const Kind kind : {Kind::HeroHead, Kind::HeroAudio, Kind::HeroSkill, Kind::HeroStory, Kind::HeroHistory,
                            Kind::SkinBig, Kind::SkinHead, Kind::SkinMobile}) {
        run.transfers.CreateFolder(KindFolder(kind));
    }
    if (AnyPerHero(ticked)) {
        AskAheadForHeroLoop(run, ticked);
    }
    AskAheadForLaterRuns(run);
    if (ticked.Has(Kind::HeroAudio) && !run.Stopped()) {
        DownloadAllHeroVoices(run);
    }
    if (ticked.Has(Kind::HeroCard) && !run.Stopped()) {
        DownloadHeroCards(run);
    }
    if (AnyPerHero(ticked)) {
        RunHeroLoop(run, ticked);
    }
}

void RunSingleHero(RunContext& run, Kind kind, const catalog::Hero& chosen)
{
    run.transfers.CreateFolder(KindFolder(kind));
    const HeroRef hero{chosen.ename, chosen.cname};
    switch (kind) {
    case Kind::HeroHead:
        DownloadHeroHead(run, hero, StepForm::Single);
        break;
    case Kind::HeroSkill:
        DownloadSkillIcons(run, hero, StepForm::Single);
        break;
    case Kind::SkinBig:
    case Kind::SkinHead:
    case Kind::SkinMobile:
        DownloadHeroSkins(run, hero, {kind}, StepForm::Single);
        break;
    case Kind::HeroHistory:
        DownloadHeroHistory(run, hero, StepForm::Single);
        break;
    case Kind::HeroStory:
        DownloadHeroStory(run, hero, StepForm::Single);
        break;
    case Kind::HeroAudio:
        DownloadHeroVoices(run, hero);
        break;
    default:
        break;  // cards and icons have no single-hero form
    }
}

}  // namespace qm::download
