#pragma once

#include <QByteArray>
#include <QSize>

class QWidget;

namespace qm::app {

// The size and place a user last gave a window of the gallery, kept with the output folder
// (QSettings "quillmere"), under `key`. Without one the window takes `first`.
void RestoreKeptSize(QWidget* window, const char* key, QSize first);
// `geometry` is QWidget::saveGeometry's.
void KeepSize(const char* key, const QByteArray& geometry);

}  // namespace qm::app
