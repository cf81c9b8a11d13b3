/*
 * Turns what a recorder has ticked or selected into a request and carries it out with the given
 * catalogues and transfers. The single-request runs differ only in the request they build and
 * share one helper; the run of everything builds a plan of several kinds and hands it to the plan
 * runner under one presenter. A default stop token has no stop state, so a run given none cannot
 * be stopped through it.
 */
#include "tests/support/test_runs.h"

#include <utility>

#include "app/present/presenter.h"
#include "download/run.h"

namespace qm::test {
namespace {

void Present(WindowRecorder& window, const download::RunRequest& request, const catalog::Catalogues& catalogues,
             transfer::Transfers& transfers, std::stop_token stop)
{
    // A presenter lasts for one run, while the recorder belongs to the caller and outlives it.
    present::Presenter presenter(window);
    download::DownloadRun(request, catalogues, transfers, presenter, std::move(stop));
}

}  // namespace

void DownloadHeroData(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                      std::stop_token stop)
{
    Present(window, download::RunRequest::HeroData(window.Ticked()), catalogues, transfers, std::move(stop));
}

void RunSingleHeroCommand(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                          download::Kind kind, std::stop_token stop)
{
    const int row = window.SelectedRow();
    catalog::Hero hero;
    // The sign is tested before the cast, as -1 (nothing selected) would become a huge index; a
    // row past the end also leaves the hero empty.
    if (row >= 0 && static_cast<std::size_t>(row) < catalogues.heroes.size()) {
        hero = catalogues.heroes[static_cast<std::size_t>(row)];
    }
    Present(window, download::RunRequest::SingleHero(kind, hero), catalogues, transfers, std::move(stop));
}

void DownloadItemIcons(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                       std::stop_token stop)
{
    Present(window, download::RunRequest::Icons(download::Kind::ItemHead), catalogues, transfers, std::move(stop));
}

void DownloadMingIcons(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                       std::stop_token stop)
{
    Present(window, download::RunRequest::Icons(download::Kind::MingHead), catalogues, transfers, std::move(stop));
}

void DownloadEverything(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                        std::stop_token stop)
{
    // A copy, so adding the icon kinds leaves the recorder's own ticks as the test set them.
    download::KindSet kinds = window.Ticked();
    kinds.Add(download::Kind::ItemHead);
    kinds.Add(download::Kind::MingHead);
    present::Presenter presenter(window);
    download::DownloadPlan(download::RunPlan(kinds), catalogues, transfers, presenter, std::move(stop));
}

}  // namespace qm::test
