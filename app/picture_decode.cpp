/*
 * Reads an image file on a pool thread and delivers the result through the application object's
 * event queue, so decoding does not hold up the caller.
 */
#include "app/picture_decode.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace qm::app {

void DecodeInBackground(const QString& path, QObject* context, std::function<void(const QImage&)> done)
{
    QThreadPool::globalInstance()->start([path, guard = QPointer<QObject>(context), done = std::move(done)] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        QImage image = reader.read();
        // The application object outlives every window; the context may not.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [guard, done, image = std::move(image)] {
                // Tested only now, on the application's thread: the context may have gone while
                // the file was read. A failed read still calls back, with a null image.
                if (guard) {
                    done(image);
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace qm::app
