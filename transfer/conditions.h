#pragma once

#include "http/curl_setup.h"
#include "platform/files.h"
#include "transfer/request.h"

namespace qm::transfer {

// The stamp of a written answer: the server's time for it (or the time of writing), and
// as origin the address, the entity tag, the server's time if it gave one, the file's
// time and whether the body passed the picture probe.
platform::FileStamp StampOf(const Request& request);

// Conditions from the stamp of the file at the request's path, if it has one from this
// address and its time is still the one written: a file changed since is fetched whole.
void ReadConditions(Request& request);

// If-Modified-Since and If-None-Match lines for the request's conditions, only while it
// goes to the address they were stored for.
void AppendConditionHeaders(http::SlistHandle& headers, const Request& request);

bool Conditional(const Request& request);

// A 304 to a conditional request (sent with its conditions): the file on disk is the body
// it was written from.
bool NotModified(const Request& request);

}  // namespace qm::transfer
