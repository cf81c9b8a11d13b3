#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalogues.h"
#include "download/run_request.h"
#include "platform/clock.h"
#include "transfer/file_observer.h"

namespace qm::download {

using text::Text;

// Where a step stands with one subject (a hero, a hero's skin, a card).
enum class StepStage {
    Downloading,    // a file of it was handled, or is next (single commands say so first)
    Done,           // the single command's step has ended
    NothingToSave,  // the hero's page holds no such section
};

struct StepEvent {
    Kind kind = Kind::HeroHead;
    Text subject;  // as captions name it (GBK)
    StepStage stage = StepStage::Downloading;
};

struct RunStarted {
    RunRequest request;
};

struct RunFinished {
    RunRequest request;
    platform::Moment start{};
    std::size_t written = 0;
    std::size_t kept = 0;
    std::uint64_t bytes = 0;
    // Files, folders and pages that did not arrive or could not be written, in the order
    // the run asked for them.
    std::vector<transfer::FileOutcome> failures;
    bool stopped = false;
};

struct CatalogueFailed {
    catalog::CatalogueKind list = catalog::CatalogueKind::Heroes;
    std::string reason;
};

// Told what a run does, in the order a one-at-a-time run would do it: a step event that
// follows a file in the steps comes only after that file was written, kept or failed,
// and the end only after the last file. Calls come from the run's worker or from the
// transfer engine's thread, one at a time, never two at once.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Nothing was asked for: the run does not start.
    virtual void OnRunRefused(const RunRequest&) {}
    // Before the first file; the run's time starts when this returns.
    virtual void OnRunStarted(const RunStarted&) {}
    virtual void OnStep(const StepEvent&) {}
    virtual void OnFile(const transfer::FileOutcome&) {}
    // How many files the run has asked for so far, numbered pictures found missing not
    // counted; it grows as the steps go on, so progress can say "done of known".
    virtual void OnFilesKnown(std::size_t known) { (void)known; }
    virtual void OnRunFinished(const RunFinished&) {}
    virtual void OnCatalogueFailed(const CatalogueFailed&) {}
};

}  // namespace qm::download
