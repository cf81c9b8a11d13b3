#include "app/headless/thumbnails_command.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <mutex>

#include "app/headless/download_command.h"
#include "app/headless/exit_status.h"
#include "app/headless/stop_signals.h"
#include "app/headless/terminal_line.h"
#include "app/present/run_progress.h"
#include "download/hero_ref.h"
#include "platform/clock.h"
#include "platform/tree_walk.h"
#include "text/codepage.h"

namespace qm::headless {
namespace {

namespace fs = std::filesystem;
using State = PictureThumbnail::State;

std::string Number(std::size_t value)
{
    return text::GbkToUtf8(present::GroupedNumber(value));
}

bool IsPicture(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

// What the command tells while it goes: the progress line on a terminal (redrawn by
// Tick), broken pictures on stderr as they come, the summary at the end. Pictures are
// reported from the workers, ticks from the signal thread.
class ThumbnailReport {
public:
    ThumbnailReport(bool terminal, std::size_t total, std::ostream& out, std::ostream& err)
        : terminal_(terminal)
        , total_(total)
        , out_(out)
        , err_(err)
        , line_(out)
    {
    }

    void OnPicture(const PictureThumbnail& picture)
    {
        std::lock_guard lock(mutex_);
        ++done_;
        if (picture.state == State::Made) {
            ++made_;
        } else if (picture.state == State::Broken || picture.state == State::Failed) {
            ++broken_;
            line_.Clear();
            // The path exactly as on disk: bytes, not a quoted or re-encoded form.
            err_ << picture.picture.native() << ": " << (picture.reason.empty() ? "原因不明" : picture.reason) << '\n'
                 << std::flush;
        }
    }

    void Tick()
    {
        std::lock_guard lock(mutex_);
        if (terminal_ && !closed_) {
            line_.Draw("缩略图：已完成 " + Number(done_) + " / " + Number(total_) + " 张图片 · 新建 " + Number(made_)
                       + " · 损坏 " + Number(broken_));
        }
    }

    void Close(bool stopped)
    {
        std::lock_guard lock(mutex_);
        line_.Clear();
        closed_ = true;
        out_ << "缩略图：" << Number(total_) << " 张图片，新建 " << Number(made_) << "，已有 "
             << Number(done_ - made_ - broken_) << "，损坏 " << Number(broken_) << "，用时 "
             << text::GbkToUtf8(present::Duration(platform::SecondsSince(begun_))) << (stopped ? "（已停止）" : "")
             << '\n'
             << std::flush;
    }

    std::size_t Broken() const
    {
        std::lock_guard lock(mutex_);
        return broken_;
    }
    std::size_t Done() const
    {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    const bool terminal_;
    const std::size_t total_;
    std::ostream& out_;
    std::ostream& err_;
    mutable std::mutex mutex_;
    TerminalLine line_;
    const platform::Moment begun_ = platform::CurrentTime();
    bool closed_ = false;
    std::size_t done_ = 0;
    std::size_t made_ = 0;
    std::size_t broken_ = 0;
};

}  // namespace

std::vector<fs::path> PicturesUnder(const fs::path& tree)
{
    std::vector<fs::path> pictures;
    platform::ForEachFileBelow(tree, [&pictures](const fs::path& path) {
        if (IsPicture(path)) {
            pictures.push_back(path);
        }
    });
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

int RunThumbnails(const ThumbnailsCommand& command, const std::function<void()>& chooseRunDirectory,
                  const ThumbnailMaker& makeThumbnails)
{
    UseRunDirectory(command.directory, chooseRunDirectory);
    const fs::path tree = download::OutputRoot();
    std::error_code error;
    if (!fs::is_directory(tree, error)) {
        std::cerr << "没有找到文件夹 " << tree.native() << '\n';
        return ExitSomeFailed;
    }
    const std::vector<fs::path> pictures = PicturesUnder(tree);
    ThumbnailReport report(isatty(STDOUT_FILENO) == 1, pictures.size(), std::cout, std::cerr);
    std::stop_source stop;
    // Before the workers start, so that every thread has the signals blocked.
    StopSignals signals(stop, [&report] { report.Tick(); });
    if (makeThumbnails) {
        makeThumbnails(pictures, stop.get_token(), [&report](const PictureThumbnail& done) { report.OnPicture(done); });
    } else {
        std::cerr << "此程序不能生成缩略图\n";
    }
    const int caught = signals.Caught();
    report.Close(caught != 0);
    if (caught != 0) {
        return ExitSignalBase + caught;
    }
    return report.Broken() > 0 || report.Done() < pictures.size() ? ExitSomeFailed : ExitOk;
}

}  // namespace qm::headless
