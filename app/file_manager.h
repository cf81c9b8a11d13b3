#pragma once

#include <filesystem>

namespace qm::app {

// Shows a saved file selected in its folder through the desktop's file manager
// (org.freedesktop.FileManager1 over the session bus); without one, opens the folder
// with the desktop's handler for folders. False when neither could be asked.
bool ShowItems(const std::filesystem::path& file);
// Opens a folder the same way.
bool ShowFolders(const std::filesystem::path& folder);

}  // namespace qm::app
