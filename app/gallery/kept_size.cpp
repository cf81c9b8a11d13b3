#include "app/gallery/kept_size.h"

#include <QSettings>
#include <QWidget>

namespace qm::app {
namespace {

QSettings Settings()
{
    return QSettings(QStringLiteral("quillmere"), QStringLiteral("quillmere"));
}

QString Key(const char* key)
{
    return QString::fromLatin1(key) + QStringLiteral("/geometry");
}

}  // namespace

void RestoreKeptSize(QWidget* window, const char* key, QSize first)
{
    // restoreGeometry moves a window kept on a screen that is gone onto one that exists.
    if (!window->restoreGeometry(Settings().value(Key(key)).toByteArray())) {
        window->resize(first);
    }
}

void KeepSize(const char* key, const QByteArray& geometry)
{
    Settings().setValue(Key(key), geometry);
}

}  // namespace qm::app
