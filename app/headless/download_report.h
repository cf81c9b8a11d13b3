#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "app/headless/command_line.h"
#include "app/headless/terminal_line.h"
#include "app/present/presenter.h"
#include "app/present/run_progress.h"
#include "download/run_events.h"
#include "platform/clock.h"

namespace qm::headless {

// What a download tells the user while it goes, in UTF-8: on stdout the window's progress
// line on a terminal (redrawn in place by Tick), a line per run otherwise, or every
// caption when verbose, and a summary at the end; on stderr every file that failed and
// every list that could not be loaded, as they happen. Events and ticks may come from
// different threads.
class DownloadReport : public download::RunObserver {
public:
    // `runs` is how many runs the command makes: a line per run only says more than the
    // summary when there are several.
    DownloadReport(Verbosity verbosity, bool terminal, std::size_t runs, std::ostream& out, std::ostream& err);
    ~DownloadReport() override;

    void OnRunStarted(const download::RunStarted& started) override;
    void OnStep(const download::StepEvent& step) override;
    void OnFile(const transfer::FileOutcome& file) override;
    void OnFilesKnown(std::size_t known) override;
    void OnRunFinished(const download::RunFinished& finished) override;
    void OnCatalogueFailed(const download::CatalogueFailed& failed) override;

    // About ten times a second: redraws the progress line when it would change.
    void Tick();
    // Takes the progress line away and prints the summary of all runs; `summary` false
    // when the command ends before any run (a list could not be loaded). Ticks stop.
    void Close(bool stopped, bool summary = true);

    std::size_t FailedFiles() const;
    std::size_t FailedCatalogues() const;

private:
    class CaptionPrinter;

    void Draw(const std::string& line);
    void ClearLine();
    bool ShowsProgressLine() const { return terminal_ && verbosity_ == Verbosity::Normal; }

    const Verbosity verbosity_;
    const bool terminal_;
    const std::size_t runs_;
    std::ostream& out_;
    std::ostream& err_;
    TerminalLine line_;
    std::unique_ptr<CaptionPrinter> printer_;
    std::unique_ptr<present::Presenter> presenter_;

    mutable std::mutex mutex_;
    const platform::Moment begun_ = platform::CurrentTime();
    present::RunProgress progress_;  // the run under way
    bool closed_ = false;
    std::size_t runsEnded_ = 0;
    std::size_t done_ = 0;  // all runs: files written, kept or failed
    std::size_t failed_ = 0;
    std::uint64_t bytes_ = 0;
    std::size_t failedCatalogues_ = 0;
};

}  // namespace qm::headless
