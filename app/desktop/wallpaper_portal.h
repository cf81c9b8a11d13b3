#pragma once

#include <QObject>

namespace qm::app {

// The desktop portal's wallpaper interface (org.freedesktop.portal.Wallpaper). Whether a
// portal answers is learnt without waiting: Probe() asks, availabilityKnown() tells.
class WallpaperPortal : public QObject {
    Q_OBJECT

public:
    explicit WallpaperPortal(QObject* parent = nullptr);

    void Probe();
    // As the last probe found; false until one has answered.
    bool Available() const { return available_; }
    // Hands the picture, open on `pictureFd` (the caller's, still open after), to the
    // portal, which asks the user and sets it. Returns at once; the portal's answer comes
    // on the event loop, so a slow portal never holds the window up.
    void SetWallpaper(int pictureFd);

signals:
    void availabilityKnown(bool available);

private:
    bool available_ = false;
};

}  // namespace qm::app
