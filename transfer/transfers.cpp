#include "transfer/transfers.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "http/get_bytes.h"
#include "http/web_request.h"
#include "text/gbk.h"

namespace qm::transfer {
namespace {

// "404 Not Found" gives 404; a numbered failure text of the client gives 0 as it came
// without response headers.
long StatusOf(const http::WebRequestOptions& options)
{
    const Text& line = options.StatusText;
    if (options.ResponseHeaders.empty() || line.size() < 3) {
        return 0;
    }
    long status = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return 0;
        }
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

bool FileExists(const Text& path)
{
    std::error_code error;
    return std::filesystem::exists(platform::ToLinuxPath(path), error);
}

}  // namespace

std::vector<TransferFailure> Transfers::Failures() const
{
    std::lock_guard lock(mutex_);
    return failures_;
}

void Transfers::RecordFailure(TransferFailure failure)
{
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(failure));
}

bool Transfers::StoreAnswer(const Text& url, const Text& path, const Bytes& body, const platform::FileStamp* stamp)
{
    if (body.empty()) {
        RecordFailure({url, path, "empty answer"});
        return false;
    }
    if (IsPageForMediaFile(path, body)) {
        RecordFailure({url, path, PageForMediaReason});
        return false;
    }
    if (const platform::IoResult written = platform::WriteWholeFile(path, body, stamp); !written) {
        RecordFailure({url, path, written.reason});
        return false;
    }
    return true;
}

FetchedText SequentialTransfers::FetchText(const Text& url)
{
    http::WebRequestOptions options;
    FetchedText result;
    result.text = http::WebRequest(url, options);
    result.status = StatusOf(options);
    result.answered = result.status != 0;
    if (!result.answered || result.status >= 400) {
        RecordFailure({url, {}, options.StatusText});
    }
    return result;
}

Text SequentialTransfers::Probe(const Text& url)
{
    return http::WebRequest(url);
}

void SequentialTransfers::DownloadFile(const Text& url, const Text& path)
{
    http::FetchResult fetched = http::HttpGet(url);
    if (!fetched.Good()) {
        RecordFailure({url, path, fetched.complete ? "status " + std::to_string(fetched.status) : fetched.error});
        return;
    }
    StoreAnswer(url, path, fetched.body);
}

void SequentialTransfers::WriteText(const Text& path, const Text& text, bool keepExisting)
{
    if (keepExisting && FileExists(path)) {
        return;
    }
    if (const platform::IoResult written = platform::WriteWholeFile(path, text::BytesFromText(text)); !written) {
        RecordFailure({{}, path, written.reason});
    }
}

void SequentialTransfers::CreateFolder(const Text& path)
{
    if (const platform::IoResult created = platform::CreateFolder(path); !created) {
        RecordFailure({{}, path, created.reason});
    }
}

bool Transfers::ProbeAndDownload(const Text& url, const Text& path)
{
    if (IsMissing(*this, url)) {
        return true;
    }
    DownloadFile(url, path);
    return false;
}

bool IsPageForMediaFile(const Text& path, const Bytes& body)
{
    static constexpr std::string_view MediaExtensions[] = {".jpg", ".jpeg", ".png", ".gif", ".mp3"};
    const std::size_t dot = path.rfind('.');
    if (dot == Text::npos) {
        return false;
    }
    const Text extension = text::GbkToLowerAscii(std::string_view(path).substr(dot));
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
    return i < body.size() && body[i] == '<';
}

bool IsMissing(Transfers& transfers, const Text& url)
{
    return text::GbkContains(transfers.Probe(url), "404");
}

}  // namespace qm::transfer
