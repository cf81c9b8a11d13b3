#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "download/run_events.h"
#include "platform/clock.h"
#include "text/types.h"

namespace qm::present {

using text::Text;

// What a run has done so far, from its events, and the line that says so: files done of
// files known so far, bytes, rate, time left once it can be told, failures. Between runs
// it keeps the last run's summary. Fed from one thread at a time.
class RunProgress : public download::RunObserver {
public:
    void OnRunStarted(const download::RunStarted& started) override;
    void OnFilesKnown(std::size_t known) override;
    void OnFile(const transfer::FileOutcome& file) override;
    void OnRunFinished(const download::RunFinished& finished) override;

    bool Running() const { return running_; }
    std::size_t Done() const { return done_; }
    std::size_t Known() const { return known_ > done_ ? known_ : done_; }
    std::size_t Failed() const { return failed_; }
    std::uint64_t Bytes() const { return bytes_; }

    // "已完成 1,234 / 11,291 个文件 · 512 MB · 12.3 MB/s · 剩余约 1 分 20 秒 · 失败 2"; the
    // window shows the failures apart, as a button, and asks for the line without them.
    Text Line(platform::Moment now, bool withFailures = true) const;
    // "上次：11,291 个文件，1.48 GB，用时 56 秒，失败 0"; empty before the first run ends.
    Text Summary(bool withFailures = true) const;
    // How much of the run is done, from files done of files known, in whole parts of
    // `parts` (100: percent), rounded down. It never falls during a run: when more files
    // become known it holds until the files done catch up, so a bar fed from it only ever
    // moves forward.
    int Parts(int parts) const;
    int Percent() const { return Parts(100); }

private:
    void Advance();

    bool running_ = false;
    platform::Moment start_{};
    std::size_t known_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::uint64_t bytes_ = 0;
    // The share shown, kept as the files done and known it was taken from.
    std::size_t shareDone_ = 0;
    std::size_t shareOf_ = 1;
    std::optional<Text> summary_;
    std::optional<Text> summaryFailures_;
};

// "1,234"
Text GroupedNumber(std::uint64_t value);
// "512 MB", "1.48 GB", "30.0 KB": three significant figures from KB up, bytes below.
Text ByteSize(std::uint64_t bytes);
// "56 秒", "1 分 20 秒", "2 小时 5 分"
Text Duration(std::int64_t seconds);

}  // namespace qm::present
