/*
 * Restores a window's geometry from the program settings and saves it again on close through an
 * event filter. The frame rectangle is stored beside Qt's opaque geometry bytes so that it can be
 * checked against the screens before those bytes are applied.
 */
#include "app/window/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/gallery/program_settings.h"

namespace qm::app {
namespace {

const QString GeometryKey = QStringLiteral("window/geometry");
const QString PlaceKey = QStringLiteral("window/place");

// Any overlap is enough, even a corner; the empty rectangle read when nothing was kept overlaps no
// screen.
bool OnAScreen(const QRect& place)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(place)) {
            return true;
        }
    }
    return false;
}

class PlaceKeeper : public QObject {
public:
    explicit PlaceKeeper(QWidget* window)
        : QObject(window)
        , window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the close before the window does, while it is still visible; closing a
        // hidden window saves nothing.
        if (watched == window_ && event->type() == QEvent::Close && window_->isVisible()) {
            QSettings settings = ProgramSettings();
            settings.setValue(GeometryKey, window_->saveGeometry());
            settings.setValue(PlaceKey, window_->frameGeometry());
        }
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

void KeepWindowPlace(QWidget* window, const QRect& first)
{
    window->setMinimumSize(first.size());
    window->resize(first.size());
    window->move(first.topLeft());
    const QSettings settings = ProgramSettings();
    const QByteArray kept = settings.value(GeometryKey).toByteArray();
    // Bytes that Qt does not accept bring back the first size and place.
    if (!kept.isEmpty() && OnAScreen(settings.value(PlaceKey).toRect()) && !window->restoreGeometry(kept)) {
        window->resize(first.size());
        window->move(first.topLeft());
    }
    new PlaceKeeper(window);
}

}  // namespace qm::app
