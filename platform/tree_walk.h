#pragma once

#include <filesystem>
#include <functional>

namespace qm::platform {

// Calls `visit` for every regular file below `root`, as the program treats its own output
// tree: hidden entries (a run's unfinished bodies and early answers) are passed over, and
// links are never followed, as the downloads never follow them. Folders that cannot be
// read are skipped.
void ForEachFileBelow(const std::filesystem::path& root,
                      const std::function<void(const std::filesystem::path&)>& visit);

}  // namespace qm::platform
