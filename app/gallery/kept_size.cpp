#include "app/gallery/kept_size.h"

#include <QWidget>

#include "app/gallery/program_settings.h"

namespace qm::app {
namespace {

QString Key(const char* key)
{
    return QString::fromLatin1(key) + QStringLiteral("/geometry");
}

}  // namespace

void RestoreKeptSize(QWidget* window, const char* key, QSize first)
{
    // restoreGeometry moves a window kept on a screen that is gone onto one that exists.
    if (!window->restoreGeometry(ProgramSettings().value(Key(key)).toByteArray())) {
        window->resize(first);
    }
}

void KeepSize(const char* key, const QByteArray& geometry)
{
    ProgramSettings().setValue(Key(key), geometry);
}

}  // namespace qm::app
