// The grid's selection: the focus, the selected pictures and how the mouse, the keys and
// a drag move and carry them.

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/gallery/gallery_view.h"

namespace qm::app {
namespace {

// One notch of an ordinary mouse wheel, in eighths of a degree.
constexpr int WheelNotch = 120;

}  // namespace

// Turns a position inside a group into the number used across the whole grid. Neither argument is
// checked, so callers pass a pair that is known to exist. With firsts_ {0, 3, 3, 8}, group 2 and
// picture 1 give 3 + 1 = 4.
int GalleryView::Index(int group, int picture) const
{
    return firsts_[static_cast<std::size_t>(group)] + picture;
}

// The inverse of Index, and the range check the other methods lean on: an index outside the grid,
// -1 included, comes back as {-1, -1}.
std::pair<int, int> GalleryView::Locate(int index) const
{
    if (index < 0 || index >= PictureCount()) {
        return {-1, -1};
    }
    // firsts_ is sorted; empty groups share their first with the next and are passed over.
    const auto after = std::upper_bound(firsts_.begin(), firsts_.end() - 1, index);
    // With firsts_ {0, 3, 3, 8} and index 3 the search over {0, 3, 3} ends behind the last 3, so
    // the group is 3 - 1 = 2 and the picture 0; the empty group 1 is never returned.
    const int group = static_cast<int>(after - firsts_.begin()) - 1;
    return {group, index - firsts_[static_cast<std::size_t>(group)]};
}

// The pointer leads into groups_, so it must not be kept across SetGroups, which replaces that
// vector. An index outside the grid gives null.
const ShownPicture* GalleryView::PictureOf(int index) const
{
    const auto [group, picture] = Locate(index);
    if (group < 0) {
        return nullptr;
    }
    return &groups_[static_cast<std::size_t>(group)].pictures[static_cast<std::size_t>(picture)];
}

std::pair<int, int> GalleryView::Current() const
{
    return Locate(current_);
}

// A pair outside the groups is ignored. A valid one acts like a plain click: it becomes the only
// selected picture and the new anchor, and is scrolled into view.
void GalleryView::SetCurrent(int group, int picture)
{
    if (group >= 0 && group < static_cast<int>(groups_.size()) && picture >= 0
        && picture < static_cast<int>(groups_[static_cast<std::size_t>(group)].pictures.size())) {
        MoveTo(Index(group, picture), Qt::NoModifier);
    }
}

QStringList GalleryView::SelectedFiles() const
{
    QStringList files;
    // selected_ is an unordered set, so the grid is walked to get its order; the walk ends as soon
    // as as many files are found as are selected.
    for (int i = 0; i < PictureCount() && files.size() < selected_.size(); ++i) {
        if (selected_.contains(PictureOf(i)->path)) {
            files << PictureOf(i)->path;
        }
    }
    return files;
}

QMimeData* GalleryView::SelectionMimeData() const
{
    QList<QUrl> urls;
    for (const QString& file : SelectedFiles()) {
        urls << QUrl::fromLocalFile(file);
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

// Needs a valid index, because the group from Locate is used without a check; keyPressEvent raises
// an unset focus to 0 or does not call this.
int GalleryView::RowStep(int index, int direction) const
{
    const auto [group, picture] = Locate(index);
    const int columns = ColumnCount();
    const int column = picture % columns;
    const int count = static_cast<int>(groups_[static_cast<std::size_t>(group)].pictures.size());
    const int row = picture / columns + direction;
    if (row >= 0 && row * columns < count) {
        // A short last row has no picture under every column, so the target is cut to the last
        // one. With 5 columns and 12 pictures, down from picture 8 aims at 2 * 5 + 3 = 13 and
        // lands on 11.
        return Index(group, std::min(row * columns + column, count - 1));
    }
    // Past the group's first or last row: the same column of the next group's first row,
    // or of the previous group's last.
    for (int g = group + direction; g >= 0 && g < static_cast<int>(groups_.size()); g += direction) {
        const int n = static_cast<int>(groups_[static_cast<std::size_t>(g)].pictures.size());
        if (n == 0) {
            continue;
        }
        // Going up enters the group at its last row: 12 pictures in 5 columns give (11 / 5) * 5 =
        // 10 as that row's first picture.
        const int first = direction > 0 ? 0 : ((n - 1) / columns) * columns;
        return Index(g, std::min(first + column, n - 1));
    }
    return index;
}

void GalleryView::MoveTo(int index, Qt::KeyboardModifiers modifiers)
{
    const ShownPicture* target = PictureOf(index);
    if (!target) {
        return;
    }
    // The index and the file are set together: SetGroups finds the focus again by the file when
    // the numbering changes.
    current_ = index;
    currentFile_ = target->path;
    if (modifiers & Qt::ShiftModifier) {
        // Shift without an earlier anchor starts the range at the target itself. The anchor then
        // stays put, so further Shift moves grow or shrink the range from the same end.
        if (anchor_ < 0) {
            anchor_ = index;
        }
        // Shift alone replaces the selection by the range; Ctrl+Shift adds the range to what is
        // already selected.
        if (!(modifiers & Qt::ControlModifier)) {
            selected_.clear();
        }
        for (int i = std::min(anchor_, index); i <= std::max(anchor_, index); ++i) {
            selected_.insert(PictureOf(i)->path);
        }
    } else if (!(modifiers & Qt::ControlModifier)) {
        selected_ = {target->path};
        anchor_ = index;
    }
    EnsureVisible(index);
    viewport()->update();
}

// Unlike a Ctrl move through MoveTo, this changes the picture's selection and sets the anchor, so
// a later Shift range starts here.
void GalleryView::Toggle(int index)
{
    const ShownPicture* target = PictureOf(index);
    if (!target) {
        return;
    }
    current_ = anchor_ = index;
    currentFile_ = target->path;
    // remove() reports false when the file was not in the set, which is the case where it has to
    // be added.
    if (!selected_.remove(target->path)) {
        selected_.insert(target->path);
    }
    viewport()->update();
}

// Scrolls by the smallest distance that shows the whole cell, and not at all when it is already
// inside. It reads the current layout, so Relayout must have run after a change of size.
void GalleryView::EnsureVisible(int index)
{
    const auto [group, picture] = Locate(index);
    const QRect cell = PictureRect(group, picture);
    QScrollBar* bar = verticalScrollBar();
    if (cell.top() < 0) {
        // The first row shows its group's head with it.
        bar->setValue(bar->value() + cell.top() - (picture < ColumnCount() ? HeadHeight : 0));
    } else if (cell.bottom() >= viewport()->height()) {
        // bottom() is the last row of pixels inside the cell, hence the + 1: with a viewport 600
        // high and a bottom of 649 the bar moves by 50.
        bar->setValue(bar->value() + cell.bottom() + 1 - viewport()->height());
    }
}

void GalleryView::RequestMenu(int index, const QPoint& globalPosition)
{
    const auto [group, picture] = Locate(index);
    if (group >= 0) {
        emit pictureMenuRequested(group, picture, globalPosition);
    }
}

void GalleryView::keyPressEvent(QKeyEvent* event)
{
    // Other flags, such as the one for the numeric keypad, are dropped so that they cannot upset
    // the exact comparison with Shift further down.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    const int key = event->key();
    if (modifiers & Qt::ControlModifier) {
        // Plus shares its key with the equals sign on many keyboards, so Ctrl with that key works
        // without Shift too.
        if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
            StepThumbnailEdge(1);
            return;
        }
        if (key == Qt::Key_Minus) {
            StepThumbnailEdge(-1);
            return;
        }
        if (key == Qt::Key_A) {
            // Selecting all leaves the focus and the anchor where they are.
            for (int i = 0; i < PictureCount(); ++i) {
                selected_.insert(PictureOf(i)->path);
            }
            viewport()->update();
            return;
        }
    }
    // The size keys are handled before this, so they work in an empty grid as well; everything
    // below may count on at least one picture.
    if (PictureCount() == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Before anything has the focus, a move starts at the first picture.
    const int from = current_;
    int to = -1;
    switch (key) {
    case Qt::Key_Left:
        to = from < 0 ? 0 : std::max(0, from - 1);
        break;
    case Qt::Key_Right:
        to = from < 0 ? 0 : std::min(PictureCount() - 1, from + 1);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        to = from < 0 ? 0 : RowStep(from, key == Qt::Key_Down ? 1 : -1);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        to = std::max(from, 0);
        // A page is as many whole cells as the viewport holds, at least one: 600 / 150 gives four
        // row steps. Group heads are not counted, and RowStep simply stays put at either end of
        // the grid.
        for (int rows = std::max(1, viewport()->height() / CellHeight()); rows > 0; --rows) {
            to = RowStep(to, key == Qt::Key_PageDown ? 1 : -1);
        }
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = PictureCount() - 1;
        break;
    case Qt::Key_Space:
        // Only Ctrl+Space toggles. A plain Space leaves `to` at -1 and goes on to the base class.
        if (modifiers & Qt::ControlModifier) {
            Toggle(std::max(from, 0));
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (from >= 0) {
            const auto [group, picture] = Locate(from);
            emit pictureActivated(group, picture);
        }
        return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // The Menu key counts with any modifiers, F10 only together with Shift; other uses of F10
        // are passed on.
        if (key == Qt::Key_Menu || modifiers == Qt::ShiftModifier) {
            if (from >= 0) {
                const auto [group, picture] = Locate(from);
                RequestMenu(from, viewport()->mapToGlobal(PictureRect(group, picture).center()));
            }
            return;
        }
        break;
    default:
        break;
    }
    if (to < 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The modifiers go along, so Shift with a move key extends the range and Ctrl moves the focus
    // without selecting.
    MoveTo(to, modifiers);
}

void GalleryView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // A turn without Ctrl drops the unfinished part of a step, so it cannot add to a later
        // zoom.
        wheelTurn_ = 0;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // A touchpad sends a notch in small pieces: they add up to a step.
    wheelTurn_ += event->angleDelta().y();
    // One event may carry several notches: 250 makes two steps and keeps 10, and -130 makes one
    // step down and keeps -10.
    while (std::abs(wheelTurn_) >= WheelNotch) {
        const int direction = wheelTurn_ > 0 ? 1 : -1;
        StepThumbnailEdge(direction);
        wheelTurn_ -= direction * WheelNotch;
    }
    event->accept();
}

void GalleryView::mousePressEvent(QMouseEvent* event)
{
    const auto [group, picture] = ItemAt(event->position().toPoint());
    // A press on a head or on empty space must not leave an older picture ready to be dragged.
    pressed_ = -1;
    if (picture >= 0) {
        const int index = Index(group, picture);
        const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (event->button() == Qt::LeftButton && modifiers == Qt::ControlModifier) {
            Toggle(index);
        } else if (selected_.contains(PictureOf(index)->path) && modifiers == Qt::NoModifier) {
            // A press on the selection may start dragging all of it; a click alone
            // selects only this one when the button comes up.
            current_ = index;
            // A right press on a selected picture comes through here too, which keeps the whole
            // selection for the menu.
            currentFile_ = PictureOf(index)->path;
            viewport()->update();
        } else {
            // Modifiers count only for the left button; another button on an unselected picture
            // selects just that one.
            MoveTo(index, event->button() == Qt::LeftButton ? modifiers : Qt::NoModifier);
        }
        if (event->button() == Qt::LeftButton) {
            pressed_ = index;
            pressAt_ = event->position().toPoint();
        }
    } else if (group >= 0 && event->button() == Qt::LeftButton) {
        emit headActivated(group);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void GalleryView::mouseMoveEvent(QMouseEvent* event)
{
    // Small movements of the hand stay a click: a drag begins only once the pointer has moved the
    // system's drag distance from the press.
    if (pressed_ < 0 || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Cleared before the drag starts, so neither a further move nor the release afterwards acts on
    // this press again.
    const int pressed = std::exchange(pressed_, -1);
    // A Ctrl press may just have taken this picture out of the selection, and then there is
    // nothing to drag from it.
    if (!selected_.contains(PictureOf(pressed)->path)) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(SelectionMimeData());
    const QPixmap thumbnail = Thumbnail(PictureOf(pressed)->path);
    if (!thumbnail.isNull()) {
        drag->setPixmap(thumbnail.scaled(thumbnail.size() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // The files are offered to copy or to link; they stay where they are.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

void GalleryView::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressed_ >= 0 && event->button() == Qt::LeftButton && selected_.size() > 1) {
        MoveTo(pressed_, Qt::NoModifier);
    }
    pressed_ = -1;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void GalleryView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const auto [group, picture] = ItemAt(event->position().toPoint());
    if (picture >= 0) {
        emit pictureActivated(group, picture);
    }
}

void GalleryView::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu asked for by keyboard belongs to the focused picture, so it opens at that cell's
    // centre and not at the pointer.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (current_ >= 0) {
            const auto [group, picture] = Locate(current_);
            RequestMenu(current_, viewport()->mapToGlobal(PictureRect(group, picture).center()));
        }
        return;
    }
    const auto [group, picture] = ItemAt(event->pos());
    if (picture >= 0) {
        const int index = Index(group, picture);
        // The menu keeps a selection that includes the picture under the pointer; otherwise that
        // picture alone is selected first.
        if (!selected_.contains(PictureOf(index)->path)) {
            MoveTo(index, Qt::NoModifier);
        }
        RequestMenu(index, event->globalPos());
    }
}

}  // namespace qm::app
