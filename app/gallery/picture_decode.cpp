#include "app/gallery/picture_decode.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <utility>

#include "thumbnails/picture_decode.h"

namespace qm::app {

void DecodeInBackground(const QString& path, QObject* context, std::function<void(const QImage&)> done)
{
    QThreadPool::globalInstance()->start([path, guard = QPointer<QObject>(context), done = std::move(done)] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // The same bounds as the thumbnails': a file that claims a giant size is not decoded.
        const bool tooLarge = QFileInfo(path).size() > static_cast<qint64>(thumbnails::LargestPictureBytes)
                              || thumbnails::TooManyPixels(reader.size());
        QImage image = tooLarge ? QImage() : reader.read();
        // The application object outlives every window; the context may not.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [guard, done, image = std::move(image)] {
                if (guard) {
                    done(image);
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace qm::app
