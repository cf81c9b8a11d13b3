#pragma once

#include <filesystem>

namespace qm::app {

// Shows a saved file selected in its folder through the desktop's file manager
// (org.freedesktop.FileManager1 over the session bus); when none answers, or it answers
// with an error, opens the folder with the desktop's handler for folders. Both return at
// once and the answer is awaited on the event loop: a slow file manager never holds the
// window up.
void ShowItems(const std::filesystem::path& file);
// Opens a folder the same way.
void ShowFolders(const std::filesystem::path& folder);

}  // namespace qm::app
