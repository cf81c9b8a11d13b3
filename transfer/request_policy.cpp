/*
 * Judges whether a failed request is worth another try and how long to wait first, and writes
 * times in the form HTTP headers use. The functions keep no state: the clock value and the random
 * number come in as arguments. The retry schedule passes a Retry-After text through
 * ParseRetryAfter and hands the result to BackOff, where it replaces the computed wait.
 */
#include "transfer/request_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "http/curl_setup.h"
#include "http/routing.h"

namespace qm::transfer {

bool IsTransientStatus(long status)
{
    return status == 429 || (status >= 500 && status <= 599);
}

bool IsTransientTransportError(int curlCode)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
        return true;
    default:
        return false;
    }
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value, std::time_t now)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    if (value.front() >= '0' && value.front() <= '9') {
        long long seconds = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // Too many digits for a long long still ask for a very long wait, so this gives the cap,
        // not nothing.
        if (error == std::errc::result_out_of_range) {
            return LongestRetryAfter;
        }
        if (error != std::errc() || end != value.data() + value.size()) {
            return std::nullopt;
        }
        // Capped in seconds before the multiplication, which therefore cannot overflow: "120"
        // becomes 30, then 30000 ms.
        return std::chrono::milliseconds(std::min<long long>(seconds, LongestRetryAfter.count() / 1000) * 1000);
    }
    const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when == -1) {
        return std::nullopt;
    }
    // A date already past gives a wait of 0, not a negative one.
    const long long seconds =
        std::clamp<long long>(static_cast<long long>(when) - now, 0, LongestRetryAfter.count() / 1000);
    return std::chrono::milliseconds(seconds * 1000);
}

std::chrono::milliseconds BackOff(int attemptsMade, std::optional<std::chrono::milliseconds> retryAfter,
                                  std::uint32_t random)
{
    if (retryAfter) {
        return std::min(*retryAfter, LongestRetryAfter);
    }
    std::chrono::milliseconds full = FirstBackOff;
    // One failed attempt leaves 500 ms, three give 2000 and five reach 8000, where the loop stops
    // however high the count.
    for (int i = 1; i < attemptsMade && full < LongestBackOff; ++i) {
        full *= 2;
    }
    full = std::min(full, LongestBackOff);
    const auto half = full / 2;
    // With full at 2000 the wait falls between 1000 and 2000 ms; the + 1 lets the upper end be
    // drawn.
    return half + std::chrono::milliseconds(random % (half.count() + 1));
}

std::string HttpDate(std::time_t time)
{
    // tm_wday counts from Sunday and tm_mon from January, both from 0, so the tables must keep
    // this order.
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", Days[parts.tm_wday], parts.tm_mday,
                  Months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

}  // namespace qm::transfer
