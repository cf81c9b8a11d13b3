#pragma once

#include <string>
#include <string_view>

namespace qm::thumbnails::reasons {

// The kinds a picture's reason starts with; what a library said follows as a detail.
// Kept together so that they can move to the program's one table of reasons.
inline constexpr std::string_view Incomplete = "数据不完整";
inline constexpr std::string_view Corrupt = "数据损坏";
inline constexpr std::string_view Unsupported = "格式不支持";
inline constexpr std::string_view TooLarge = "太大";

// "数据损坏（Not a JPEG file）"; the kind alone when there is no detail.
inline std::string WithDetail(std::string_view kind, std::string_view detail)
{
    std::string reason(kind);
    if (!detail.empty()) {
        reason.append("（").append(detail).append("）");
    }
    return reason;
}

}  // namespace qm::thumbnails::reasons
