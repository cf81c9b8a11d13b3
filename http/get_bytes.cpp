#include "http/get_bytes.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "http/address_policy.h"
#include "http/curl_setup.h"
#include "http/fetch_limits.h"
#include "http/transfer_failure.h"
#include "text/codepage.h"
#include "text/gbk.h"

#include "reasons/reasons.h"

namespace qm::http {
namespace {

// Sent with every GET of the program, as by the page requests.
constexpr const char* UserAgent = "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";

constexpr long MaxRedirects = 10;

struct BodySink {
    Bytes* body;
    std::size_t maxBytes;
    bool tooLarge = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;
    }
    return AppendWithinLimit(*sink->body, sink->tooLarge, data, n) ? n : 0;
}

// Where the answer just received redirects to, if it is a redirect.
std::string RedirectTarget(CURL* easy, long status)
{
    char* location = nullptr;
    if (status < 300 || status >= 400 || curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK
        || location == nullptr) {
        return {};
    }
    return location;
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the transfer on this thread's multi handle, looking at the stop token between
// short waits; connections still come from the shared cache.
CURLcode PerformStoppable(CURL* easy, const std::stop_token& stop, bool& stopped)
{
    thread_local std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
        return curl_easy_perform(easy);
    }
    // The stop wakes the wait at once rather than at its next look.
    const std::stop_callback wake(stop, [handle = multi.get()] { curl_multi_wakeup(handle); });
    CURLcode result = CURLE_OK;
    for (bool running = true; running;) {
        if (stop.stop_requested()) {
            stopped = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int active = 0;
        if (curl_multi_perform(multi.get(), &active) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                running = false;
            }
        }
        if (running) {
            curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
        }
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

std::string RequestUrl(const Text& url)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    const std::string utf8 = text::GbkToUtf8(url);
    std::string out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool IsWebUrl(const Text& url)
{
    const Text lower = text::GbkToLowerAscii(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

std::string FetchResult::Failure() const
{
    if (!complete) {
        return error.empty() ? reasons::Render(reasons::Kind::NoAnswer) : error;
    }
    return reasons::Render(reasons::Kind::HttpStatus, {.status = status});
}

FetchResult HttpGet(const Text& url, const GetLimits& limits)
{
    FetchResult result;
    // libcurl would guess a scheme for a bare host name; the program only speaks to
    // http and https addresses it was given in full.
    if (!IsWebUrl(url)) {
        result.error = reasons::Render(reasons::Kind::NotWebAddress);
        return result;
    }
    std::string wireUrl = RequestUrl(url);
    if (limits.gameHostsOnly) {
        if (std::optional<std::string> refused = AddressRefusal(wireUrl)) {
            result.error = std::move(*refused);
            return result;
        }
    }
    CURL* easy = ThreadEasyHandle();
    const SlistHandle routes = ApplyCommonOptions(easy);
    BodySink sink{&result.body, limits.maxBytes};
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Under the policy each hop is checked before it is asked for, so we follow ourselves.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, limits.gameHostsOnly ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, MaxRedirects);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + Deadline(limits.maxBytes);
    if (limits.timeLimits) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, LowSpeedBytesPerSecond);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds());
    }

    for (long hop = 0;; ++hop) {
        curl_easy_setopt(easy, CURLOPT_URL, wireUrl.c_str());
        if (limits.timeLimits) {
            // The deadline is the whole fetch's, redirects included.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
        }
        const CURLcode code =
            limits.stop.stop_possible() ? PerformStoppable(easy, limits.stop, result.stopped) : curl_easy_perform(easy);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
        result.complete = code == CURLE_OK;
        if (!result.complete) {
            // Out of time once the answer had begun is the program's own limit; before it,
            // the server did not answer in time.
            const bool slow = limits.timeLimits && code == CURLE_OPERATION_TIMEDOUT && result.status != 0;
            result.error = sink.tooLarge    ? TooLargeReason(limits.maxBytes)
                           : result.stopped ? reasons::Render(reasons::Kind::Stopped)
                           : slow           ? TooSlowReason()
                                            : TransferFailureReason(easy, code);
            result.body.clear();
            return result;
        }
        const std::string next = limits.gameHostsOnly ? RedirectTarget(easy, result.status) : std::string();
        if (next.empty()) {
            return result;
        }
        std::optional<std::string> refused = AddressRefusal(next, wireUrl);
        if (!refused && hop >= MaxRedirects) {
            refused = reasons::Render(reasons::Kind::TooManyRedirects, {.number = MaxRedirects});
        }
        if (refused) {
            result.complete = false;
            result.error = std::move(*refused);
            result.body.clear();
            return result;
        }
        result.body.clear();
        wireUrl = next;
    }
}

Bytes HttpGetBytes(const Text& url)
{
    FetchResult result = HttpGet(url);
    if (!result.Good()) {
        return {};
    }
    return std::move(result.body);
}

}  // namespace qm::http
