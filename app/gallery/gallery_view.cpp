#include "app/gallery/gallery_view.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "thumbnails/thumbnail_loader.h"

namespace qm::app {
namespace {

constexpr int HeadEdge = 36;
constexpr int Margin = 6;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

GalleryView::GalleryView(thumbnails::ThumbnailLoader& loader, QWidget* parent)
    : QAbstractScrollArea(parent)
    , loader_(loader)
{
    cache_.setMaxCost(CacheKilobytes);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(CellHeight / 3);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(&loader_, &thumbnails::ThumbnailLoader::ready, this,
            [this](const QString& file, thumbnails::Flavor, const QImage& thumbnail) { OnReady(file, thumbnail); });
    connect(&loader_, &thumbnails::ThumbnailLoader::broken, this,
            [this](const QString& file, const QString&) { OnBroken(file); });
}

void GalleryView::SetGroups(std::vector<ShownGroup> groups)
{
    groups_ = std::move(groups);
    if (selectedGroup_ >= static_cast<int>(groups_.size())) {
        selectedGroup_ = selectedPicture_ = -1;
    }
    Relayout();
    viewport()->update();
}

void GalleryView::ForgetRequests()
{
    asked_.clear();
    broken_.clear();
    lastVisible_.clear();
}

int GalleryView::Columns() const
{
    return std::max(1, (viewport()->width() - Margin) / CellWidth);
}

int GalleryView::RowsOf(const ShownGroup& group) const
{
    const int n = static_cast<int>(group.pictures.size());
    return (n + Columns() - 1) / Columns();
}

void GalleryView::Relayout()
{
    tops_.clear();
    int y = 0;
    for (const ShownGroup& group : groups_) {
        tops_.push_back(y);
        y += HeadHeight + RowsOf(group) * CellHeight;
    }
    tops_.push_back(y);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
}

int GalleryView::GroupAtY(int y) const
{
    // tops_ is sorted: the group is the last one starting at or above y.
    const auto after = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
    return std::max(0, static_cast<int>(after - tops_.begin()) - 1);
}

QRect GalleryView::PictureRect(int group, int picture) const
{
    if (group < 0 || group >= static_cast<int>(groups_.size())) {
        return {};
    }
    const int columns = Columns();
    const int top = tops_[static_cast<std::size_t>(group)] + HeadHeight + (picture / columns) * CellHeight
                    - verticalScrollBar()->value();
    return {Margin + (picture % columns) * CellWidth, top, CellWidth, CellHeight};
}

std::pair<int, int> GalleryView::ItemAt(const QPoint& point) const
{
    if (groups_.empty()) {
        return {-1, -1};
    }
    const int y = point.y() + verticalScrollBar()->value();
    if (y >= tops_.back()) {
        return {-1, -1};
    }
    const int group = GroupAtY(y);
    const int inGroup = y - tops_[static_cast<std::size_t>(group)];
    if (inGroup < HeadHeight) {
        return {group, -1};
    }
    const int column = (point.x() - Margin) / CellWidth;
    if (point.x() < Margin || column >= Columns()) {
        return {-1, -1};
    }
    const int picture = ((inGroup - HeadHeight) / CellHeight) * Columns() + column;
    if (picture >= static_cast<int>(groups_[static_cast<std::size_t>(group)].pictures.size())) {
        return {-1, -1};
    }
    return {group, picture};
}

QStringList GalleryView::VisibleFiles() const
{
    QStringList files;
    if (groups_.empty()) {
        return files;
    }
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    for (int g = GroupAtY(top); g < static_cast<int>(groups_.size()) && tops_[static_cast<std::size_t>(g)] < bottom;
         ++g) {
        const ShownGroup& group = groups_[static_cast<std::size_t>(g)];
        if (!group.head.isEmpty() && tops_[static_cast<std::size_t>(g)] + HeadHeight > top) {
            files << group.head;
        }
        for (int p = 0; p < static_cast<int>(group.pictures.size()); ++p) {
            const QRect cell = PictureRect(g, p);
            if (cell.bottom() >= 0 && cell.top() < viewport()->height()) {
                files << group.pictures[static_cast<std::size_t>(p)].path;
            } else if (cell.top() >= viewport()->height()) {
                break;
            }
        }
    }
    return files;
}

void GalleryView::Ask(const QString& file, bool visible)
{
    if (file.isEmpty() || cache_.contains(file) || broken_.contains(file) || asked_.contains(file)) {
        return;
    }
    asked_.insert(file);
    loader_.Request(file, thumbnails::Flavor::Normal, visible);
}

// The screen below the visible one is asked for behind it, so a scroll finds it ready.
void GalleryView::AskAhead()
{
    const int top = verticalScrollBar()->value() + viewport()->height();
    const int bottom = top + viewport()->height();
    for (int g = GroupAtY(top); g < static_cast<int>(groups_.size()) && tops_[static_cast<std::size_t>(g)] < bottom;
         ++g) {
        const ShownGroup& group = groups_[static_cast<std::size_t>(g)];
        Ask(group.head, false);
        for (int p = 0; p < static_cast<int>(group.pictures.size()); ++p) {
            const int y = PictureRect(g, p).top() + verticalScrollBar()->value();
            if (y >= bottom) {
                break;
            }
            if (y >= top - CellHeight) {
                Ask(group.pictures[static_cast<std::size_t>(p)].path, false);
            }
        }
    }
}

void GalleryView::OnReady(const QString& file, const QImage& thumbnail)
{
    if (!asked_.remove(file)) {
        return;
    }
    const qsizetype bytes = thumbnail.sizeInBytes();
    cache_.insert(file, new QPixmap(QPixmap::fromImage(thumbnail)),
                  static_cast<int>(std::max<qsizetype>(1, bytes / 1024)));
    viewport()->update();
}

void GalleryView::OnBroken(const QString& file)
{
    if (asked_.remove(file)) {
        broken_.insert(file);
        viewport()->update();
    }
}

bool GalleryView::DrawThumbnail(QPainter& painter, const QRect& box, const QString& file)
{
    if (const QPixmap* pixmap = cache_.object(file)) {
        const QSize size = pixmap->size().scaled(box.size(), Qt::KeepAspectRatio);
        const QRect target(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                           size.width(), size.height());
        painter.drawPixmap(target, *pixmap);
        return true;
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (broken_.contains(file)) {
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        return true;
    }
    return file.isEmpty();
}

void GalleryView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (groups_.empty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(viewport()->rect(), Qt::AlignCenter, U("这里还没有保存的图片"));
        return;
    }
    const QStringList visible = VisibleFiles();
    for (const QString& file : visible) {
        Ask(file, true);
    }
    if (visible != lastVisible_) {
        lastVisible_ = visible;
        loader_.SetVisible(visible);
    }
    AskAhead();

    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    const QFontMetrics metrics(font());
    bool whole = true;
    for (int g = GroupAtY(scroll);
         g < static_cast<int>(groups_.size()) && tops_[static_cast<std::size_t>(g)] < scroll + height; ++g) {
        const ShownGroup& group = groups_[static_cast<std::size_t>(g)];
        const int top = tops_[static_cast<std::size_t>(g)] - scroll;
        const QRect head(0, top, viewport()->width(), HeadHeight);
        painter.fillRect(head.adjusted(0, 2, 0, -2), palette().color(QPalette::AlternateBase));
        int x = Margin;
        if (group.kind == saved::GroupKind::Hero) {
            whole &=
                DrawThumbnail(painter, QRect(x, top + (HeadHeight - HeadEdge) / 2, HeadEdge, HeadEdge), group.head);
            x += HeadEdge + Margin;
        }
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(x, top, 200, HeadHeight), Qt::AlignVCenter | Qt::AlignLeft, group.name);
        painter.setFont(font());
        QStringList notes{U("%1 张图片").arg(group.pictures.size())};
        if (group.voiceLines > 0) {
            notes << U("%1 条语音").arg(group.voiceLines);
        }
        if (group.history) {
            notes << U("历史");
        }
        if (group.story) {
            notes << U("故事");
        }
        QString right = notes.join(U(" · "));
        if (group.kind == saved::GroupKind::Hero && (group.voiceLines > 0 || group.history || group.story)) {
            right += U("  语音与故事 ›");
            painter.setPen(palette().color(QPalette::Link));
        } else {
            painter.setPen(palette().color(QPalette::PlaceholderText));
        }
        painter.drawText(head.adjusted(0, 0, -Margin, 0), Qt::AlignVCenter | Qt::AlignRight, right);

        for (int p = 0; p < static_cast<int>(group.pictures.size()); ++p) {
            const QRect cell = PictureRect(g, p);
            if (cell.top() >= height) {
                break;
            }
            if (cell.bottom() < 0) {
                continue;
            }
            const ShownPicture& picture = group.pictures[static_cast<std::size_t>(p)];
            if (g == selectedGroup_ && p == selectedPicture_) {
                painter.fillRect(cell.adjusted(1, 1, -1, -1), palette().color(QPalette::Highlight));
            }
            const QRect box(cell.x() + (CellWidth - ThumbnailEdge) / 2, cell.y() + 2, ThumbnailEdge, ThumbnailEdge);
            whole &= DrawThumbnail(painter, box, picture.path);
            painter.setPen(palette().color(g == selectedGroup_ && p == selectedPicture_ ? QPalette::HighlightedText
                                                                                        : QPalette::Text));
            const QRect caption(cell.x() + 2, box.bottom() + 2, CellWidth - 4, cell.bottom() - box.bottom() - 2);
            painter.drawText(caption, Qt::AlignCenter,
                             metrics.elidedText(picture.name, Qt::ElideMiddle, caption.width()));
        }
    }
    if (whole) {
        emit screenDrawn();
    }
}

void GalleryView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

void GalleryView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void GalleryView::mousePressEvent(QMouseEvent* event)
{
    const auto [group, picture] = ItemAt(event->position().toPoint());
    if (picture >= 0) {
        selectedGroup_ = group;
        selectedPicture_ = picture;
        viewport()->update();
    } else if (group >= 0 && event->button() == Qt::LeftButton) {
        emit headActivated(group);
    }
    QAbstractScrollArea::mousePressEvent(event);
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
    const auto [group, picture] = ItemAt(event->pos());
    if (picture >= 0) {
        selectedGroup_ = group;
        selectedPicture_ = picture;
        viewport()->update();
        emit pictureMenuRequested(group, picture, event->globalPos());
    }
}

void GalleryView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selectedPicture_ >= 0) {
        emit pictureActivated(selectedGroup_, selectedPicture_);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace qm::app
