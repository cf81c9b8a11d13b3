/*
 * Lays out the grid, asks the loader for thumbnails and paints them. SetGroups numbers the
 * pictures and Relayout turns groups, width and tile size into tops_, on which hit testing,
 * scrolling and painting all rest, so it must run whenever one of these changes. Each paint asks
 * for what is on screen, then for the screen below, and probes the visible groups. The loader's
 * answers arrive in OnReady and OnBroken, which fill cache_ or marks_ and trigger the next paint.
 * asked_, probed_ and whole_ keep the repeated paints from sending the same request again.
 */
#include "app/gallery/gallery_view.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "app/gallery/program_settings.h"
#include "thumbnails/thumbnail_loader.h"

namespace qm::app {
namespace {

// The head picture's box is smaller than HeadHeight, and paintEvent centres it: (44 - 36) / 2
// leaves 4 pixels above and below.
constexpr int HeadEdge = 36;
constexpr int Margin = 6;
// Room around a thumbnail's box in its cell: beside it (so boxes stand at least 20 px
// apart), and below it for the caption.
constexpr int CellSpareWidth = 26;
// Of these 22 pixels 2 lie above the box, and the caption gets 18 of those below it.
constexpr int CellSpareHeight = 22;

const char* const EdgeKey = "gallery/thumbnail-edge";

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool IsStep(int edge)
{
    return std::find(GalleryView::ThumbnailEdges.begin(), GalleryView::ThumbnailEdges.end(), edge)
           != GalleryView::ThumbnailEdges.end();
}

// A missing or unreadable setting turns into 0, which is no step, so the default edge is used; so
// is any stored number that is not among the steps.
int KeptEdge()
{
    const int edge = ProgramSettings().value(EdgeKey).toInt();
    return IsStep(edge) ? edge : GalleryView::ThumbnailEdges[0];
}

// Gives each flavour its own bit, so that one number in asked_ can hold several outstanding sizes
// of a file.
unsigned Bit(thumbnails::Flavor flavor)
{
    return 1U << static_cast<unsigned>(flavor);
}

}  // namespace

GalleryView::GalleryView(thumbnails::ThumbnailLoader& loader, QWidget* parent)
    : QAbstractScrollArea(parent)
    , loader_(loader)
    , edge_(KeptEdge())
{
    // The limit is in kilobytes, so OnReady has to give each entry's cost in the same unit.
    cache_.setMaxCost(CacheKilobytes);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(U("已保存的图片"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so the viewport's width, and with it the column count, does not
    // depend on how tall the content is.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // One scroll step is a third of a cell: 150 / 3 = 50 pixels at the 128 edge. SetThumbnailEdge
    // repeats this when the cell height changes.
    verticalScrollBar()->setSingleStep(CellHeight() / 3);
    connect(&loader_, &thumbnails::ThumbnailLoader::ready, this, &GalleryView::OnReady);
    connect(&loader_, &thumbnails::ThumbnailLoader::broken, this, &GalleryView::OnBroken);
}

// Replaces everything shown. The thumbnails and the record of requests stay, so files that were
// already there are drawn at once.
void GalleryView::SetGroups(std::vector<ShownGroup> groups)
{
    groups_ = std::move(groups);
    // Groups of 3, 0 and 5 pictures give {0, 3, 3, 8}. The closing count is what PictureCount
    // reads, and the loop below needs it because PictureOf goes through these numbers.
    firsts_.clear();
    int count = 0;
    for (const ShownGroup& group : groups_) {
        firsts_.push_back(count);
        count += static_cast<int>(group.pictures.size());
    }
    firsts_.push_back(count);
    // The focus and the selection follow their files; those no longer shown drop out.
    QSet<QString> shown;
    current_ = -1;
    for (int i = 0; i < count; ++i) {
        const QString& path = PictureOf(i)->path;
        shown.insert(path);
        // The old index may now stand for another picture, so the focus is looked up by path; if a
        // path occurs twice, the later one gets it.
        if (path == currentFile_) {
            current_ = i;
        }
    }
    selected_.intersect(shown);
    if (current_ < 0) {
        currentFile_.clear();
    }
    // Keeps the anchor inside the new numbering; with no pictures it becomes -1, which means none.
    anchor_ = std::min(anchor_, count - 1);
    // A press that is still held refers to the old numbering, so it can no longer start a drag.
    pressed_ = -1;
    Relayout();
    viewport()->update();
}

// cache_ is left alone, since thumbnails already made can still be drawn. A late answer to an old
// request no longer matches asked_ or probed_, so it adds neither a thumbnail nor a mark.
void GalleryView::ForgetRequests()
{
    asked_.clear();
    probed_.clear();
    whole_.clear();
    marks_.clear();
    // Makes the next paint send the visible list to the loader again even if the same files are on
    // screen.
    lastVisible_.clear();
}

int GalleryView::CellWidth() const
{
    return edge_ + CellSpareWidth;
}

int GalleryView::CellHeight() const
{
    return edge_ + CellSpareHeight;
}

void GalleryView::SetThumbnailEdge(int edge)
{
    if (!IsStep(edge) || edge == edge_) {
        return;
    }
    edge_ = edge;
    ProgramSettings().setValue(EdgeKey, edge);
    verticalScrollBar()->setSingleStep(CellHeight() / 3);
    // The new layout and scroll range must be in place before the focused picture is scrolled into
    // view, as both its position and the bar's limit come from them.
    Relayout();
    if (current_ >= 0) {
        EnsureVisible(current_);
    }
    viewport()->update();
}

// Past either end the clamp yields the present edge, and SetThumbnailEdge then returns without
// doing anything.
void GalleryView::StepThumbnailEdge(int direction)
{
    const auto at = std::find(ThumbnailEdges.begin(), ThumbnailEdges.end(), edge_);
    const int step = std::clamp(static_cast<int>(at - ThumbnailEdges.begin()) + direction, 0,
                                static_cast<int>(ThumbnailEdges.size()) - 1);
    SetThumbnailEdge(ThumbnailEdges[static_cast<std::size_t>(step)]);
}

int GalleryView::ColumnCount() const
{
    // At the 128 edge a cell is 154 wide, so a viewport of 800 holds (800 - 6) / 154 = 5 columns.
    // At least one is kept for a narrow window, which also keeps the divisions by this number
    // valid.
    return std::max(1, (viewport()->width() - Margin) / CellWidth());
}

thumbnails::Flavor GalleryView::FlavorFor(int edge) const
{
    // Rounded up so that the thumbnail never has fewer pixels than the tile: an edge of 128 at a
    // ratio of 1.25 needs 160.
    return thumbnails::FlavorCovering(static_cast<int>(std::ceil(edge * devicePixelRatioF())));
}

thumbnails::Flavor GalleryView::TileFlavor() const
{
    return FlavorFor(edge_);
}

int GalleryView::RowsOf(const ShownGroup& group) const
{
    const int n = static_cast<int>(group.pictures.size());
    // Division rounded up: 11 pictures in 5 columns take (11 + 4) / 5 = 3 rows, and an empty group
    // takes none.
    return (n + ColumnCount() - 1) / ColumnCount();
}

// Stacks the groups from 0 downwards. With cells 150 high, a group of three rows takes 44 + 450 =
// 494, so the next one starts at 494. An empty group still has its head, so the tops strictly
// increase, as the search in GroupAtY needs.
void GalleryView::Relayout()
{
    tops_.clear();
    int y = 0;
    for (const ShownGroup& group : groups_) {
        tops_.push_back(y);
        y += HeadHeight + RowsOf(group) * CellHeight();
    }
    tops_.push_back(y);
    verticalScrollBar()->setPageStep(viewport()->height());
    // The range ends where the last row meets the lower edge of the viewport; content shorter than
    // that gives 0 and does not scroll.
    verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
}

int GalleryView::GroupAtY(int y) const
{
    // tops_ is sorted: the group is the last one starting at or above y.
    const auto after = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
    // A y past the end gives the last group, so callers check the end or the group's top
    // themselves. With no groups the result is 0, which is not a valid group.
    return std::max(0, static_cast<int>(after - tops_.begin()) - 1);
}

QRect GalleryView::PictureRect(int group, int picture) const
{
    if (group < 0 || group >= static_cast<int>(groups_.size())) {
        return {};
    }
    const int columns = ColumnCount();
    // tops_ is in content coordinates; taking off the scroll value gives viewport coordinates,
    // negative for what has scrolled out above.
    const int top = tops_[static_cast<std::size_t>(group)] + HeadHeight + (picture / columns) * CellHeight()
                    - verticalScrollBar()->value();
    return {Margin + (picture % columns) * CellWidth(), top, CellWidth(), CellHeight()};
}

std::pair<int, int> GalleryView::ItemAt(const QPoint& point) const
{
    if (groups_.empty()) {
        return {-1, -1};
    }
    // The point comes in viewport coordinates and is moved into those of the content, where tops_
    // applies.
    const int y = point.y() + verticalScrollBar()->value();
    if (y >= tops_.back()) {
        return {-1, -1};
    }
    const int group = GroupAtY(y);
    const int inGroup = y - tops_[static_cast<std::size_t>(group)];
    if (inGroup < HeadHeight) {
        return {group, -1};
    }
    const int column = (point.x() - Margin) / CellWidth();
    // Left of the margin needs its own test, because integer division rounds towards zero and
    // would put such a point in column 0.
    if (point.x() < Margin || column >= ColumnCount()) {
        return {-1, -1};
    }
    // With 5 columns and cells 150 high, 300 pixels into a group is row (300 - 44) / 150 = 1, so
    // column 2 there is picture 7. The next test catches the empty places in a short last row.
    const int picture = ((inGroup - HeadHeight) / CellHeight()) * ColumnCount() + column;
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
        // The group at the top may show only its lower rows, and then its head picture is not on
        // screen and is left out.
        if (!group.head.isEmpty() && tops_[static_cast<std::size_t>(g)] + HeadHeight > top) {
            files << group.head;
        }
        for (int p = 0; p < static_cast<int>(group.pictures.size()); ++p) {
            const QRect cell = PictureRect(g, p);
            if (cell.bottom() >= 0 && cell.top() < viewport()->height()) {
                files << group.pictures[static_cast<std::size_t>(p)].path;
            } else if (cell.top() >= viewport()->height()) {
                // Rows only go downwards, so nothing after the first cell below the viewport can
                // be visible.
                break;
            }
        }
    }
    return files;
}

QPixmap GalleryView::Thumbnail(const QString& file) const
{
    const Thumb* thumb = cache_.object(file);
    return thumb ? thumb->pixmap : QPixmap();
}

QString GalleryView::HeadNote(int group) const
{
    const ShownGroup& shown = groups_[static_cast<std::size_t>(group)];
    QStringList notes{U("%1 张图片").arg(shown.pictures.size())};
    int broken = 0;
    int tooLarge = 0;
    // Counts only the marks known so far; the numbers grow as the answers to Probe come in, since
    // each new mark repaints the view.
    for (const ShownPicture& picture : shown.pictures) {
        if (const auto mark = marks_.constFind(picture.path); mark != marks_.constEnd()) {
            ++(mark->tooLarge ? tooLarge : broken);
        }
    }
    if (broken > 0) {
        notes << U("%1 张损坏").arg(broken);
    }
    if (tooLarge > 0) {
        notes << U("%1 张太大").arg(tooLarge);
    }
    if (shown.voiceLines > 0) {
        notes << U("%1 条语音").arg(shown.voiceLines);
    }
    if (shown.history) {
        notes << U("历史");
    }
    if (shown.story) {
        notes << U("故事");
    }
    QString note = notes.join(U(" · "));
    // The same condition as in paintEvent, which gives this note the link colour.
    if (shown.kind == saved::GroupKind::Hero && (shown.voiceLines > 0 || shown.history || shown.story)) {
        note += U("  语音与故事 ›");
    }
    return note;
}

QString GalleryView::ToolTipAt(const QPoint& point) const
{
    const auto [group, picture] = ItemAt(point);
    if (picture < 0) {
        return {};
    }
    const auto mark =
        marks_.constFind(groups_[static_cast<std::size_t>(group)].pictures[static_cast<std::size_t>(picture)].path);
    return mark == marks_.constEnd() ? QString() : mark->reason;
}

// Called on every paint, so it has to be cheap and must not repeat itself: marked files, sizes
// already in and sizes still on their way end here.
void GalleryView::Ask(const QString& file, thumbnails::Flavor flavor, bool visible)
{
    if (file.isEmpty() || marks_.contains(file)) {
        return;
    }
    if (const Thumb* thumb = cache_.object(file); thumb && thumb->flavor >= flavor) {
        return;
    }
    // Each size is tracked by itself, so after the tiles grow the larger one is asked for while
    // the smaller is still outstanding.
    unsigned& asked = asked_[file];
    if ((asked & Bit(flavor)) != 0) {
        return;
    }
    asked |= Bit(flavor);
    loader_.Request(file, flavor, visible);
}

// The screen below the visible one is asked for behind it, so a scroll finds it ready.
void GalleryView::AskAhead()
{
    const thumbnails::Flavor tile = TileFlavor();
    const thumbnails::Flavor head = FlavorFor(HeadEdge);
    const int top = verticalScrollBar()->value() + viewport()->height();
    const int bottom = top + viewport()->height();
    for (int g = GroupAtY(top); g < static_cast<int>(groups_.size()) && tops_[static_cast<std::size_t>(g)] < bottom;
         ++g) {
        const ShownGroup& group = groups_[static_cast<std::size_t>(g)];
        Ask(group.head, head, false);
        for (int p = 0; p < static_cast<int>(group.pictures.size()); ++p) {
            // Turned back into content coordinates, because top and bottom here describe the
            // screen after the visible one.
            const int y = PictureRect(g, p).top() + verticalScrollBar()->value();
            if (y >= bottom) {
                break;
            }
            // One cell height of slack takes in the row that the lower edge of the viewport cuts
            // through.
            if (y >= top - CellHeight()) {
                Ask(group.pictures[static_cast<std::size_t>(p)].path, tile, false);
            }
        }
    }
}

// A group's head counts its marked pictures, so the whole group is asked for once; the
// answers of those off screen are not kept, only whether they decode.
void GalleryView::Probe(const ShownGroup& group)
{
    const thumbnails::Flavor tile = TileFlavor();
    for (const ShownPicture& picture : group.pictures) {
        const QString& file = picture.path;
        // One sign that the file was asked for or answered is enough, so calling this on every
        // paint sends at most one probe per picture until ForgetRequests.
        if (whole_.contains(file) || marks_.contains(file) || probed_.contains(file) || asked_.contains(file)
            || cache_.contains(file)) {
            continue;
        }
        probed_.insert(file);
        loader_.Request(file, tile, false);
    }
}

void GalleryView::OnReady(const QString& file, thumbnails::Flavor flavor, const QImage& thumbnail)
{
    // Noted even when the image itself is dropped below, because any answer proves that the file
    // decodes and needs no probe.
    whole_.insert(file);
    probed_.remove(file);
    const auto asked = asked_.find(file);
    // An answer nobody waits for to draw, such as that of a probe, ends here and takes no room in
    // the cache.
    if (asked == asked_.end() || (*asked & Bit(flavor)) == 0) {
        return;
    }
    *asked &= ~Bit(flavor);
    // With the bit gone, a thumbnail that the cache later throws out can be asked for again.
    if (*asked == 0) {
        asked_.erase(asked);
    }
    // A smaller size than one already in (asked before the tiles grew) is not kept.
    if (const Thumb* thumb = cache_.object(file); thumb && thumb->flavor > flavor) {
        return;
    }
    auto* thumb = new Thumb{QPixmap::fromImage(thumbnail), flavor};
    // Lets DrawThumbnail read the size in logical pixels: 256 pixels at a ratio of 2 count as 128.
    thumb->pixmap.setDevicePixelRatio(devicePixelRatioF());
    // cache_ owns the Thumb from here on and may delete it, so pointers from object() are used at
    // once and not kept. 128 by 128 pixels at 4 bytes cost 64 kilobytes; anything under one
    // kilobyte still costs 1.
    cache_.insert(file, thumb, static_cast<int>(std::max<qsizetype>(1, thumbnail.sizeInBytes() / 1024)));
    viewport()->update();
}

void GalleryView::OnBroken(const QString& file, const QString& reason, bool tooLarge)
{
    const bool asked = asked_.remove(file) > 0;
    const bool probed = probed_.remove(file);
    // An answer to a request that has since been forgotten must not mark the file.
    if (asked || probed) {
        marks_.insert(file, Mark{tooLarge, reason});
        viewport()->update();
    }
}

bool GalleryView::DrawThumbnail(QPainter& painter, const QRect& box, const QString& file, thumbnails::Flavor wanted)
{
    if (const Thumb* thumb = cache_.object(file)) {
        // Drawn in the box's logical size; at the wanted size its pixels meet the
        // screen's one to one.
        const QSize size = thumb->pixmap.deviceIndependentSize().toSize().scaled(box.size(), Qt::KeepAspectRatio);
        // Centres the scaled picture: 256 by 144 in a box of 128 becomes 128 by 72 and starts 28
        // pixels down.
        const QRect target(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                           size.width(), size.height());
        painter.drawPixmap(target, thumb->pixmap);
        // A smaller thumbnail is drawn stretched in the meantime, but the result says that the
        // wanted size is still missing.
        return thumb->flavor >= wanted;
    }
    painter.setPen(palette().color(QPalette::Mid));
    // An outline one pixel wide reaches one pixel past the rectangle's size, so it is made smaller
    // to stay in the box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (const auto mark = marks_.constFind(file); mark != marks_.constEnd()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(box, Qt::AlignCenter, mark->tooLarge ? U("太大") : U("损坏"));
        return true;
    }
    // A group without a head picture has nothing to wait for, so it must not hold back
    // screenDrawn.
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
    const thumbnails::Flavor tile = TileFlavor();
    const thumbnails::Flavor headFlavor = FlavorFor(HeadEdge);
    const QStringList visible = VisibleFiles();
    for (const QString& file : visible) {
        // The visible files go to the loader before AskAhead adds those of the next screen.
        Ask(file, tile, true);
    }
    // The loader hears about the visible files only when they change, not on every repaint.
    if (visible != lastVisible_) {
        lastVisible_ = visible;
        loader_.SetVisible(visible);
    }
    AskAhead();

    const int scroll = verticalScrollBar()->value();
    const int height = viewport()->height();
    const QFontMetrics metrics(font());
    // Stays true only if every DrawThumbnail call below reports its picture as final. `&=` still
    // evaluates its right side once this is false, so the remaining pictures are drawn all the
    // same.
    bool whole = true;
    for (int g = GroupAtY(scroll);
         g < static_cast<int>(groups_.size()) && tops_[static_cast<std::size_t>(g)] < scroll + height; ++g) {
        const ShownGroup& group = groups_[static_cast<std::size_t>(g)];
        Probe(group);
        const int top = tops_[static_cast<std::size_t>(g)] - scroll;
        const QRect head(0, top, viewport()->width(), HeadHeight);
        painter.fillRect(head.adjusted(0, 2, 0, -2), palette().color(QPalette::AlternateBase));
        int x = Margin;
        if (group.kind == saved::GroupKind::Hero) {
            whole &= DrawThumbnail(painter, QRect(x, top + (HeadHeight - HeadEdge) / 2, HeadEdge, HeadEdge), group.head,
                                   headFlavor);
            x += HeadEdge + Margin;
        }
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(x, top, 200, HeadHeight), Qt::AlignVCenter | Qt::AlignLeft, group.name);
        painter.setFont(font());
        const bool opensPanel =
            group.kind == saved::GroupKind::Hero && (group.voiceLines > 0 || group.history || group.story);
        painter.setPen(palette().color(opensPanel ? QPalette::Link : QPalette::PlaceholderText));
        painter.drawText(head.adjusted(0, 0, -Margin, 0), Qt::AlignVCenter | Qt::AlignRight, HeadNote(g));

        for (int p = 0; p < static_cast<int>(group.pictures.size()); ++p) {
            const QRect cell = PictureRect(g, p);
            if (cell.top() >= height) {
                break;
            }
            if (cell.bottom() < 0) {
                continue;
            }
            const ShownPicture& picture = group.pictures[static_cast<std::size_t>(p)];
            const bool selected = selected_.contains(picture.path);
            if (selected) {
                painter.fillRect(cell.adjusted(1, 1, -1, -1), palette().color(QPalette::Highlight));
            }
            if (Index(g, p) == current_ && hasFocus()) {
                painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
                // With a pen of one pixel this outline runs along the outermost pixels of the
                // highlight filled above.
                painter.drawRect(cell.adjusted(1, 1, -2, -2));
            }
            const QRect box(cell.x() + (CellWidth() - edge_) / 2, cell.y() + 2, edge_, edge_);
            whole &= DrawThumbnail(painter, box, picture.path, tile);
            painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
            // At the 128 edge the box ends 129 pixels below the cell's top and the cell at 149,
            // which leaves 149 - 129 - 2 = 18 pixels for the caption.
            const QRect caption(cell.x() + 2, box.bottom() + 2, CellWidth() - 4, cell.bottom() - box.bottom() - 2);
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
    // A new width can change the column count, and with it every group's height and the scroll
    // range.
    Relayout();
}

void GalleryView::scrollContentsBy(int, int)
{
    // Positions are worked out from the scroll value while painting, so the whole viewport is
    // redrawn instead of moving its pixels; that paint also asks for the pictures that came into
    // view.
    viewport()->update();
}

// Tooltips are handled here because only marked tiles have one. With no text the old tip is hidden
// and the event ignored, so a tip does not linger over a neighbouring tile.
bool GalleryView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = ToolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace qm::app
