#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace qm::app {

class DetachedJob;

// A saved picture as the screen gets it.
struct ScreenPicture {
    QImage image;           // null when it could not be shown
    QSize size;             // the picture's own size, when its header could be read
    bool tooLarge = false;  // beyond what one picture may cost to decode at the size asked
    std::string problem;    // why there is no image (UTF-8); empty when there is one
};

// Reads `file` below `root` (no link followed, nothing but a regular file, never blocking)
// and decodes it with its longer side at most `longest` device pixels; 0 asks for its own
// size, which a picture beyond the decode budget does not get (tooLarge).
ScreenPicture DecodeForScreen(const std::filesystem::path& root, const std::filesystem::path& file, int longest,
                              std::stop_token stop);

// DecodeForScreen on a thread the window never waits for; `done` gets the picture on the
// GUI thread while the returned job (a child of `context`) lives. Deleting the job stops it.
DetachedJob* DecodeInBackground(const std::filesystem::path& root, const std::filesystem::path& file, int longest,
                                QObject* context, std::function<void(const ScreenPicture&)> done);

}  // namespace qm::app
