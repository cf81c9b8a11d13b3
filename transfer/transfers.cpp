/*
 * Carries a file operation from Open, which takes a ticket from the observer, to one of the Settle
 * functions, which reports the outcome through Tell. StoreAnswer and StoreText do the writing in
 * between and settle the ticket on every path they return by. Failures also go into a list guarded
 * by mutex_, while the observer pointer is atomic and read without that lock.
 */
#include "transfer/transfers.h"

#include <system_error>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "text/gbk.h"

#include "reasons/reasons.h"

namespace qm::transfer {
namespace {

bool FileExists(const FilePath& path)
{
    std::error_code error;
    // The error_code form does not throw: a path that cannot be examined counts as absent, and
    // StoreText then goes on to try the write.
    return std::filesystem::exists(path, error);
}

}  // namespace

void Transfers::SetFileObserver(FileObserver* observer)
{
    observer_.store(observer);
}

std::vector<TransferFailure> Transfers::Failures() const
{
    // Returns a copy made under the lock, since other threads may be adding failures meanwhile.
    std::lock_guard lock(mutex_);
    return failures_;
}

Transfers::Ticket Transfers::Open()
{
    FileObserver* observer = observer_.load();
    return observer != nullptr ? observer->Opened() : 0;
}

void Transfers::Tell(Ticket ticket, FileStatus status, const Text& url, const FilePath& path, std::string reason,
                     std::uint64_t bytes)
{
    FileObserver* observer = observer_.load();
    if (observer == nullptr) {
        return;
    }
    FileOutcome outcome;
    outcome.status = status;
    outcome.path = path;
    outcome.url = url;
    outcome.reason = std::move(reason);
    outcome.bytes = bytes;
    observer->Settled(ticket, std::move(outcome));
}

void Transfers::SettleWritten(Ticket ticket, const Text& url, const FilePath& path, std::uint64_t bytes)
{
    Tell(ticket, FileStatus::Written, url, path, {}, bytes);
}

void Transfers::SettleKept(Ticket ticket, const Text& url, const FilePath& path)
{
    Tell(ticket, FileStatus::Kept, url, path, {}, 0);
}

void Transfers::SettleMissing(Ticket ticket, const Text& url, const FilePath& path)
{
    Tell(ticket, FileStatus::Missing, url, path, {}, 0);
}

void Transfers::SettleFailed(Ticket ticket, TransferFailure failure)
{
    {
        // The lock ends with this block, before the observer is called: an observer that asked for
        // Failures() while it was held would deadlock. The list takes a copy because the failure
        // is still needed for Tell.
        std::lock_guard lock(mutex_);
        failures_.push_back(failure);
    }
    Tell(ticket, FileStatus::Failed, failure.url, failure.path, std::move(failure.reason), 0);
}

void Transfers::SettleStopped(Ticket ticket, const Text& url, const FilePath& path)
{
    Tell(ticket, FileStatus::Stopped, url, path, reasons::Render(reasons::Kind::Stopped), 0);
}

void Transfers::RecordFailure(TransferFailure failure)
{
    // The ticket is opened and settled in one go, so the observer first hears of such an operation
    // when it has already failed.
    SettleFailed(Open(), std::move(failure));
}

bool Transfers::StoreAnswer(Ticket ticket, const Text& url, const FilePath& path, const Bytes& body,
                            const platform::FileStamp* stamp)
{
    // Both checks on the body come before the write, so a rejected answer leaves an earlier file
    // of that name untouched.
    if (body.empty()) {
        SettleFailed(ticket, {url, path, reasons::Render(reasons::Kind::EmptyAnswer)});
        return false;
    }
    if (IsPageForMediaFile(path, body)) {
        SettleFailed(ticket, {url, path, PageForMediaReason()});
        return false;
    }
    if (const platform::IoResult written = platform::WriteWholeFile(path, body, stamp); !written) {
        SettleFailed(ticket, {url, path, written.reason});
        return false;
    }
    SettleWritten(ticket, url, path, body.size());
    return true;
}

bool Transfers::StoreAnswer(const Text& url, const FilePath& path, const Bytes& body)
{
    return StoreAnswer(Open(), url, path, body);
}

bool Transfers::StoreText(Ticket ticket, const FilePath& path, const Text& text, bool keepExisting)
{
    // Keeping the file is a normal outcome, not a failure, yet the result is false because nothing
    // was written.
    if (keepExisting && FileExists(path)) {
        SettleKept(ticket, {}, path);
        return false;
    }
    const Bytes bytes = text::BytesFromText(text);
    if (const platform::IoResult written = platform::WriteWholeFile(path, bytes); !written) {
        SettleFailed(ticket, {{}, path, written.reason});
        return false;
    }
    SettleWritten(ticket, {}, path, bytes.size());
    return true;
}

bool Transfers::ProbeAndDownload(const Text& url, const FilePath& path)
{
    if (IsMissing(*this, url)) {
        // A ticket is opened only on this branch. DownloadFile opens its own, so opening one
        // before the probe would leave it unsettled whenever the picture exists.
        SettleMissing(Open(), url, path);
        return true;
    }
    DownloadFile(url, path);
    // False says only that the picture was not missing; a download that failed returns it too.
    return false;
}

bool IsPageForMediaFile(const FilePath& path, const Bytes& body)
{
    static constexpr std::string_view MediaExtensions[] = {".jpg", ".jpeg", ".png", ".gif", ".mp3"};
    // Lower-cased so that "A.JPG" is checked like "a.jpg".
    const Text extension = text::GbkToLowerAscii(path.extension().string());
    if (std::find(std::begin(MediaExtensions), std::end(MediaExtensions), extension) == std::end(MediaExtensions)) {
        return false;
    }
    // No picture or sound format begins with "<"; every HTML page does, after white space
    // and perhaps a byte order mark.
    std::size_t i = 0;
    if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
        i = 3;
    }
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) {
        ++i;
    }
    // For the bytes EF BB BF 0D 0A 3C, i moves to 3 past the mark and to 5 past the line break,
    // where "<" gives true. An empty or all-blank body runs off the end and gives false.
    return i < body.size() && body[i] == '<';
}

std::string PageForMediaReason()
{
    return reasons::Render(reasons::Kind::PageInsteadOfFile);
}

bool IsMissing(Transfers& transfers, const Text& url)
{
    return text::GbkContains(transfers.Probe(url), "404");
}

}  // namespace qm::transfer
