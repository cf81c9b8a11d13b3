#include "transfer/response_capture.h"

#include "http/curl_setup.h"
#include "http/decode_response.h"

namespace qm::transfer {
namespace {

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    const std::size_t n = size * count;
    return http::AppendWithinLimit(request->body, request->tooLarge, data, n) ? n : 0;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    const std::size_t n = size * count;
    http::AddResponseHeaderLine(request->headers, std::string_view(data, n));
    return n;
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
    return when >= 0 ? when : -1;
}

}  // namespace

void CaptureResponse(CURL* easy, Request& request)
{
    request.body.clear();
    request.headers = {};
    request.statusLine.clear();
    request.tooLarge = false;
    request.status = 0;
    request.code = CURLE_OK;
    request.etag.clear();
    request.retryAfter.clear();
    request.lastModified = -1;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &request);
}

void ReadResponse(CURL* easy, Request& request, CURLcode result)
{
    request.code = result;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &request.status);
    request.statusLine = http::StatusLine(request.headers);
    request.etag = http::ResponseField(request.headers, "etag");
    request.retryAfter = http::ResponseField(request.headers, "retry-after");
    request.lastModified = LastModifiedOf(request);
}

bool Answered(const Request& request)
{
    return request.status > 0 && !request.statusLine.empty() && !request.tooLarge;
}

Text AnswerText(const Request& request)
{
    return http::DecodeResponseText(request.body);
}

std::string StatusReason(const Request& request)
{
    const std::size_t space = request.statusLine.find(' ');
    return space == Text::npos ? std::to_string(request.status) : request.statusLine.substr(space + 1);
}

std::string TransferError(const Request& request)
{
    if (request.gaveUp) {
        return "server not reachable (given up after repeated failures)";
    }
    return request.tooLarge ? "body larger than the size limit" : curl_easy_strerror(request.code);
}

std::string AfterAttempts(const Request& request)
{
    return request.attempts > 1 ? " (after " + std::to_string(request.attempts) + " attempts)" : std::string();
}

}  // namespace qm::transfer
