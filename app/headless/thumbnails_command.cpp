/*
 * Finds the pictures below the output folder, has the maker it was given create their thumbnails,
 * and tells the user how it went. RunThumbnails checks the folder, opens it once and walks it from
 * that descriptor, then starts the signal thread and calls the maker, which returns when the work
 * has ended. Results from the workers and ticks from the signal thread meet in ThumbnailReport,
 * where one mutex covers the counters, the progress line and the output. The counters give first
 * the summary, then the exit status.
 */
#include "app/headless/thumbnails_command.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <mutex>

#include "app/headless/download_command.h"
#include "app/headless/exit_status.h"
#include "app/headless/safe_text.h"
#include "app/headless/stop_signals.h"
#include "app/headless/terminal_line.h"
#include "app/present/run_progress.h"
#include "download/hero_ref.h"
#include "platform/beneath.h"
#include "platform/clock.h"
#include "platform/contained_path.h"
#include "platform/tree_walk.h"
#include "text/codepage.h"

#include "reasons/reasons.h"

namespace qm::headless {
namespace {

namespace fs = std::filesystem;
using State = PictureThumbnail::State;

std::string Number(std::size_t value)
{
    return text::GbkToUtf8(present::GroupedNumber(value));
}

// Lower-cases A to Z by hand, so the locale has no say: photo.JPG matches, and other bytes stay as
// they are. The name alone decides; the contents are not looked at here.
bool IsPicture(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

// What the command tells while it goes: the progress line on a terminal (redrawn by
// Tick), pictures without a thumbnail and unreadable folders on stderr as they come, one
// line each, the summary at the end. Pictures are reported from the workers, ticks from
// the signal thread.
class ThumbnailReport {
public:
    ThumbnailReport(bool terminal, std::ostream& out, std::ostream& err)
        : terminal_(terminal)
        , out_(out)
        , err_(err)
        , line_(out)
    {
    }

    void SetTotal(std::size_t total)
    {
        std::lock_guard lock(mutex_);
        total_ = total;
    }

    // Folders are counted apart from pictures, so done_ does not move. The added slash marks the
    // path as a folder in the message.
    void OnUnreadableFolder(const fs::path& folder, const std::string& reason)
    {
        std::lock_guard lock(mutex_);
        ++unreadableFolders_;
        Say(folder.native() + "/", reasons::Render(reasons::Kind::FolderUnreadable) + "（" + reason + "）");
    }

    void OnPicture(const PictureThumbnail& picture)
    {
        std::lock_guard lock(mutex_);
        // Counts each reported picture whatever its state, so that Status can tell a run that
        // ended early from a full one.
        ++done_;
        switch (picture.state) {
        case State::Current:
            ++current_;
            break;
        case State::Made:
            ++made_;
            break;
        case State::Broken:
            ++broken_;
            Say(picture.picture.native(), picture.reason);
            break;
        case State::TooLarge:
            ++tooLarge_;
            Say(picture.picture.native(), picture.reason);
            break;
        case State::Failed:
            ++unreadable_;
            Say(picture.picture.native(), picture.reason);
            break;
        case State::CacheUnusable:
            // Every picture would say the same: once is enough, and the pictures are fine. The
            // reason names the cache's folder.
            if (unstored_++ == 0) {
                // Clears the progress line itself, because this message carries no picture's path
                // and does not go through Say.
                line_.Clear();
                err_ << SafeForTerminal(picture.reason.empty() ? reasons::Render(reasons::Kind::CacheUnwritable)
                                                               : picture.reason)
                     << '\n'
                     << std::flush;
            }
            break;
        }
    }

    void Tick()
    {
        std::lock_guard lock(mutex_);
        // The signal thread goes on ticking after Close until StopSignals is destroyed; closed_
        // keeps the progress line from coming back below the summary.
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
        out_ << "缩略图：" << Number(total_) << " 张图片，新建 " << Number(made_) << "，已有 " << Number(current_)
             << "，损坏 " << Number(broken_) << "，太大 " << Number(tooLarge_);
        if (unreadable_ > 0) {
            out_ << "，无法读取 " << Number(unreadable_);
        }
        if (unreadableFolders_ > 0) {
            out_ << "，文件夹无法读取 " << Number(unreadableFolders_);
        }
        if (unstored_ > 0) {
            out_ << "，未能存入缓存 " << Number(unstored_);
        }
        out_ << "，用时 " << text::GbkToUtf8(present::Duration(platform::SecondsSince(begun_)))
             << (stopped ? "（已停止）" : "") << '\n'
             << std::flush;
    }

    // `expected` is the number of pictures found. An unusable cache outranks the other troubles:
    // one picture that could not be stored gives 5 even if others were broken.
    int Status(std::size_t expected) const
    {
        std::lock_guard lock(mutex_);
        if (unstored_ > 0) {
            return ExitCacheUnusable;
        }
        // With 10 pictures found and 9 reported, the result is ExitSomeFailed even if nothing went
        // wrong with the 9.
        const bool whole = broken_ + tooLarge_ + unreadable_ + unreadableFolders_ == 0 && done_ == expected;
        return whole ? ExitOk : ExitSomeFailed;
    }

private:
    // One line, whatever the name and the reason hold.
    void Say(const std::string& where, const std::string& reason)
    {
        // Callers already hold mutex_, which must not be locked a second time here. The progress
        // line goes first, or the message would run into it on a shared terminal; the next tick
        // draws it again.
        line_.Clear();
        err_ << SafeForTerminal(where) << ": "
             << SafeForTerminal(reason.empty() ? reasons::Render(reasons::Kind::Unknown) : reason) << '\n'
             << std::flush;
    }

    const bool terminal_;
    std::ostream& out_;
    std::ostream& err_;
    mutable std::mutex mutex_;
    TerminalLine line_;
    const platform::Moment begun_ = platform::CurrentTime();
    bool closed_ = false;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t made_ = 0;
    std::size_t current_ = 0;
    std::size_t broken_ = 0;
    std::size_t tooLarge_ = 0;
    std::size_t unreadable_ = 0;
    std::size_t unreadableFolders_ = 0;
    std::size_t unstored_ = 0;
};

}  // namespace

// `treeProblem` may be null. Otherwise it is overwritten with what the walk returned, which
// RunThumbnails takes as a failure of the tree itself unless it is empty.
std::vector<fs::path> PicturesUnder(int treeFd, const UnreadableFolderSink& unreadable, std::string* treeProblem)
{
    std::vector<fs::path> pictures;
    platform::TreeVisitor visitor;
    visitor.file = [&pictures](const fs::path& relative) {
        if (IsPicture(relative)) {
            pictures.push_back(relative);
        }
    };
    visitor.unreadable = unreadable;
    const std::string problem = platform::ForEachFileBelow(treeFd, visitor);
    if (treeProblem != nullptr) {
        *treeProblem = problem;
    }
    // Makes the order independent of the one in which the walk meets the files.
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

int RunThumbnails(const ThumbnailsCommand& command, const std::function<void()>& chooseRunDirectory,
                  const ThumbnailMaker& makeThumbnails)
{
    // Has to come before OutputRoot, whose folder lies below the run directory settled here.
    UseRunDirectory(command.directory, chooseRunDirectory);
    const fs::path tree = download::OutputRoot();
    // With an error_code the two checks below return false instead of throwing, so a folder that
    // cannot be examined is answered like a missing one.
    std::error_code error;
    // A folder that is not there is a mistake in the command line, not a broken picture.
    if (!fs::is_directory(tree.parent_path(), error)) {
        std::cerr << "quillmere：没有这个文件夹：" << SafeForTerminal(tree.parent_path().native()) << '\n';
        return ExitUsage;
    }
    if (!fs::exists(tree, error)) {
        std::cerr << "quillmere：" << SafeForTerminal(tree.parent_path().native()) << " 里没有“"
                  << platform::ContainedRootName << "”文件夹\n";
        return ExitUsage;
    }
    // `root` owns the descriptor and PictureSet carries only its number, so `root` must live until
    // the maker has returned.
    platform::OpenedFile root = platform::OpenFolder(tree);
    if (!root.fd) {
        std::cerr << SafeForTerminal(tree.native()) << "/: " << reasons::Render(reasons::Kind::FolderUnreadable) << "（"
                  << SafeForTerminal(root.problem) << "）\n";
        return ExitSomeFailed;
    }

    ThumbnailReport report(isatty(STDOUT_FILENO) == 1, std::cout, std::cerr);
    PictureSet pictures;
    pictures.root = tree;
    pictures.rootFd = root.fd.Get();
    std::string treeProblem;
    pictures.relative = PicturesUnder(
        root.fd.Get(),
        [&report, &tree](const fs::path& relative, const std::string& reason) {
            // A folder named "." is the tree itself; joining it would leave a stray dot at the end
            // of the printed path.
            report.OnUnreadableFolder(relative == "." ? tree : tree / relative, reason);
        },
        &treeProblem);
    // Counted as an unreadable folder, so that a tree that could not be walked does not end with
    // ExitOk as an empty one would.
    if (!treeProblem.empty()) {
        report.OnUnreadableFolder(tree, treeProblem);
    }
    // Set before the ticks begin, so that the first progress line already shows the real total.
    report.SetTotal(pictures.relative.size());
    // Copies of a stop_source share one state, so a stop requested inside StopSignals reaches the
    // token given to the maker. `signals` is declared after `report` and therefore destroyed
    // before it: its thread is joined while the report it draws on still exists.
    std::stop_source stop;
    // Before the workers start, so that every thread has the signals blocked.
    StopSignals signals(stop, [&report] { report.Tick(); });
    // Without a maker no picture is reported, so Status gives ExitSomeFailed if any was found.
    if (makeThumbnails) {
        makeThumbnails(pictures, stop.get_token(), [&report](const PictureThumbnail& done) { report.OnPicture(done); });
    } else {
        std::cerr << "此程序不能生成缩略图\n";
    }
    // Read once, so that the summary and the returned status agree even if a signal arrives
    // between them. SIGINT, number 2, gives 130, which RunHeadless turns back into the signal once
    // the objects here are destroyed.
    const int caught = signals.Caught();
    report.Close(caught != 0);
    if (caught != 0) {
        return ExitSignalBase + caught;
    }
    return report.Status(pictures.relative.size());
}

}  // namespace qm::headless
