/*
 * Records with a written file where it came from, and turns that record into conditions for the
 * next request. StampOf joins five fields with newlines and ReadConditions reads them by position,
 * so the two must change together.
 */
#include "transfer/conditions.h"

#include <string_view>
#include <vector>

#include "text/gbk.h"
#include "transfer/request_policy.h"

namespace qm::transfer {

platform::FileStamp StampOf(const Request& request)
{
    platform::FileStamp stamp;
    // A negative lastModified means no server time: the clock is used, and the third field stays
    // empty while the fourth still holds the time.
    stamp.modified = request.lastModified >= 0 ? request.lastModified : std::time(nullptr);
    stamp.origin = request.wireUrl + "\n" + request.etag + "\n"
                   + (request.lastModified >= 0 ? std::to_string(request.lastModified) : std::string()) + "\n"
                   + std::to_string(*stamp.modified) + "\n" + (request.probedPresent ? "present" : "");
    return stamp;
}

void ReadConditions(Request& request)
{
    const std::optional<platform::FileStamp> stamp = platform::ReadFileStamp(request.path);
    if (!stamp) {
        return;
    }
    const std::vector<std::string_view> fields = text::GbkSplit(stamp->origin, "\n");
    if (fields.size() != 5 || fields[0] != request.wireUrl || !stamp->modified
        || fields[3] != std::to_string(*stamp->modified)) {
        return;
    }
    request.ifNoneMatch = std::string(fields[1]);
    // Without a server time the stamp holds only the local time of writing, which is not sent as
    // If-Modified-Since.
    if (!fields[2].empty()) {
        request.ifModifiedSince = *stamp->modified;
    }
    // A 304 then means the file is the body that passed.
    request.keptPassedProbe = fields[4] == "present";
}

void AppendConditionHeaders(http::SlistHandle& headers, const Request& request)
{
    // They hold for the address the file came from, not for where it redirects.
    if (request.sentUrl != request.firstUrl) {
        return;
    }
    if (request.ifModifiedSince) {
        http::AppendToList(headers, "If-Modified-Since: " + HttpDate(*request.ifModifiedSince));
    }
    if (!request.ifNoneMatch.empty()) {
        http::AppendToList(headers, "If-None-Match: " + request.ifNoneMatch);
    }
}

bool Conditional(const Request& request)
{
    return request.ifModifiedSince.has_value() || !request.ifNoneMatch.empty();
}

bool NotModified(const Request& request)
{
    // A request sent on to another address carried no conditions, so a 304 from there says nothing
    // about the file on disk.
    return request.code == CURLE_OK && request.status == 304 && Conditional(request)
           && request.sentUrl == request.firstUrl;
}

}  // namespace qm::transfer
