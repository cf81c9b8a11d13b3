/*
 * Runs the bulk downloads from a command line, with stdout and stderr standing in for the window.
 * Arguments are parsed first, and a bad one ends the run before any folder is made or transfer
 * started. After that the run directory is set, the plan is built from the chosen kinds, and one
 * transfers object carries both the opening of hosts and the downloads. Progress comes back
 * through the presenter, which prints failures and passes captions and notices on to the printing
 * window.
 */
#include "tests/tools/bulk_run.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/present/presenter.h"
#include "download/hero_ref.h"
#include "download/run.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tests/support/recording_window.h"
#include "text/codepage.h"
#include "transfer/parallel_transfers.h"
#include "transfer/transfers.h"

namespace qm::test {
namespace {

using download::Kind;
using download::KindSet;

class PrintingWindow : public WindowRecorder {
public:
    // Flushed per caption, so a process reading through a pipe sees each one as it is set rather
    // than when a buffer fills.
    void SetStatus(const text::Text& caption) override { std::cout << text::GbkToUtf8(caption) << '\n' << std::flush; }
    int ShowNotice(const text::Text& mainInstruction, const text::Text& windowTitle, const text::Text& content,
                   present::NoticeIcon icon, const text::Text& details, present::NoticeOffer offer) override
    {
        std::cerr << "notice: " << text::GbkToUtf8(windowTitle) << " | " << text::GbkToUtf8(mainInstruction) << '\n';
        // The base class still gets the call and supplies the answer, so printing does not change
        // how the run goes on.
        return WindowRecorder::ShowNotice(mainInstruction, windowTitle, content, icon, details, offer);
    }
};

// Presents as the window does, and says on stderr, in UTF-8, what could not be loaded
// or fetched.
class PrintingPresenter : public present::Presenter {
public:
    using Presenter::Presenter;

    void OnRunFinished(const download::RunFinished& finished) override
    {
        // An outcome without an address, such as a folder that could not be created, is named by
        // its path instead.
        for (const transfer::FileOutcome& failure : finished.failures) {
            std::cerr << "failed: " << (failure.url.empty() ? failure.path.string() : text::GbkToUtf8(failure.url))
                      << ": " << failure.reason << '\n';
        }
        Presenter::OnRunFinished(finished);
    }
    void OnCatalogueFailed(const download::CatalogueFailed& failed) override
    {
        // Indexed by the numeric value of the failed list, so the order here must match that enum,
        // and a list added there needs a name here.
        static const char* const Names[] = {"heroes", "items", "inscriptions"};
        std::cerr << "catalogue not loaded: " << Names[static_cast<int>(failed.list)] << ": " << failed.reason << '\n';
    }
};

int Usage(const char* program)
{
    std::cerr << "usage: " << program
              << " [--dir FOLDER] [--sequential] KIND...\n"
                 "  KIND: HeroHead HeroSkill HeroAudio SkinBig SkinHead SkinMobile HeroHistory HeroStory HeroCard\n"
                 "        ItemHead (item icons) MingHead (inscription icons)\n"
                 "  FOLDER: the run directory (default: the current folder); output goes to FOLDER/王者荣耀\n"
                 "  --sequential: one request at a time instead of the transfer engine (for comparisons)\n";
    return 2;
}

}  // namespace

int RunBulkFromCommandLine(int argc, char** argv, const TransfersMaker& makeTransfers)
{
    std::string runDirectory = ".";
    KindSet kinds;
    bool sequential = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::optional<Kind> kind = download::KindNamed(arg);
        // The bound check keeps a trailing --dir from reading past the last argument.
        if (arg == "--dir" && i + 1 < argc) {
            runDirectory = argv[++i];
        } else if (arg == "--sequential") {
            sequential = true;
        } else if (kind) {
            kinds.Add(*kind);
        } else {
            return Usage(argv[0]);
        }
    }
    if (kinds.Empty()) {
        return Usage(argv[0]);
    }
    // Made absolute against the current folder, with dots folded by text alone: from /work,
    // "out/../x" becomes /work/x. This comes before OutputRoot is asked for, as the output belongs
    // below this folder.
    platform::SetRunDirectory(std::filesystem::absolute(runDirectory).lexically_normal().string());
    platform::CreateFolder(download::OutputRoot());

    PrintingWindow window;
    PrintingPresenter presenter(window);
    const std::unique_ptr<transfer::Transfers> engine = makeTransfers(sequential);
    transfer::Transfers& transfers = *engine;
    const std::vector<download::RunRequest> plan = download::RunPlan(kinds);
    download::OpenHosts(plan, transfers);
    const catalog::Catalogues catalogues = download::LoadCatalogues(presenter);
    download::DownloadPlan(plan, catalogues, transfers, presenter);
    // The cast gives null for the sequential transfers, so the counts are printed only for the
    // parallel engine.
    if (const auto* parallel = dynamic_cast<const transfer::ParallelTransfers*>(engine.get())) {
        const transfer::TransferCounts counts = parallel->Counts();
        std::cerr << "requests: " << counts.requests << " retries: " << counts.retries
                  << " not modified: " << counts.notModified << " page hits: " << counts.pageHits
                  << " http fallbacks: " << counts.httpFallbacks << " slowed by 429/503: " << counts.slowDowns
                  << " asked again after a stall: " << counts.stalledAgain << '\n';
    }
    // Failed files do not alter the exit status; they appear on stderr only, while 2 means a usage
    // error.
    return 0;
}

}  // namespace qm::test
