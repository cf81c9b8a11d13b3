/*
 * Ties a Request to one libcurl transfer and turns what came of it into facts and failure texts.
 * CaptureResponse must run before each attempt: it clears the last answer and registers the
 * callbacks, which feed the body and header lines into the request while the transfer runs.
 * ReadResponse then stores the result code, status and header fields. The remaining functions read
 * only the request, so they mean something only after that.
 */
#include "transfer/response_capture.h"

#include <new>
#include <string_view>

#include "http/curl_setup.h"
#include "http/decode_response.h"
#include "http/transfer_failure.h"
#include "transfer/answer_limits.h"
#include "transfer/body_intake.h"

#include "reasons/reasons.h"

namespace qm::transfer {
namespace {

// No exception may reach libcurl: one that comes fails this transfer alone.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    const std::size_t n = size * count;
    try {
        // A count other than n tells libcurl to abort, so a refusal by TakeBody ends the transfer
        // here with a write error.
        return TakeBody(*request, std::string_view(data, n)) ? n : 0;
    } catch (const std::bad_alloc&) {
        // The stored kind marks the transfer as ended by the engine, which rules out a retry, and
        // TransferError reports it in place of libcurl's write error.
        request->callbackFailure = reasons::Kind::OutOfMemory;
    } catch (...) {
        request->callbackFailure = reasons::Kind::AnswerNotTaken;
    }
    return 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    const std::size_t n = size * count;
    try {
        return TakeHeaderLine(*request, std::string_view(data, n)) ? n : 0;
    } catch (const std::bad_alloc&) {
        request->callbackFailure = reasons::Kind::OutOfMemory;
    } catch (...) {
        request->callbackFailure = reasons::Kind::AnswerNotTaken;
    }
    return 0;
}

// The server's time of a good answer's body, as libcurl reads it for its file time:
// Last-Modified of a 2xx answer only. -1 without one.
std::time_t LastModifiedOf(const Request& request)
{
    if (request.status < 200 || request.status >= 300) {
        return -1;
    }
    const std::string value = http::ResponseField(request.headers, "last-modified");
    const std::time_t when = value.empty() ? -1 : curl_getdate(value.c_str(), nullptr);
    // An unreadable date already gives -1; dates before 1970 are folded into the same value, so
    // callers have one "no time" to test for.
    return when >= 0 ? when : -1;
}

}  // namespace

// Fields that span attempts, such as attempts, timeouts and gaveUp, are left alone here; the retry
// schedule relies on the first two adding up.
void CaptureResponse(CURL* easy, Request& request)
{
    ReleaseBody(request);
    request.bodySize = 0;
    request.sizeCap = SizeCap(request);
    request.receivingStatus = 0;
    request.stopReason.clear();
    request.callbackFailure.reset();
    request.transferFailure.clear();
    request.dropped = false;
    request.headers = {};
    request.statusLine.clear();
    request.status = 0;
    request.code = CURLE_OK;
    request.etag.clear();
    request.retryAfter.clear();
    request.lastModified = -1;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    // libcurl keeps this bare pointer, so the request must stay at the same address until the
    // transfer is over.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
}

void ReadResponse(CURL* easy, Request& request, CURLcode result)
{
    request.code = result;
    if (result != CURLE_OK) {
        request.transferFailure = http::TransferFailureReason(easy, result);
    }
    // libcurl stopped this one over the size limit. Setting stopReason makes it count as ended by
    // the engine, so the same oversized file is not asked for again.
    if (result == CURLE_FILESIZE_EXCEEDED) {
        request.stopReason = TooLargeReason(request.sizeCap);
    }
    // Counted over all attempts of the request: at the second time-out RetrySchedule::Schedule
    // refuses another try.
    if (result == CURLE_OPERATION_TIMEDOUT) {
        ++request.timeouts;
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &request.status);
    request.statusLine = http::StatusLine(request.headers);
    request.etag = http::ResponseField(request.headers, "etag");
    request.retryAfter = http::ResponseField(request.headers, "retry-after");
    // Comes after the status is read, because LastModifiedOf accepts only a 2xx status.
    request.lastModified = LastModifiedOf(request);
}

bool Answered(const Request& request)
{
    // The result code is not looked at: a 200 whose body was cut short still counts as answered,
    // so callers must check code as well.
    return request.status > 0 && !request.statusLine.empty() && !EndedByEngine(request);
}

bool EndedByEngine(const Request& request)
{
    return !request.stopReason.empty() || request.callbackFailure.has_value() || request.dropped;
}

Text AnswerText(const Request& request)
{
    return http::DecodeResponseText(request.body);
}

std::string StatusReason(const Request& request)
{
    return reasons::Render(reasons::Kind::HttpStatus, {.status = request.status});
}

std::string TransferError(const Request& request)
{
    if (request.gaveUp) {
        return reasons::Render(reasons::Kind::GaveUp);
    }
    // Goes ahead of transferFailure, which after an aborted callback would only describe the abort
    // and not its cause.
    if (request.callbackFailure) {
        return reasons::Render(*request.callbackFailure);
    }
    if (!request.stopReason.empty()) {
        return request.stopReason;
    }
    // Out of time once the answer had begun: the low-speed floor or the deadline.
    if (request.code == CURLE_OPERATION_TIMEDOUT && !request.statusLine.empty()) {
        return TooSlowReason();
    }
    return request.transferFailure.empty()
               ? reasons::Render(reasons::Kind::NetworkFailed, {.number = static_cast<std::uint64_t>(request.code)})
               : request.transferFailure;
}

// Empty after a single attempt, so it can be appended to a reason without a test.
std::string AfterAttempts(const Request& request)
{
    return request.attempts > 1
               ? reasons::Render(reasons::Kind::Attempts, {.number = static_cast<std::uint64_t>(request.attempts)})
               : std::string();
}

}  // namespace qm::transfer
