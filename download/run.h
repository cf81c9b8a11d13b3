#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "catalog/catalogue_loaders.h"
#include "catalog/catalogues.h"
#include "download/run_events.h"
#include "download/run_request.h"
#include "transfer/transfers.h"

namespace qm::download {

// A run is two parts so that the window keeps working while the files come:
//   StartRun on the caller's thread tells the observer what the run will do (or that
//     nothing was asked for) and takes the start time once the observer has returned;
//   ExecuteRun on one worker makes the folders and files and reports each of them, then
//     the end.
// DownloadRun does both in turn on the calling thread. `following` are the runs that will
// follow on the same transfers, the next first: their icons may be asked for while this
// run goes.
std::optional<platform::Moment> StartRun(const RunRequest& request, RunObserver& observer);
void ExecuteRun(const RunRequest& request, platform::Moment start, const catalog::Catalogues& catalogues,
                transfer::Transfers& transfers, RunObserver& observer, std::stop_token stop = {},
                std::span<const RunRequest> following = {});
void DownloadRun(const RunRequest& request, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                 RunObserver& observer, std::stop_token stop = {}, std::span<const RunRequest> following = {});
// The runs a download of these kinds makes, in order: the hero kinds as one hero-data run,
// then the item icons, then the inscription icons, each as a run of its own.
std::vector<RunRequest> RunPlan(KindSet kinds);
// The runs one after the other on the same transfers, each told of those that follow it,
// until a stop request.
void DownloadPlan(const std::vector<RunRequest>& plan, const catalog::Catalogues& catalogues,
                  transfer::Transfers& transfers, RunObserver& observer, std::stop_token stop = {});

// Tells the transfers which hosts the plan's runs will reach first, so that an engine may
// open their connections while the lists load: a plan run right after them saves the
// handshakes' round trips. The pictures go to the image host (over https); the pages and
// voice lists of the hero kinds that need them to the site host.
void OpenHosts(const std::vector<RunRequest>& plan, transfer::Transfers& transfers);

// Loads the three lists at once; a list that could not be loaded is told to the observer,
// in the lists' order, and left empty. A stop request cuts the loads short, and a list it
// cut short is not told as failed.
catalog::Catalogues LoadCatalogues(RunObserver& observer, std::stop_token stop = {});

}  // namespace qm::download
