#pragma once

#include <QString>

#include <filesystem>

class QObject;

namespace qm::app {

// The desktop's own ways of showing a long run, over the session bus: the progress on
// the program's taskbar entry (the Unity launcher entry signal that KDE's task manager
// and GNOME docks read) and a notification when a run ends unseen. Without a session
// bus both do nothing.
class DesktopProgress {
public:
    // `fraction` from 0 to 1; hidden when not `visible`.
    static void ShowTaskbarProgress(double fraction, bool visible);
    // With a `folder`, the notification offers a button that opens it in the file
    // manager, for as long as the notification and `context` live.
    static void Notify(const QString& summary, const QString& body, const std::filesystem::path& folder = {},
                       QObject* context = nullptr);
};

}  // namespace qm::app
