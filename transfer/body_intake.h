#pragma once

#include <string_view>

#include "transfer/request.h"

namespace qm::transfer {

// How an answer is taken in as libcurl hands it over, within its kind's size cap and the
// engine's memory budget:
// - a page, and a probe without a file, whole in memory;
// - a download or a picture with a file: its first BodyHeadBytes in memory, the rest of a
//   2xx body on into a temporary file beside the file; the rest of an error answer is
//   only scanned for the probe's "404";
// - the body of a redirect that is followed is left out.
// Each returns false to end the transfer; the request then says why.
bool TakeBody(Request& request, std::string_view chunk);
bool TakeHeaderLine(Request& request, std::string_view line);

// Drops what the body holds, in memory and on disk, and gives its memory back.
void ReleaseBody(Request& request);

// Whether a picture's answer says it does not exist: "404" in the probe's text, the body
// up to its first zero byte decoded as a page would be. A body kept whole is read as it
// is; of a longer one the first bytes are read, and the scan of the rest counts too.
bool SaysMissing(const Request& request);

}  // namespace qm::transfer
