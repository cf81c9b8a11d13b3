#pragma once

#include <curl/curl.h>

#include <string>

namespace qm::http {

// Why the transfer on `easy` ended with `code`, as a person reads it (UTF-8): no such host,
// refused, timed out, reset, a certificate not trusted or expired, and so on. Read from the
// handle's own record of the transfer (the system's error number, the certificate check's
// result, the proxy's answer), never from libcurl's words. Call it before the handle is
// used again.
std::string TransferFailureReason(CURL* easy, CURLcode code);

}  // namespace qm::http
