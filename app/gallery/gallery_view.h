#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

#include "saved/saved_tree.h"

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

// The saved pictures as a grid of thumbnails under a head per group. It paints only
// what is on screen, from thumbnails made by the loader's workers: a picture whose
// thumbnail is not in yet is drawn as an empty frame and asked for, those on screen
// before any other, so scrolling never waits for a decode. Thumbnails are kept in a
// cache of bounded size.
class GalleryView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int CellWidth = 154;
    static constexpr int CellHeight = 150;
    static constexpr int HeadHeight = 44;
    static constexpr int ThumbnailEdge = 128;
    // The cache holds decoded thumbnails up to this many kilobytes.
    static constexpr int CacheKilobytes = 48 * 1024;

    explicit GalleryView(thumbnails::ThumbnailLoader& loader, QWidget* parent = nullptr);

    void SetGroups(std::vector<ShownGroup> groups);
    const std::vector<ShownGroup>& Groups() const { return groups_; }
    // The group and picture under a point of the viewport; picture -1 on a group's head,
    // group -1 on nothing.
    std::pair<int, int> ItemAt(const QPoint& point) const;
    // Where a picture is drawn, in viewport coordinates.
    QRect PictureRect(int group, int picture) const;
    // The files whose thumbnails are on screen now.
    QStringList VisibleFiles() const;
    bool HasThumbnail(const QString& file) const { return cache_.contains(file); }
    // Forgets what was asked for and found broken: the loader dropped its waiting
    // requests (another folder), so what shows again is asked again.
    void ForgetRequests();

signals:
    void pictureActivated(int group, int picture);
    void pictureMenuRequested(int group, int picture, const QPoint& globalPosition);
    void headActivated(int group);
    // A paint drew every picture on screen from its thumbnail (or marked broken): nothing
    // on screen was left waiting for a worker.
    void screenDrawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Relayout();
    int Columns() const;
    int RowsOf(const ShownGroup& group) const;
    // The first group whose bottom lies below y.
    int GroupAtY(int y) const;
    void Ask(const QString& file, bool visible);
    void AskAhead();
    void OnReady(const QString& file, const QImage& thumbnail);
    void OnBroken(const QString& file);
    // False when the thumbnail is still to come and an empty frame stands for it.
    bool DrawThumbnail(QPainter& painter, const QRect& box, const QString& file);

    thumbnails::ThumbnailLoader& loader_;
    std::vector<ShownGroup> groups_;
    std::vector<int> tops_;  // each group's top in content coordinates, then the end
    QCache<QString, QPixmap> cache_;
    QSet<QString> asked_;
    QSet<QString> broken_;
    QStringList lastVisible_;
    int selectedGroup_ = -1;
    int selectedPicture_ = -1;
};

}  // namespace qm::app
