#include "app/window/download_runner.h"

#include <optional>

#include "app/desktop/desktop_progress.h"
#include "app/gallery/saved_tab.h"
#include "app/present/captions.h"
#include "app/window/notice.h"
#include "app/window/progress_strip.h"
#include "download/hero_ref.h"
#include "download/run.h"
#include "text/codepage.h"
#include "transfer/parallel_transfers.h"

namespace qm::app {
namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr int ProgressIntervalMs = 250;

QString Shown(const text::Text& gbk)
{
    return QString::fromStdString(text::GbkToUtf8(gbk));
}

}  // namespace

// Hands each event of the worker's run to the window's thread, in the order the run made
// them; a runner already gone receives none.
class DownloadRunner::Forwarder : public download::RunObserver {
public:
    explicit Forwarder(DownloadRunner& runner)
        : runner_(runner)
    {
    }

    void OnStep(const download::StepEvent& step) override
    {
        Post([step](DownloadRunner& runner) { runner.presenter_.OnStep(step); });
    }
    void OnFilesKnown(std::size_t known) override
    {
        Post([known](DownloadRunner& runner) { runner.progress_.OnFilesKnown(known); });
    }
    void OnFile(const transfer::FileOutcome& file) override
    {
        Post([file](DownloadRunner& runner) {
            runner.progress_.OnFile(file);
            if (file.status == transfer::FileStatus::Failed) {
                runner.failures_.push_back(file);
            }
            emit runner.fileSettled(file);
        });
    }
    void OnRunFinished(const download::RunFinished& finished) override
    {
        Post([finished](DownloadRunner& runner) { runner.Finish(finished); });
    }

private:
    template <typename Call>
    void Post(Call call)
    {
        DownloadRunner* runner = &runner_;
        QMetaObject::invokeMethod(
            runner, [runner, call] { call(*runner); }, Qt::QueuedConnection);
    }

    DownloadRunner& runner_;
};

DownloadRunner::DownloadRunner(MainWindow& window, const catalog::Catalogues& catalogues, QObject* parent)
    : QObject(parent)
    , window_(window)
    , catalogues_(catalogues)
    , presenter_(window)
{
    worker_.setObjectName(QStringLiteral("downloads"));
    workerContext_ = new QObject;
    workerContext_->moveToThread(&worker_);
    connect(&worker_, &QThread::finished, workerContext_, &QObject::deleteLater);
    worker_.start();
    progressTimer_.setInterval(ProgressIntervalMs);
    connect(&progressTimer_, &QTimer::timeout, this, &DownloadRunner::ShowProgress);
    connect(window_.Strip(), &ProgressStrip::stopRequested, this, &DownloadRunner::Stop);
    connect(window_.Strip(), &ProgressStrip::failuresRequested, this, &DownloadRunner::ShowFailures);
    // The saved tab follows the run from its events, never from the disk.
    connect(this, &DownloadRunner::fileSettled, window_.Saved(), &SavedTab::ApplyFile);
}

DownloadRunner::~DownloadRunner()
{
    stop_.request_stop();
    worker_.quit();
    worker_.wait();
    if (busy_) {
        DesktopProgress::ShowTaskbarProgress(0, false);
    }
}

void DownloadRunner::Start(const download::RunRequest& request)
{
    if (busy_) {
        return;
    }
    if (!request.kinds.Empty()) {
        platform::RunLock::Result lock = platform::RunLock::Acquire(download::OutputRoot());
        if (const auto* held = std::get_if<platform::RunLock::HeldBy>(&lock)) {
            presenter_.ShowTreeBusy(download::OutputRoot(), held->pid);
            emit finished();
            return;
        }
        // A tree that cannot hold a lock file cannot hold the downloads either: the run
        // goes on and its failures say why.
        if (auto* taken = std::get_if<platform::RunLock>(&lock)) {
            treeLock_.emplace(std::move(*taken));
        }
    }
    const std::optional<platform::Moment> start = download::StartRun(request, presenter_);
    if (!start) {
        emit finished();
        return;
    }
    busy_ = true;
    // Each run gets its own stop: a Stop ends this run, not the next.
    stop_ = std::stop_source();
    const std::stop_token stop = stop_.get_token();
    progress_.OnRunStarted({request});
    failures_.clear();
    window_.SetRunning(true);
    ShowProgress();
    progressTimer_.start();
    QMetaObject::invokeMethod(
        workerContext_,
        [this, request, started = *start, stop] {
            transfer::ParallelTransfers transfers(stop);
            Forwarder forwarder(*this);
            download::ExecuteRun(request, started, catalogues_, transfers, forwarder, stop);
        },
        Qt::QueuedConnection);
}

void DownloadRunner::Stop()
{
    if (busy_) {
        stop_.request_stop();
    }
}

void DownloadRunner::ShowProgress()
{
    ProgressStrip* strip = window_.Strip();
    strip->SetText(Shown(progress_.Line(platform::CurrentTime(), false)));
    strip->SetFailures(progress_.Failed());
    // The bar and the taskbar show one figure; busy (and empty on the taskbar) until the
    // run knows of a file.
    const int thousandths = progress_.Parts(ProgressStrip::BarMaximum);
    strip->ShowBar(progress_.Known() == 0 ? std::nullopt : std::optional<int>(thousandths));
    DesktopProgress::ShowTaskbarProgress(static_cast<double>(thousandths) / ProgressStrip::BarMaximum, true);
}

void DownloadRunner::Finish(const download::RunFinished& run)
{
    progressTimer_.stop();
    progress_.OnRunFinished(run);
    failures_ = run.failures;
    const QString summary = Shown(progress_.Summary());
    window_.Strip()->SetText(Shown(progress_.Summary(false)));
    window_.Strip()->SetFailures(failures_.size());
    window_.Strip()->HideBar();
    window_.SetRunning(false);
    DesktopProgress::ShowTaskbarProgress(1.0, false);
    if (!window_.isActiveWindow()) {
        DesktopProgress::Notify(QString::fromUtf8(run.stopped ? "下载已停止" : "下载完成"), summary,
                                present::OffersOutputFolder(run) ? download::OutputRoot() : transfer::FilePath(), this);
    }
    // The completion notice is modal: everything above is shown before it waits.
    presenter_.OnRunFinished(run);
    treeLock_.reset();
    busy_ = false;
    emit finished();
}

void DownloadRunner::ShowFailures()
{
    if (failures_.empty()) {
        return;
    }
    Notice notice;
    notice.mainInstruction = text::Gbk("有 ") + std::to_string(failures_.size()) + text::Gbk(" 个文件未能下载");
    notice.windowTitle = text::Gbk("未能下载的文件");
    notice.content = text::Gbk(busy_ ? "到目前为止未能下载的文件和原因：" : "上次下载未能下载的文件和原因：");
    notice.icon = static_cast<int>(present::NoticeIcon::Refusal);
    notice.details = present::FailureDetails(failures_);
    notice.detailsOpen = true;
    app::ShowNotice(&window_, notice);
}

}  // namespace qm::app
