#pragma once

#include <filesystem>

#include "app/present/window_view.h"
#include "download/run_events.h"

namespace qm::present {

// Turns a run's events into what the window shows: the start caption and notice with
// the control disabled, a caption per step, and at the end the control enabled, the
// completion caption and the notice with what failed. The window, the tests and the
// headless driver all render runs through it, so they show the same texts in the same
// order.
// Whether the end of a run offers to open the output folder, in its notice and in the
// desktop's notification: a bulk or icon run that ran to its end and wrote files.
bool OffersOutputFolder(const download::RunFinished& finished);

class Presenter : public download::RunObserver {
public:
    explicit Presenter(WindowView& view);

    void OnRunRefused(const download::RunRequest& request) override;
    void OnRunStarted(const download::RunStarted& started) override;
    void OnStep(const download::StepEvent& step) override;
    void OnRunFinished(const download::RunFinished& finished) override;

    // Another run (another window, or a timer's terminal run) holds the output tree: this
    // one does not start. `pid` is 0 when it is not known.
    void ShowTreeBusy(const std::filesystem::path& root, long pid);

private:
    WindowView& view_;
};

}  // namespace qm::present
