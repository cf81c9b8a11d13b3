#pragma once

#include <QRect>

class QWidget;

namespace qm::app {

// Gives `window` its first size and place, or, when the user left it elsewhere last time,
// that size, place and maximised state again, and keeps them whenever it closes. What was
// kept is used only while its place still lies on a screen (a monitor unplugged since
// brings the first face back). Kept beside the output folder, in the program's settings.
void KeepWindowPlace(QWidget* window, const QRect& first);

}  // namespace qm::app
