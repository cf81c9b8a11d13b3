/*
 * Counts a run's files, failures and bytes as events arrive, and words them as a progress line or
 * a closing summary. Starting a run clears the counters but leaves the previous summary readable
 * until the new run finishes. The share behind the progress bar is kept apart from the raw counts,
 * as a fraction that is replaced only by a larger one. Nothing here locks, so events and queries
 * must not overlap across threads.
 */
#include "app/present/run_progress.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "text/codepage.h"

namespace qm::present {
namespace {

using text::Gbk;

// Too early an estimate swings wildly; wait for a few files and a little time.
constexpr std::size_t FilesBeforeEstimate = 5;
constexpr double SecondsBeforeEstimate = 2.0;

double SecondsBetween(platform::Moment from, platform::Moment to)
{
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

Text GroupedNumber(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    // Works from the right, so an insertion never shifts the positions still to come: "1234567"
    // becomes "1234,567", then "1,234,567".
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

Text ByteSize(std::uint64_t bytes)
{
    static const char* const Units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Moves up at 1000 rather than 1024 to keep four digits out of the number: 1000 KB is shown as
    // "0.98 MB". The last unit has no successor, so larger values stay in TB.
    while (value >= 1000.0 && unit + 1 < std::size(Units)) {
        value /= 1024.0;
        ++unit;
    }
    char shown[32];
    // The decimals shrink as the value grows: 1.48, then 30.0, then 512.
    const int decimals = value >= 100.0 ? 0 : value >= 10.0 ? 1 : 2;
    std::snprintf(shown, sizeof shown, "%.*f %s", decimals, value, Units[unit]);
    return shown;
}

Text Duration(std::int64_t seconds)
{
    if (seconds < 0) {
        seconds = 0;
    }
    if (seconds < 60) {
        return std::to_string(seconds) + Gbk(" 秒");
    }
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + Gbk(" 分 ") + std::to_string(seconds % 60) + Gbk(" 秒");
    }
    // Leftover seconds are dropped from an hour up: 7530 gives "2 小时 5 分".
    return std::to_string(seconds / 3600) + Gbk(" 小时 ") + std::to_string(seconds % 3600 / 60) + Gbk(" 分");
}

void RunProgress::OnRunStarted(const download::RunStarted&)
{
    running_ = true;
    start_ = platform::CurrentTime();
    known_ = done_ = failed_ = 0;
    bytes_ = 0;
    shareDone_ = 0;
    // Parts divides by this, so it starts at 1 and not 0.
    shareOf_ = 1;
}

void RunProgress::OnFilesKnown(std::size_t known)
{
    // Replaces the earlier total, so the caller passes the full count each time and not an
    // increment.
    known_ = known;
    Advance();
}

// At 5 of 10 the share is 5/10. If 20 files become known it holds, since 5 × 10 is not above 5 ×
// 20, and it moves again at the 11th file, where 110 exceeds 100.
void RunProgress::Advance()
{
    // Compared as fractions: done / known above shareDone / shareOf.
    if (Known() > 0 && done_ * shareOf_ > shareDone_ * Known()) {
        shareDone_ = done_;
        shareOf_ = Known();
    }
}

void RunProgress::OnFile(const transfer::FileOutcome& file)
{
    // A failed file counts as done too, so a run with failures can still reach its full share.
    ++done_;
    bytes_ += file.bytes;
    if (file.status == transfer::FileStatus::Failed) {
        ++failed_;
    }
    Advance();
}

void RunProgress::OnRunFinished(const download::RunFinished& finished)
{
    running_ = false;
    const std::int64_t seconds = platform::SecondsSince(finished.start);
    const Text stopped = finished.stopped ? Gbk("（已停止）") : Text{};
    summary_ =
        Gbk("上次：") + GroupedNumber(done_) + Gbk(" 个文件，") + ByteSize(bytes_) + Gbk("，用时 ") + Duration(seconds);
    // Taken before the stopped mark is added to the plain summary, so that the mark comes last in
    // both texts.
    summaryFailures_ = *summary_ + Gbk("，失败 ") + GroupedNumber(failed_) + stopped;
    *summary_ += stopped;
}

Text RunProgress::Line(platform::Moment now, bool withFailures) const
{
    const Text dot = Gbk(" · ");
    Text line = Gbk("已完成 ") + GroupedNumber(done_) + " / " + GroupedNumber(Known()) + Gbk(" 个文件") + dot
                + ByteSize(bytes_);
    const double elapsed = SecondsBetween(start_, now);
    // Avoids dividing by zero or by a tiny interval just after the start.
    if (elapsed > 0.5) {
        line += dot + ByteSize(static_cast<std::uint64_t>(static_cast<double>(bytes_) / elapsed)) + "/s";
    }
    if (done_ >= FilesBeforeEstimate && elapsed >= SecondsBeforeEstimate && Known() > done_) {
        // Average time per finished file times the files left: 100 of 300 done in 10 seconds
        // leaves 0.1 × 200, about 20 seconds.
        const double left = elapsed / static_cast<double>(done_) * static_cast<double>(Known() - done_);
        line += dot + Gbk("剩余约 ") + Duration(static_cast<std::int64_t>(left + 0.5));
    }
    if (withFailures) {
        line += dot + Gbk("失败 ") + GroupedNumber(failed_);
    }
    return line;
}

Text RunProgress::Summary(bool withFailures) const
{
    return (withFailures ? summaryFailures_ : summary_).value_or(Text{});
}

int RunProgress::Parts(int parts) const
{
    // Multiplies before dividing to keep the fraction: 2 of 3 files in 100 parts is 200 / 3,
    // giving 66.
    return static_cast<int>(shareDone_ * static_cast<std::size_t>(parts) / shareOf_);
}

}  // namespace qm::present
