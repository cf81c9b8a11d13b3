#pragma once

#include <filesystem>

namespace qm::app {

// Lets the user open `file`, open on `fd` (the caller's, still open after), with an
// application of their choice: the desktop portal's OpenURI gets the descriptor and asks
// which one (org.freedesktop.portal.OpenURI.OpenFile with "ask"); where no portal answers,
// the desktop's default handler for the file opens it. Returns at once:
// the answer is awaited on the event loop, so a slow portal never holds the window up.
void OpenWith(int fd, const std::filesystem::path& file);

}  // namespace qm::app
