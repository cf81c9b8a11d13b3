#include "transfer/answer_limits.h"

#include <algorithm>

#include "text/gbk.h"
#include "transfer/request_policy.h"

namespace qm::transfer {

std::uint64_t SizeCap(const Request& request)
{
    if (request.kind == Kind::Page) {
        const std::string address = request.wireUrl.substr(0, request.wireUrl.find_first_of("?#"));
        return text::GbkToLowerAscii(address).ends_with(".json") ? JsonListCap : PageCap;
    }
    return text::GbkToLowerAscii(request.path.extension().string()) == ".mp3" ? SoundCap : PictureCap;
}

std::string TooLargeReason(std::uint64_t cap)
{
    return "larger than " + std::to_string(cap / MiB) + " MB";
}

std::chrono::milliseconds Deadline(std::uint64_t cap)
{
    const std::chrono::milliseconds atRate{static_cast<long long>(cap * 1000 / DeadlineBytesPerSecond)};
    return ScaledForTests(std::max<std::chrono::milliseconds>(atRate, MinimumDeadline));
}

long LowSpeedSeconds()
{
    const auto window = ScaledForTests(LowSpeedTime);
    return std::max(1L, static_cast<long>((window.count() + 999) / 1000));
}

}  // namespace qm::transfer
