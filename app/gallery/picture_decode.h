#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace qm::app {

// Decodes a whole picture on a worker of the application's pool and hands it to `done`
// on the GUI thread; nothing is handed over once `context` is gone. A picture that
// cannot be read gives a null image.
void DecodeInBackground(const QString& path, QObject* context, std::function<void(const QImage&)> done);

}  // namespace qm::app
