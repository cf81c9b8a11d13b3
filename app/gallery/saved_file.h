#pragma once

#include <filesystem>
#include <optional>

#include "platform/beneath.h"

namespace qm::app {

// Said of a file the window was handed that does not lie below the output folder.
inline constexpr const char* OutsideProblem = "不在输出文件夹之内";

// `file`'s path below `root`, or nothing for one that is not below it.
std::optional<std::filesystem::path> BelowRoot(const std::filesystem::path& root, const std::filesystem::path& file);

// A saved file, opened for reading by OpenRegularBelow's rules (no link followed, nothing
// but a regular file, never blocking) below `root`, which it opens for the purpose;
// `problem` says why there is none.
platform::OpenedFile OpenSavedFile(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace qm::app
