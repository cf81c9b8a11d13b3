/*
 * Carries out the download command from choosing the folder to the exit status. The run directory
 * is set before the output root is asked for, then the tree is locked, the lists are loaded and
 * the planned runs are made. One stop source links the signal thread, the list loading, the
 * transfers and the runs, while the report gathers the failures that decide the status.
 */
#include "app/headless/download_command.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <stop_token>
#include <variant>

#include "app/headless/download_report.h"
#include "app/headless/exit_status.h"
#include "app/headless/safe_text.h"
#include "app/headless/stop_signals.h"
#include "download/hero_ref.h"
#include "download/run.h"
#include "platform/run_directory.h"
#include "platform/run_lock.h"
#include "transfer/parallel_transfers.h"

#include "reasons/reasons.h"

namespace qm::headless {
namespace {

namespace fs = std::filesystem;
using download::Kind;
using download::RunRequest;

// The tree's lock, or the status to end with after saying why there is none.
std::variant<platform::RunLock, int> LockTree(const fs::path& root)
{
    std::error_code error;
    // An existing folder sets no error here, so repeated downloads into the same tree pass.
    fs::create_directories(root, error);
    if (error) {
        std::cerr << "无法创建输出文件夹 " << SafeForTerminal(root.native()) << "："
                  << reasons::ErrnoReason(error.value()) << '\n';
        return ExitSomeFailed;
    }
    platform::RunLock::Result acquired = platform::RunLock::Acquire(root);
    if (auto* held = std::get_if<platform::RunLock::HeldBy>(&acquired)) {
        std::cerr << "另一次下载正在使用输出文件夹 " << SafeForTerminal(root.native());
        if (held->pid > 0) {
            std::cerr << "（进程 " << held->pid << "）";
        }
        std::cerr << '\n';
        return ExitTreeBusy;
    }
    if (auto* unavailable = std::get_if<platform::RunLock::Unavailable>(&acquired)) {
        std::cerr << "无法锁定输出文件夹：" << SafeForTerminal(unavailable->reason) << '\n';
        return ExitSomeFailed;
    }
    return std::move(std::get<platform::RunLock>(acquired));
}

}  // namespace

void UseRunDirectory(const std::optional<std::string>& directory, const std::function<void()>& chooseRunDirectory)
{
    if (directory) {
        std::error_code error;
        // Normalising works on the text alone: "../b" given in /home/a becomes /home/b, with no
        // link looked up.
        const fs::path absolute = fs::absolute(*directory, error);
        platform::SetRunDirectory((error ? fs::path(*directory) : absolute).lexically_normal().string());
    } else {
        chooseRunDirectory();
    }
}

int RunDownload(const DownloadCommand& command, const std::function<void()>& chooseRunDirectory)
{
    UseRunDirectory(command.directory, chooseRunDirectory);
    const fs::path root = download::OutputRoot();
    // Keeps the lock until this function returns; declared before the transfers and the report, it
    // is released after both are gone.
    std::variant<platform::RunLock, int> locked = LockTree(root);
    if (const int* status = std::get_if<int>(&locked)) {
        return *status;
    }

    const std::vector<RunRequest> plan = download::RunPlan(command.kinds);
    DownloadReport report(command.verbosity, isatty(STDOUT_FILENO) == 1, plan.size(), std::cout, std::cerr);
    std::stop_source stop;
    // Before the lists start any thread, so that every thread has the signals blocked.
    StopSignals signals(stop, [&report] { report.Tick(); });

    // The engine opens its connections while the lists load.
    transfer::ParallelTransfers transfers(stop.get_token());
    download::OpenHosts(plan, transfers);
    const catalog::Catalogues catalogues = download::LoadCatalogues(report, stop.get_token());
    // After a signal, failed lists do not decide the status; the signal's status below does.
    if (report.FailedCatalogues() > 0 && signals.Caught() == 0) {
        report.Close(false, false);
        return ExitCatalogueUnavailable;
    }
    if (!stop.stop_requested()) {
        download::DownloadPlan(plan, catalogues, transfers, report, stop.get_token());
    }
    // Read once, so that the summary and the status agree even if a signal arrives between them.
    const int caught = signals.Caught();
    report.Close(caught != 0);
    if (caught != 0) {
        // SIGINT, 2, gives 130.
        return ExitSignalBase + caught;
    }
    return report.FailedFiles() > 0 ? ExitSomeFailed : ExitOk;
}

}  // namespace qm::headless
