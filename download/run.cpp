/*
 * Turns a set of kinds into an ordered plan of runs and carries them out one after another on
 * shared transfers, telling an observer how each goes. Each run is announced or refused first,
 * then sent to the single-hero, icon or hero-data steps, and closed with a finished event. While
 * it runs, the transfers hold a pointer to that run's reporter, so runs sharing the same transfers
 * must not overlap. Opening hosts and loading the catalogues are separate preparations, made
 * before a plan is carried out.
 */
#include "download/run.h"

#include <algorithm>
#include <array>
#include <future>
#include <string>
#include <utility>

#include "download/hero_download.h"
#include "download/icon_downloads.h"
#include "download/run_context.h"
#include "download/run_reporter.h"

namespace qm::download {
namespace {

// Indexed by the numeric value of Kind, so the order must match the enum. A kind added without a
// name here would leave an empty entry at the end.
constexpr std::array<std::string_view, KindCount> KindNames{
    "HeroHead",    "HeroSkill", "HeroAudio", "SkinBig",  "SkinHead", "SkinMobile",
    "HeroHistory", "HeroStory", "HeroCard",  "ItemHead", "MingHead",
};

// Before any request to them, whether of a run or to open connections ahead.
void PreferHttpsHosts(transfer::Transfers& transfers)
{
    // The image host serves its plain-http addresses over https too.
    transfers.PreferHttps(Text(catalog::ImageHost));
}

}  // namespace

std::string_view KindName(Kind kind)
{
    // No range check: kind must be below KindCount.
    return KindNames[static_cast<std::size_t>(kind)];
}

// The match is exact, case included. "ItemHead" is found at index 9 and comes back as the Kind of
// value 9; an unknown name gives nullopt.
std::optional<Kind> KindNamed(std::string_view name)
{
    for (std::size_t i = 0; i < KindNames.size(); ++i) {
        if (KindNames[i] == name) {
            return static_cast<Kind>(i);
        }
    }
    return std::nullopt;
}

// Picks the set kind with the lowest value, so it is meaningful only when exactly one is set. An
// empty set falls back to HeroHead.
Kind RunRequest::OnlyKind() const
{
    for (std::size_t i = 0; i < KindCount; ++i) {
        if (kinds.Has(static_cast<Kind>(i))) {
            return static_cast<Kind>(i);
        }
    }
    return Kind::HeroHead;
}

std::optional<platform::Moment> StartRun(const RunRequest& request, RunObserver& observer)
{
    // The empty result makes DownloadRun skip ExecuteRun, so a refused run gets no finished event.
    if (request.kinds.Empty()) {
        observer.OnRunRefused(request);
        return std::nullopt;
    }
    observer.OnRunStarted(RunStarted{request});
    return platform::CurrentTime();
}

void ExecuteRun(const RunRequest& request, platform::Moment start, const catalog::Catalogues& catalogues,
                transfer::Transfers& transfers, RunObserver& observer, std::stop_token stop,
                std::span<const RunRequest> following)
{
    RunReporter reporter(observer);
    // The reporter lives on this stack frame, so the pointer is taken back before returning.
    transfers.SetFileObserver(&reporter);
    PreferHttpsHosts(transfers);
    RunContext run{reporter, transfers, catalogues, stop, following};
    if (request.IsSingleHero()) {
        // Dereferencing hero relies on IsSingleHero being true only when a hero is set.
        RunSingleHero(run, request.OnlyKind(), *request.hero);
    } else if (request.IsIcons()) {
        DownloadIcons(run, request.OnlyKind());
    } else {
        RunHeroData(run, request.kinds);
    }
    // Must come before the finished event, which the observer is promised only after the last
    // file.
    transfers.Finish();
    RunFinished finished;
    finished.request = request;
    finished.start = start;
    // Read after the transfers have finished, so a stop that came during the last files counts
    // too.
    finished.stopped = stop.stop_requested();
    reporter.Finished(std::move(finished));
    transfers.SetFileObserver(nullptr);
}

void DownloadRun(const RunRequest& request, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                 RunObserver& observer, std::stop_token stop, std::span<const RunRequest> following)
{
    if (const std::optional<platform::Moment> start = StartRun(request, observer)) {
        ExecuteRun(request, *start, catalogues, transfers, observer, std::move(stop), following);
    }
}

// The order is fixed here, not by the caller: {MingHead, ItemHead} gives the ItemHead run, then
// the MingHead run. An empty set gives an empty plan.
std::vector<RunRequest> RunPlan(KindSet kinds)
{
    std::vector<RunRequest> plan;
    KindSet heroKinds;
    for (const Kind kind : HeroKinds) {
        if (kinds.Has(kind)) {
            heroKinds.Add(kind);
        }
    }
    if (!heroKinds.Empty()) {
        plan.push_back(RunRequest::HeroData(heroKinds));
    }
    for (const Kind kind : {Kind::ItemHead, Kind::MingHead}) {
        if (kinds.Has(kind)) {
            plan.push_back(RunRequest::Icons(kind));
        }
    }
    return plan;
}

void DownloadPlan(const std::vector<RunRequest>& plan, const catalog::Catalogues& catalogues,
                  transfer::Transfers& transfers, RunObserver& observer, std::stop_token stop)
{
    for (std::size_t k = 0; k < plan.size() && !stop.stop_requested(); ++k) {
        // With three runs, the first is given the other two and the last gets subspan(3), which is
        // valid and empty.
        DownloadRun(plan[k], catalogues, transfers, observer, stop, std::span(plan).subspan(k + 1));
    }
}

void OpenHosts(const std::vector<RunRequest>& plan, transfer::Transfers& transfers)
{
    const auto asks = [&plan](KindSet kinds) {
        return std::any_of(plan.begin(), plan.end(),
                           [kinds](const RunRequest& run) { return run.kinds.HasAnyOf(kinds); });
    };
    // The image host is named below with a plain http address, so the preference has to be set
    // before connecting.
    PreferHttpsHosts(transfers);
    if (asks({Kind::HeroHead, Kind::HeroSkill, Kind::SkinBig, Kind::SkinHead, Kind::SkinMobile, Kind::ItemHead,
              Kind::MingHead})) {
        transfers.Preconnect("http://" + std::string(catalog::ImageHost) + "/");
    }
    // HeroCard is in neither list, so a plan of that kind alone opens no connection.
    if (asks({Kind::HeroHistory, Kind::HeroStory, Kind::HeroAudio})) {
        transfers.Preconnect("https://" + std::string(catalog::SiteHost) + "/");
    }
}

catalog::Catalogues LoadCatalogues(RunObserver& observer, std::stop_token stop)
{
    catalog::Catalogues catalogues;
    if (stop.stop_requested()) {
        return catalogues;
    }
    // The three lists do not depend on one another: asked for at once, on connections of
    // their own, they cost the round trips of one. What failed is told in the lists'
    // order, on this thread.
    auto items = std::async(std::launch::async, [stop] { return catalog::LoadItems(stop); });
    auto inscriptions = std::async(std::launch::async, [stop] { return catalog::LoadInscriptions(stop); });
    auto take = [&observer, &stop](auto loaded, catalog::CatalogueKind list, auto& into) {
        // A list the stop cut short is not a failure of the site.
        if (!loaded.Ok() && !stop.stop_requested()) {
            observer.OnCatalogueFailed(CatalogueFailed{list, loaded.failure});
        }
        into = std::move(loaded.elements);
    };
    // Heroes load on this thread while the other two are already under way; each get() then waits
    // for its list.
    take(catalog::LoadHeroes(stop), catalog::CatalogueKind::Heroes, catalogues.heroes);
    take(items.get(), catalog::CatalogueKind::Items, catalogues.items);
    take(inscriptions.get(), catalog::CatalogueKind::Inscriptions, catalogues.inscriptions);
    return catalogues;
}

}  // namespace qm::download
