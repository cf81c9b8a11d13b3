#pragma once

#include <curl/curl.h>

#include <string>

#include "transfer/request.h"

namespace qm::transfer {

// Points the handle's body and header callbacks at the request, whose answer of any
// earlier attempt is cleared.
void CaptureResponse(CURL* easy, Request& request);

// What the finished transfer gave: its result code, the final status and the fields of
// the final response the engine acts on.
void ReadResponse(CURL* easy, Request& request, CURLcode result);

// A response arrived: a status line with a status, and the engine did not end it.
bool Answered(const Request& request);

// A status the engine follows when it comes with a Location.
inline bool IsRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The engine ended the transfer itself (see Request::stopReason): never retried.
bool EndedByEngine(const Request& request);

// The page text of the body, as WebRequest gives it.
Text AnswerText(const Request& request);

// "服务器答复 404", whatever phrase the status line carries.
std::string StatusReason(const Request& request);

// Why no answer came (the engine's own limits first), as a person reads it.
std::string TransferError(const Request& request);

// "（共试 3 次）" when it took more than one.
std::string AfterAttempts(const Request& request);

}  // namespace qm::transfer
