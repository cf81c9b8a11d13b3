/*
 * Turns the events of a download into terminal output: captions or a progress line and run
 * summaries on one stream, failures on the other. The event methods, Tick() and Close() take the
 * same mutex, because they share the counts and the line being drawn. progress_ follows the run in
 * hand, while done_, bytes_ and failed_ add up over all runs for the closing summary. Close()
 * comes last and ends the drawing.
 */
#include "app/headless/download_report.h"

#include "app/headless/messages.h"
#include "app/headless/safe_text.h"
#include "text/codepage.h"

#include "reasons/reasons.h"

namespace qm::headless {
namespace {

using download::Kind;

std::string RunLabel(const download::RunRequest& request)
{
    // Any icon kind other than ItemHead gets the inscription label, which fits the two icon runs
    // that RunPlan makes.
    if (request.IsIcons()) {
        return request.OnlyKind() == Kind::ItemHead ? "装备资料" : "铭文资料";
    }
    return "英雄资料";
}

// In the words of the window's summary: "<label>：11,291 个文件，1.48 GB，用时 56 秒，失败 0".
std::string SummaryLine(const std::string& label, std::size_t files, std::uint64_t bytes, std::int64_t seconds,
                        std::size_t failed)
{
    // Duration() gives GBK text while the other parts are UTF-8, so it is converted before they
    // are joined.
    return label + "：" + present::GroupedNumber(files) + " 个文件，" + present::ByteSize(bytes) + "，用时 "
           + text::GbkToUtf8(present::Duration(seconds)) + "，失败 " + present::GroupedNumber(failed);
}

}  // namespace

// Captions as lines; notices are answered OK unseen, what failed is told on stderr.
class DownloadReport::CaptionPrinter : public present::WindowView {
public:
    explicit CaptionPrinter(std::ostream& out)
        : out_(out)
    {
    }
    // Captions carry names from the site's lists.
    void SetStatus(const text::Text& caption) override
    {
        out_ << SafeForTerminal(text::GbkToUtf8(caption)) << '\n' << std::flush;
    }
    void SetEnabled(present::Control, bool) override {}
    int ShowNotice(const text::Text&, const text::Text&, const text::Text&, present::NoticeIcon, const text::Text&,
                   present::NoticeOffer) override
    {
        return 1;
    }

private:
    std::ostream& out_;
};

DownloadReport::DownloadReport(Verbosity verbosity, bool terminal, std::size_t runs, std::ostream& out,
                               std::ostream& err)
    : verbosity_(verbosity)
    , terminal_(terminal)
    , runs_(runs)
    , out_(out)
    , err_(err)
    , line_(out)
{
    // Only Verbose has a presenter, so the event methods test presenter_ before using it. The
    // printer is made first because the presenter is built on it.
    if (verbosity_ == Verbosity::Verbose) {
        printer_ = std::make_unique<CaptionPrinter>(out_);
        presenter_ = std::make_unique<present::Presenter>(*printer_);
    }
}

DownloadReport::~DownloadReport() = default;

void DownloadReport::OnRunStarted(const download::RunStarted& started)
{
    std::lock_guard lock(mutex_);
    progress_.OnRunStarted(started);
    if (presenter_) {
        presenter_->OnRunStarted(started);
    }
}

void DownloadReport::OnStep(const download::StepEvent& step)
{
    std::lock_guard lock(mutex_);
    if (presenter_) {
        presenter_->OnStep(step);
    }
}

void DownloadReport::OnFile(const transfer::FileOutcome& file)
{
    std::lock_guard lock(mutex_);
    progress_.OnFile(file);
    // Failed files are counted here too: with 10 files of which 2 failed, the summary says 10
    // files and 2 failures.
    ++done_;
    bytes_ += file.bytes;
    if (file.status != transfer::FileStatus::Failed) {
        return;
    }
    ++failed_;
    // The progress line is taken away first, or the message would land on the end of it.
    ClearLine();
    // A failure without a local path is told by its address, which needs converting from GBK.
    const std::string where = file.path.empty() ? text::GbkToUtf8(file.url) : file.path.string();
    const std::string reason = file.reason.empty() ? reasons::Render(reasons::Kind::Unknown) : file.reason;
    err_ << SafeForTerminal(where) << ": " << SafeForTerminal(reason) << '\n' << std::flush;
}

void DownloadReport::OnFilesKnown(std::size_t known)
{
    std::lock_guard lock(mutex_);
    progress_.OnFilesKnown(known);
}

void DownloadReport::OnRunFinished(const download::RunFinished& finished)
{
    std::lock_guard lock(mutex_);
    // Read before progress_ hears of the end, so that the line below shows this run's own figures.
    const std::size_t runDone = progress_.Done();
    const std::size_t runFailed = progress_.Failed();
    const std::uint64_t runBytes = progress_.Bytes();
    progress_.OnRunFinished(finished);
    ++runsEnded_;
    if (presenter_) {
        presenter_->OnRunFinished(finished);
    }
    // With a single run, the closing summary already says it all.
    if (verbosity_ == Verbosity::Normal && runs_ > 1) {
        ClearLine();
        out_ << SummaryLine(RunLabel(finished.request), runDone, runBytes, platform::SecondsSince(finished.start),
                            runFailed)
             << '\n'
             << std::flush;
    }
}

void DownloadReport::OnCatalogueFailed(const download::CatalogueFailed& failed)
{
    std::lock_guard lock(mutex_);
    // RunDownload reads this count after loading to decide whether to give up before any run.
    ++failedCatalogues_;
    ClearLine();
    err_ << SafeForTerminal(CatalogueFailureText(failed.list, failed.reason)) << '\n' << std::flush;
}

void DownloadReport::Tick()
{
    if (!ShowsProgressLine()) {
        return;
    }
    std::lock_guard lock(mutex_);
    // The signal watcher in RunDownload outlives Close(), so a late tick could otherwise draw a
    // progress line below the summary.
    if (closed_) {
        return;
    }
    if (progress_.Running()) {
        Draw(SafeForTerminal(text::GbkToUtf8(progress_.Line(platform::CurrentTime()))));
    } else if (runsEnded_ == 0) {
        // Shown only until the first run starts; in a gap between later runs nothing new is drawn.
        Draw("正在加载列表……");
    }
}

void DownloadReport::Close(bool stopped, bool summary)
{
    std::lock_guard lock(mutex_);
    ClearLine();
    // Set before the early return, so that ticks end even when no summary is wanted.
    closed_ = true;
    if (!summary || verbosity_ == Verbosity::Quiet) {
        return;
    }
    out_ << SummaryLine("本次", done_, bytes_, platform::SecondsSince(begun_), failed_) << (stopped ? "（已停止）" : "")
         << '\n'
         << std::flush;
}

std::size_t DownloadReport::FailedFiles() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

std::size_t DownloadReport::FailedCatalogues() const
{
    std::lock_guard lock(mutex_);
    return failedCatalogues_;
}

// Takes no lock itself: Tick() calls it with mutex_ held.
void DownloadReport::Draw(const std::string& line)
{
    line_.Draw(line);
}

// Callers hold mutex_ here as well, which keeps a tick from redrawing the line between the
// clearing and the text that follows.
void DownloadReport::ClearLine()
{
    line_.Clear();
}

}  // namespace qm::headless
