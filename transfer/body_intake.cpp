#include "transfer/body_intake.h"

#include <algorithm>
#include <string>

#include "http/headers.h"
#include "text/gbk.h"
#include "transfer/answer_limits.h"
#include "transfer/prefetch_cache.h"
#include "transfer/response_capture.h"

#include "reasons/reasons.h"

namespace qm::transfer {
namespace {

constexpr std::string_view Missing = "404";
// Past any cap: a longer announced length is no reason to reserve anything.
constexpr std::size_t MaxAnnounced = std::size_t{1} << 40;

void Scan(ProbeScan& scan, std::string_view chunk)
{
    if (scan.found || scan.ended) {
        return;
    }
    const std::size_t zero = chunk.find('\0');
    const std::string_view text = chunk.substr(0, zero);
    scan.ended = zero != std::string_view::npos;
    std::string across = scan.tail;
    across.append(text.substr(0, Missing.size() - 1));
    scan.found = across.find(Missing) != std::string::npos || text.find(Missing) != std::string_view::npos;
    across = scan.tail;
    across.append(text.substr(text.size() - std::min(text.size(), Missing.size() - 1)));
    scan.tail = across.substr(across.size() - std::min(across.size(), Missing.size() - 1));
}

// Frees what the body holds at once; the reason is set by the caller.
void Abandon(Request& request)
{
    request.body = Bytes();
    request.held.Release();
    request.spill.reset();
}

// An early answer gives way; an answer a step waits for fails with the reason.
bool GiveUp(Request& request, std::string reason)
{
    if (request.early) {
        request.dropped = true;
    } else {
        request.stopReason = std::move(reason);
    }
    Abandon(request);
    return false;
}

// The body's length as the answer announces it; 0 when it does not.
std::size_t AnnouncedLength(const Request& request)
{
    const std::string value = http::ResponseField(request.headers, "content-length");
    std::size_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9' || length > MaxAnnounced / 10) {
            return 0;
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return length;
}

// Appends to the body in memory, growing it in steps whose whole size the budget grants
// first, up to `limit` bytes. An announced length is taken at once: growing step by step
// leaves the allocator holding the steps outgrown.
bool KeepInMemory(Request& request, std::string_view bytes, std::size_t limit, bool forLater)
{
    Bytes& body = request.body;
    const std::size_t needed = body.size() + bytes.size();
    if (needed > body.capacity()) {
        const std::size_t announced = body.capacity() == 0 ? std::min(AnnouncedLength(request), limit) : 0;
        const std::size_t next = std::max({needed, announced, std::min(2 * body.capacity(), limit)});
        if (!request.held.Grow(next - body.capacity(), forLater)) {
            return GiveUp(request, reasons::Render(reasons::Kind::NoMemoryForAnswer));
        }
        body.reserve(next);
    }
    body.insert(body.end(), bytes.begin(), bytes.end());
    return true;
}

bool Spill(Request& request, std::string_view bytes)
{
    if (!request.spill) {
        auto file = std::make_unique<platform::StreamFile>();
        // An answer asked for ahead waits in the early-answers folder, not beside a file
        // that a run stopped now would leave as it was.
        platform::IoResult opened =
            file->Open(request.path, request.early ? EarlyAnswersFolder() : std::filesystem::path());
        if (opened) {
            opened = file->Write(request.body.data(), request.body.size());
        }
        if (!opened) {
            return GiveUp(request, opened.reason);
        }
        request.spill = std::move(file);
    }
    if (const platform::IoResult written = request.spill->Write(bytes.data(), bytes.size()); !written) {
        return GiveUp(request, written.reason);
    }
    return true;
}

}  // namespace

bool TakeBody(Request& request, std::string_view chunk)
{
    request.bodySize += chunk.size();
    if (request.sizeCap != 0 && request.bodySize > request.sizeCap) {
        request.stopReason = TooLargeReason(request.sizeCap);
        Abandon(request);
        return false;
    }
    const bool toFile = request.kind != Kind::Page && !request.path.empty();
    if (!toFile) {
        return KeepInMemory(request, chunk, static_cast<std::size_t>(request.sizeCap), request.early);
    }
    if (request.kind == Kind::Picture) {
        Scan(request.scan, chunk);
    }
    const long status = request.receivingStatus;
    const bool good = status >= 200 && status < 300;
    // A download's error answer is never written; a followed redirect's body is no answer.
    if (IsRedirectStatus(status) || (!good && request.kind == Kind::File)) {
        return true;
    }
    // An early picture's head is small and their number bounded: it never gives way.
    const std::size_t headBytes = request.early ? EarlyHeadBytes : BodyHeadBytes;
    const std::size_t room = request.spill ? 0 : headBytes - std::min(request.body.size(), headBytes);
    const std::size_t head = std::min(room, chunk.size());
    if (head > 0 && !KeepInMemory(request, chunk.substr(0, head), headBytes, false)) {
        return false;
    }
    chunk.remove_prefix(head);
    if (chunk.empty() || !good) {
        return true;
    }
    return Spill(request, chunk);
}

bool TakeHeaderLine(Request& request, std::string_view line)
{
    // "HTTP/1.1 404 Not Found", "HTTP/2 404": the status of the answer whose body follows.
    if (line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        long status = 0;
        for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
            status = line[i] >= '0' && line[i] <= '9' ? status * 10 + (line[i] - '0') : 0;
        }
        request.receivingStatus = status;
    }
    http::AddResponseHeaderLine(request.headers, line);
    if (request.headers.lines.size() > MaxHeaderBytes) {
        request.stopReason = reasons::Render(reasons::Kind::HeadersTooLarge);
        return false;
    }
    return true;
}

void ReleaseBody(Request& request)
{
    Abandon(request);
    request.scan = {};
}

bool SaysMissing(const Request& request)
{
    const bool whole = request.body.size() == request.bodySize;
    return text::GbkContains(AnswerText(request), Missing) || (!whole && request.scan.found);
}

}  // namespace qm::transfer
