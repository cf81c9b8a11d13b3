#pragma once

#include <string>
#include <string_view>

#include "reasons/reasons.h"

namespace qm::thumbnails {

// A picture's reason: the words of its kind (数据不完整, 数据损坏, 格式不支持, 太大), then what the
// library or the program saw as a detail; the kind alone when there is no detail.
inline std::string ReasonWithDetail(reasons::Kind kind, std::string_view detail)
{
    std::string reason = reasons::Render(kind);
    if (!detail.empty()) {
        reason.append("（").append(detail).append("）");
    }
    return reason;
}

}  // namespace qm::thumbnails
