#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

#include "saved/saved_tree.h"
#include "thumbnails/thumbnail_cache.h"

class QMimeData;

namespace qm::thumbnails {
class ThumbnailLoader;
}

namespace qm::app {

// What the view draws of a group, copied out of the saved tree so that the tree may
// change under it.
struct ShownPicture {
    QString path;
    QString name;  // the caption under its thumbnail
    saved::PictureKind kind = saved::PictureKind::SkinBig;
};

struct ShownGroup {
    saved::GroupKind kind = saved::GroupKind::Hero;
    QString name;
    QString head;
    int voiceLines = 0;
    bool history = false;
    bool story = false;
    std::vector<ShownPicture> pictures;
};

// The saved pictures as a grid of thumbnails under a head per group, as many columns as
// the width holds. It paints only what is on screen, from thumbnails made by the loader's
// workers: a picture whose thumbnail is not in yet is drawn as an empty frame and asked
// for, those on screen before any other, so scrolling never waits for a decode. The
// thumbnail asked for is the cache's smallest size that covers a tile's device pixels.
// A picture that cannot be shown is a marked tile that says why. The selection moves by
// mouse and keyboard through the grid and across groups.
class GalleryView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // The thumbnail edges Ctrl+plus and Ctrl+minus step through; the first is the default.
    static constexpr std::array<int, 3> ThumbnailEdges{128, 192, 256};
    static constexpr int HeadHeight = 44;
    // The cache holds decoded thumbnails up to this many kilobytes.
    static constexpr int CacheKilobytes = 48 * 1024;

    explicit GalleryView(thumbnails::ThumbnailLoader& loader, QWidget* parent = nullptr);

    void SetGroups(std::vector<ShownGroup> groups);
    const std::vector<ShownGroup>& Groups() const { return groups_; }

    // The edge of a thumbnail's box; its cell leaves room around it for the caption.
    int ThumbnailEdge() const { return edge_; }
    int CellWidth() const;
    int CellHeight() const;
    // Takes one of ThumbnailEdges (kept for the next start); others are ignored.
    void SetThumbnailEdge(int edge);
    // One step larger (+1) or smaller (-1), within the steps.
    void StepThumbnailEdge(int direction);
    int ColumnCount() const;
    // The cache size drawn for the tiles at this screen's pixel ratio.
    thumbnails::Flavor TileFlavor() const;

    // The group and picture under a point of the viewport; picture -1 on a group's head,
    // group -1 on nothing.
    std::pair<int, int> ItemAt(const QPoint& point) const;
    // Where a picture is drawn, in viewport coordinates.
    QRect PictureRect(int group, int picture) const;
    // The files whose thumbnails are on screen now.
    QStringList VisibleFiles() const;
    bool HasThumbnail(const QString& file) const { return cache_.contains(file); }
    // The thumbnail drawn for a file; null when none is in.
    QPixmap Thumbnail(const QString& file) const;
    // What a group's head line says on its right.
    QString HeadNote(int group) const;
    // A tile's tooltip: why its picture is not shown; empty for others.
    QString ToolTipAt(const QPoint& point) const;

    // The picture with the keyboard's focus, {-1, -1} when none.
    std::pair<int, int> Current() const;
    void SetCurrent(int group, int picture);
    // The selected pictures' files, in the grid's order.
    QStringList SelectedFiles() const;
    // What a drag of the selection carries: the files as a text/uri-list.
    QMimeData* SelectionMimeData() const;

    // Forgets what was asked for and found broken: the loader dropped its waiting
    // requests (another folder), so what shows again is asked again.
    void ForgetRequests();

signals:
    void pictureActivated(int group, int picture);
    void pictureMenuRequested(int group, int picture, const QPoint& globalPosition);
    void headActivated(int group);
    // A paint drew every picture on screen from its thumbnail at the tiles' size (or
    // marked): nothing on screen was left waiting for a worker.
    void screenDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Thumb {
        QPixmap pixmap;
        thumbnails::Flavor flavor = thumbnails::Flavor::Normal;
    };
    struct Mark {
        bool tooLarge = false;
        QString reason;
    };

    void Relayout();
    int RowsOf(const ShownGroup& group) const;
    // The first group whose bottom lies below y.
    int GroupAtY(int y) const;
    // Asks for a thumbnail to draw, unless one as large or larger is in.
    void Ask(const QString& file, thumbnails::Flavor flavor, bool visible);
    void AskAhead();
    // Asks for the rest of a group on screen, only to learn which pictures to mark.
    void Probe(const ShownGroup& group);
    void OnReady(const QString& file, thumbnails::Flavor flavor, const QImage& thumbnail);
    void OnBroken(const QString& file, const QString& reason, bool tooLarge);
    // False when the thumbnail at the wanted size is still to come.
    bool DrawThumbnail(QPainter& painter, const QRect& box, const QString& file, thumbnails::Flavor wanted);
    thumbnails::Flavor FlavorFor(int edge) const;

    // Pictures are numbered through the groups in the grid's order.
    int PictureCount() const { return firsts_.empty() ? 0 : firsts_.back(); }
    int Index(int group, int picture) const;
    std::pair<int, int> Locate(int index) const;
    const ShownPicture* PictureOf(int index) const;
    // The picture a row below (+1) or above (-1) `index`, across groups; itself at an end.
    int RowStep(int index, int direction) const;
    // Moves the focus as a key or a click with these modifiers does: alone it selects only
    // the target, with Shift the range from the anchor, with Ctrl the selection stays.
    void MoveTo(int index, Qt::KeyboardModifiers modifiers);
    void Toggle(int index);
    void EnsureVisible(int index);
    void RequestMenu(int index, const QPoint& globalPosition);

    thumbnails::ThumbnailLoader& loader_;
    std::vector<ShownGroup> groups_;
    std::vector<int> tops_;    // each group's top in content coordinates, then the end
    std::vector<int> firsts_;  // each group's first picture's index, then the count
    int edge_ = ThumbnailEdges[0];
    int wheelTurn_ = 0;  // Ctrl+wheel eighths of a degree not yet a step
    QCache<QString, Thumb> cache_;
    QHash<QString, unsigned> asked_;  // the flavours asked for to draw, as bits
    QSet<QString> probed_;            // asked for only to learn whether it decodes
    QSet<QString> whole_;             // known to decode
    QHash<QString, Mark> marks_;
    QStringList lastVisible_;

    QSet<QString> selected_;
    QString currentFile_;  // kept by file so that a new layout keeps it
    int current_ = -1;
    int anchor_ = -1;
    QPoint pressAt_;
    int pressed_ = -1;  // the picture a left press landed on, until release or a drag
};

}  // namespace qm::app
