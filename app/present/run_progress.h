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

    // "已完成 1,234 / 11,291 个文件 · 512 MB · 12.3 MB/s · 剩余约 1 分 20 秒 · 失败 2"
    Text Line(platform::Moment now) const;
    // "上次：11,291 个文件，1.48 GB，用时 56 秒，失败 0"; empty before the first run ends.
    Text Summary() const;
    // 0 to 100 while running, from files done of files known.
    int Percent() const;

private:
    bool running_ = false;
    platform::Moment start_{};
    std::size_t known_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::uint64_t bytes_ = 0;
    std::optional<Text> summary_;
};

// "1,234"
Text GroupedNumber(std::uint64_t value);
// "512 MB", "1.48 GB", "30.0 KB": three significant figures from KB up, bytes below.
Text ByteSize(std::uint64_t bytes);
// "56 秒", "1 分 20 秒", "2 小时 5 分"
Text Duration(std::int64_t seconds);

}  // namespace qm::present
