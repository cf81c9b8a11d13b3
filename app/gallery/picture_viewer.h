#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <filesystem>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;

namespace qm::app {

class DetachedJob;
struct ScreenPicture;

// Draws one picture: fitted into its area (never enlarged) or at a scale of the user's,
// dragged about when it is larger than the area. The image may hold fewer pixels than the
// picture (decoded for the screen); it is drawn over the picture's own size.
class PictureCanvas : public QWidget {
    Q_OBJECT

public:
    explicit PictureCanvas(QWidget* parent = nullptr);

    // A new picture, fitted.
    void SetPicture(const QImage& image, QSize size);
    // More pixels of the same picture; the scale and place stay.
    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }
    QSize PictureSize() const { return size_; }

    bool Fitted() const { return fitted_; }
    // Device pixels per picture pixel, as drawn now.
    double Scale() const;
    void Fit();
    // Zooms keeping the picture's point under `anchor` (canvas coordinates) where it is.
    void SetScale(double scale, QPointF anchor);
    void ZoomBy(double factor);
    // The rectangle the picture is drawn in (canvas coordinates; may reach past its edges).
    QRect PictureRect() const;

signals:
    void doubleClicked();
    // The picture is drawn larger than the image holds: more pixels would show.
    void detailWanted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double FitScale() const;
    bool Larger() const;
    void Clamp();
    void Changed();

    QImage image_;
    QSize size_;
    bool fitted_ = true;
    double scale_ = 1.0;
    QPointF centre_;  // the picture's point at the canvas's centre, in picture pixels
    QPointF dragFrom_;
    bool dragging_ = false;
};

// Looks at the pictures the gallery shows, a group at a time: fitted to the window, zoomed
// with the wheel and + / −, 1:1 with "1", dragged when larger than the window, Left and
// Right through the group, full screen with F11 or a double-click, and a slideshow (F5 or
// Space) through the group or everything shown. Esc ends the slideshow, then full screen,
// then the viewer. Pictures are decoded for the screen on threads nobody waits for.
class PictureViewer : public QDialog {
    Q_OBJECT

public:
    enum class SlideScope { Group, Everything };
    static constexpr int SlideIntervalMs = 5000;

    // `groups` are the files the gallery shows, by group, all below `root`; the viewer opens
    // on `picture` of `group`.
    PictureViewer(std::filesystem::path root, std::vector<QStringList> groups, int group, int picture,
                  QWidget* parent = nullptr);

    // The place of the current picture in its group.
    int Index() const;
    QString CurrentFile() const { return files_.value(current_); }
    PictureCanvas* Canvas() const { return canvas_; }
    // What the viewer says of the current picture: why it cannot be shown, or 太大 for 1:1.
    QString Notice() const { return notice_; }
    bool ActualSize() const;

    void ShowIndex(int index);  // within the current group
    void SetActualSize(bool actual);

    bool FullScreen() const { return isFullScreen(); }
    void SetFullScreen(bool full);

    bool SlideshowRunning() const { return slides_.isActive(); }
    void SetSlideshow(bool running);
    SlideScope Scope() const;
    void SetScope(SlideScope scope);
    // The slideshow's next picture; its timer calls this.
    void SlideStep();
    QTimer& SlideTimer() { return slides_; }

signals:
    // The current picture is decoded and drawn (null when it could not be read).
    void pictureShown(const QString& file);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowFlat(int flat);
    void Shown(const ScreenPicture& picture);
    void WantDetail();
    void ShowCaption();
    int GroupStart(int flat) const;
    int GroupEnd(int flat) const;
    int ScreenLongest() const;

    std::filesystem::path root_;
    QStringList files_;        // every group's, one after another
    std::vector<int> starts_;  // where each group begins in files_
    int current_ = 0;
    int generation_ = 0;
    bool detailAsked_ = false;
    QString notice_;
    QByteArray normalGeometry_;  // before full screen
    QTimer slides_;
    QPointer<DetachedJob> decode_;
    QPointer<DetachedJob> detail_;

    PictureCanvas* canvas_;
    QWidget* bar_;
    QLabel* caption_;
    QToolButton* actual_;
    QToolButton* slideshow_;
    QComboBox* scope_;
    QToolButton* fullScreen_;
};

}  // namespace qm::app
