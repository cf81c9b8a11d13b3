/*
 * Turns a download trigger into a Run, a pair of closures around one set of transfers, and carries
 * it across two threads. Start calls the matching Begin function on the caller's thread and stores
 * the plan in both closures. Launch then posts the body to the worker thread, which in turn posts
 * the end back to the runner's own thread. The busy flag spans the whole trip, so runs never
 * overlap, and one stop source serves them all.
 */
#include "app/download_runner.h"

#include <vector>

#include "catalog/icon_downloads.h"
#include "download/hero_download.h"
#include "transfer/parallel_transfers.h"
#include "download/run_context.h"
#include "transfer/transfers.h"

namespace qm::app {

// One run: its transfers and the two parts that follow its start.
struct DownloadRunner::Run {
    // Closing the window asks the run to stop; the engine then drops what is in flight.
    explicit Run(std::stop_token stop)
        : transfers(std::move(stop))
    {
    }

    // Lives in the Run because both steps use it: the body fills it on the worker, and the end
    // reads its failures later.
    transfer::ParallelTransfers transfers;
    std::function<void(transfer::Transfers&, std::stop_token)> body;
    // Given what the run could not fetch or write, for the completion notice.
    std::function<void(const std::vector<transfer::TransferFailure>&)> end;
};

namespace {

// Triggers without a case of their own give Head. Start comes here only for those that are neither
// hero data nor icons.
download::HeroCommand CommandOf(DownloadTrigger trigger)
{
    switch (trigger) {
    case DownloadTrigger::SingleHeroSkill:
        return download::HeroCommand::Skill;
    case DownloadTrigger::SingleSkinBig:
        return download::HeroCommand::SkinBig;
    case DownloadTrigger::SingleSkinHead:
        return download::HeroCommand::SkinHead;
    case DownloadTrigger::SingleSkinMobile:
        return download::HeroCommand::SkinMobile;
    case DownloadTrigger::SingleHeroHistory:
        return download::HeroCommand::History;
    case DownloadTrigger::SingleHeroStory:
        return download::HeroCommand::Story;
    case DownloadTrigger::SingleHeroVoices:
        return download::HeroCommand::Voices;
    default:
        return download::HeroCommand::Head;
    }
}

}  // namespace

DownloadRunner::DownloadRunner(MainWindow& window, const catalog::Catalogues& catalogues, QObject* parent)
    : QObject(parent)
    , window_(window)
    , catalogues_(catalogues)
{
    worker_.setObjectName(QStringLiteral("downloads"));
    // Made without a parent, since Qt refuses to move an object that has one to another thread. It
    // exists only to give posted work a place on the worker.
    workerContext_ = new QObject;
    workerContext_->moveToThread(&worker_);
    // The object belongs to the worker, so it is deleted there as the thread finishes, not by the
    // runner.
    connect(&worker_, &QThread::finished, workerContext_, &QObject::deleteLater);
    worker_.start();
}

DownloadRunner::~DownloadRunner()
{
    // The order matters: the stop request lets a running body end early, quit() takes effect once
    // that body has returned to the event loop, and wait() keeps the members the body uses alive
    // until then.
    stop_.request_stop();
    worker_.quit();
    worker_.wait();
}

void DownloadRunner::Start(DownloadTrigger trigger)
{
    if (busy_) {
        return;
    }
    // Shared, because the worker's lambda and the end's lambda each hold the run; the last one to
    // go frees it.
    auto run = std::make_shared<Run>(stop_.get_token());
    switch (trigger) {
    case DownloadTrigger::HeroData: {
        const auto started = download::BeginHeroData(window_);
        if (!started) {
            // Nothing was launched and `busy_` is still false, but listeners still hear that this
            // trigger is over.
            emit finished();
            return;
        }
        run->body = [this, plan = *started](transfer::Transfers& transfers, std::stop_token stop) {
            download::RunContext context{window_, transfers, catalogues_, stop};
            download::RunHeroData(context, plan);
        };
        run->end = [this, plan = *started](const auto& failures) { download::EndHeroData(window_, plan, failures); };
        break;
    }
    case DownloadTrigger::ItemIcons:
    case DownloadTrigger::MingIcons: {
        // Both icon triggers take the same path and differ only in the set: ItemIcons gives Items,
        // MingIcons gives Mings.
        const auto set = trigger == DownloadTrigger::ItemIcons ? catalog::IconSet::Items : catalog::IconSet::Mings;
        const auto plan = catalog::BeginIconDownload(window_, set);
        run->body = [this, plan](transfer::Transfers& transfers, std::stop_token stop) {
            catalog::RunIconDownload(catalogues_, transfers, plan, stop);
        };
        run->end = [this, plan](const auto& failures) { catalog::EndIconDownload(window_, plan, failures); };
        break;
    }
    default: {
        const auto plan = download::BeginSingleHero(window_, CommandOf(trigger));
        run->body = [this, plan](transfer::Transfers& transfers, std::stop_token stop) {
            download::RunContext context{window_, transfers, catalogues_, stop};
            download::RunSingleHero(context, plan);
        };
        // The failures are dropped here, since EndSingleHero takes only the plan.
        run->end = [this, plan](const auto&) { download::EndSingleHero(window_, plan); };
        break;
    }
    }
    Launch(std::move(run));
}

void DownloadRunner::Launch(std::shared_ptr<Run> run)
{
    // Set before the work is posted, so a trigger that comes before the worker has begun is
    // ignored too.
    busy_ = true;
    const std::stop_token stop = stop_.get_token();
    QMetaObject::invokeMethod(
        workerContext_,
        [this, run, stop] {
            run->body(run->transfers, stop);
            // Must come before the end is posted, so that Failures() is read only after Finish()
            // has returned.
            run->transfers.Finish();
            // The end waits for the window's thread; a runner already gone never shows it.
            QMetaObject::invokeMethod(
                this,
                [this, run] {
                    run->end(run->transfers.Failures());
                    // Cleared before the signal, so a slot called by finished() can start the next
                    // run at once.
                    busy_ = false;
                    emit finished();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace qm::app
