#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/headless/command_line.h"
#include "download/run_request.h"

namespace qm::headless {

// Sets the run directory: `directory` made absolute when the command names one, else as
// the window would choose it.
void UseRunDirectory(const std::optional<std::string>& directory, const std::function<void()>& chooseRunDirectory);

// Loads the three lists, then makes the runs into `<run directory>/王者荣耀` under the
// tree's lock. `chooseRunDirectory` sets the run directory as the window would; it is
// called only when the command names none. Returns an ExitStatus.
int RunDownload(const DownloadCommand& command, const std::function<void()>& chooseRunDirectory);

}  // namespace qm::headless
