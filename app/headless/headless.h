#pragma once

#include <functional>

#include "app/headless/thumbnails_command.h"

namespace qm::headless {

// The program's commands that need no display: download, list, thumbnails, --help and
// --version.
// main() asks IsHeadless before it makes anything of Qt, and runs the command instead of
// the window when it says so.
bool IsHeadless(int argc, char** argv);

// Whether the window would find no display: DISPLAY and WAYLAND_DISPLAY empty, no
// QT_QPA_PLATFORM and no -platform option. main() then says so (NoDisplayText) and ends
// with status 1 instead of letting the toolkit abort.
bool MissingDisplay(int argc, char** argv);

// Runs the command and returns the process's exit status (see exit_status.h). A download
// stopped by a signal ends the process by that signal once everything is cleaned up.
// `chooseRunDirectory` sets the run directory as the window would; `makeThumbnails`
// fills the thumbnail cache for `thumbnails`.
int RunHeadless(int argc, char** argv, const std::function<void()>& chooseRunDirectory,
                const ThumbnailMaker& makeThumbnails = {});

}  // namespace qm::headless
