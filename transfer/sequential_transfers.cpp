#include <string>

#include "http/get_bytes.h"
#include "http/web_request.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "transfer/answer_limits.h"
#include "transfer/transfers.h"

#include "reasons/reasons.h"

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

}  // namespace

FetchedText SequentialTransfers::FetchText(const Text& url)
{
    http::WebRequestOptions options;
    FetchedText result;
    result.text = http::WebRequest(url, options);
    result.status = StatusOf(options);
    result.answered = result.status != 0;
    if (!result.answered || result.status >= 400) {
        // Without an answer the client's numbered text says where the exchange failed.
        result.failure = result.answered ? reasons::Render(reasons::Kind::HttpStatus, {.status = result.status})
                                         : text::GbkToUtf8(options.StatusText);
        RecordFailure({url, {}, result.failure});
    }
    return result;
}

Text SequentialTransfers::Probe(const Text& url)
{
    return http::WebRequest(url);
}

void SequentialTransfers::DownloadFile(const Text& url, const FilePath& path)
{
    const Ticket ticket = Open();
    // One at a time, but held to the same size and time as the engine's downloads.
    http::FetchResult fetched = http::HttpGet(url, {FileCap(path), false, true});
    if (!fetched.Good()) {
        SettleFailed(ticket, {url, path, fetched.Failure()});
        return;
    }
    StoreAnswer(ticket, url, path, fetched.body);
}

void SequentialTransfers::WriteText(const FilePath& path, const Text& text, bool keepExisting)
{
    StoreText(Open(), path, text, keepExisting);
}

void SequentialTransfers::CreateFolder(const FilePath& path)
{
    if (const platform::IoResult created = platform::CreateFolder(path); !created) {
        RecordFailure({{}, path, created.reason});
    }
}

}  // namespace qm::transfer
