/*
 * Shows saved pictures one at a time, on a canvas that zooms and pans. The viewer joins the groups
 * into one flat list; ShowFlat starts a background decode at screen size, Shown passes the result
 * to the canvas, and the canvas signals when the zoom needs more pixels than it has, which makes
 * WantDetail decode the picture at its own size. Positions on the canvas are in pixels of the full
 * picture, so swapping in the larger decode does not move the view. Arrow keys and the slideshow
 * timer also come back to ShowFlat.
 */
#include "app/gallery/picture_viewer.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/gallery/detached_job.h"
#include "app/gallery/kept_size.h"
#include "app/gallery/picture_decode.h"

namespace qm::app {
namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

constexpr double ZoomStep = 1.25;
constexpr double SmallestScale = 0.02;
constexpr double LargestScale = 16.0;
const char* const SizeKey = "viewer";

}  // namespace

PictureCanvas::PictureCanvas(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer erases the background first, so paintEvent has to cover the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("PictureCanvas"));
}

// size is the picture's own size and may exceed the image's, as with a 6000 x 4000 picture decoded
// to 1920 x 1280. Centre and scale are measured against it; the image's size stands in when it is
// not valid.
void PictureCanvas::SetPicture(const QImage& image, QSize size)
{
    image_ = image;
    size_ = size.isValid() ? size : image.size();
    fitted_ = true;
    centre_ = QPointF(size_.width() / 2.0, size_.height() / 2.0);
    Changed();
}

void PictureCanvas::SetImage(const QImage& image)
{
    image_ = image;
    update();
}

// Scale counts device pixels per picture pixel, and fitting does not enlarge beyond 1. A 4000 x
// 3000 picture in a 1000 x 500 widget at device ratio 2 gives min(1, 2000/4000, 1000/3000), about
// 0.33.
double PictureCanvas::FitScale() const
{
    if (size_.isEmpty()) {
        return 1.0;
    }
    const double ratio = devicePixelRatioF();
    return std::min({1.0, width() * ratio / size_.width(), height() * ratio / size_.height()});
}

double PictureCanvas::Scale() const
{
    return fitted_ ? FitScale() : scale_;
}

void PictureCanvas::Fit()
{
    fitted_ = true;
    centre_ = QPointF(size_.width() / 2.0, size_.height() / 2.0);
    Changed();
}

// Keeps the picture point under anchor (in widget coordinates) where it is. At ratio 1, width 800,
// scale 0.5 and centre x 1000, an anchor at x 600 is 200 right of the middle and holds 1000 +
// 200/0.5 = 1400; at scale 1 the centre becomes 1400 - 200 = 1200. Clamp may then shift the view
// near an edge.
void PictureCanvas::SetScale(double scale, QPointF anchor)
{
    if (size_.isEmpty()) {
        return;
    }
    const double ratio = devicePixelRatioF();
    // Read before fitted_ is cleared: from a fitted view it is the fit scale, not an old scale_.
    const double before = Scale();
    const QPointF fromCentre = anchor - QPointF(width() / 2.0, height() / 2.0);
    const QPointF held = centre_ + fromCentre * ratio / before;
    scale_ = std::clamp(scale, SmallestScale, LargestScale);
    fitted_ = false;
    centre_ = held - fromCentre * ratio / scale_;
    Changed();
}

void PictureCanvas::ZoomBy(double factor)
{
    SetScale(Scale() * factor, QPointF(width() / 2.0, height() / 2.0));
}

bool PictureCanvas::Larger() const
{
    const QRect drawn = PictureRect();
    return drawn.width() > width() || drawn.height() > height();
}

void PictureCanvas::Clamp()
{
    // Along a side the picture does not fill it sits in the middle; along one it overfills
    // no empty band shows at its edge.
    const double ratio = devicePixelRatioF();
    const double scale = Scale();
    // Half of the widget's extent in picture pixels. With 800 across at scale 0.5 and ratio 1 it
    // is 800, so in a picture 4000 wide the centre may lie from 800 to 3200; at scale 0.1 it is
    // 4000 and the centre is put at 2000.
    const double halfWide = width() * ratio / scale / 2.0;
    const double halfHigh = height() * ratio / scale / 2.0;
    const auto clamp = [](double at, double half, double length) {
        return half * 2 >= length ? length / 2.0 : std::clamp(at, half, length - half);
    };
    centre_ = QPointF(clamp(centre_.x(), halfWide, size_.width()), clamp(centre_.y(), halfHigh, size_.height()));
}

void PictureCanvas::Changed()
{
    Clamp();
    setCursor(Larger() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
    // The 1% margin keeps rounding from asking for detail. A 6000 wide picture decoded to 1920
    // asks at scale 0.4 (2400 against 1939). Each later change can signal again, so the receiver
    // has to ignore repeats.
    if (!image_.isNull() && Scale() * size_.width() > image_.width() * 1.01) {
        emit detailWanted();
    }
}

QRect PictureCanvas::PictureRect() const
{
    if (size_.isEmpty() || image_.isNull()) {
        return {};
    }
    const double perPixel = Scale() / devicePixelRatioF();
    const QPointF topLeft = QPointF(width() / 2.0, height() / 2.0) - centre_ * perPixel;
    return {QPoint(qRound(topLeft.x()), qRound(topLeft.y())),
            QSize(qRound(size_.width() * perPixel), qRound(size_.height() * perPixel))};
}

void PictureCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 32));
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double perPixel = Scale() / devicePixelRatioF();
        const QPointF topLeft = QPointF(width() / 2.0, height() / 2.0) - centre_ * perPixel;
        // The image is stretched over the full picture's rectangle whatever its own pixel count,
        // so both decodes land in the same place.
        painter.drawImage(QRectF(topLeft, QSizeF(size_) * perPixel), image_);
    }
}

void PictureCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Changed();
}

void PictureCanvas::wheelEvent(QWheelEvent* event)
{
    // 120 units are one notch of a usual wheel. Finer devices send less: 60 gives half a step, a
    // factor of about 1.12.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0 && !size_.isEmpty()) {
        SetScale(Scale() * std::pow(ZoomStep, steps), event->position());
    }
    event->accept();
}

void PictureCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && Larger()) {
        dragging_ = true;
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void PictureCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        const QPointF moved = event->position() - dragFrom_;
        dragFrom_ = event->position();
        // Pointer movement is turned into picture pixels: 10 units at ratio 2 and scale 0.5 move
        // the centre by 40. It is subtracted so that the picture follows the pointer.
        centre_ -= moved * devicePixelRatioF() / Scale();
        // Changed is not used here, because it would put the open hand back in the middle of a
        // drag.
        Clamp();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void PictureCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        setCursor(Larger() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void PictureCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
}

PictureViewer::PictureViewer(std::filesystem::path root, std::vector<QStringList> groups, int group, int picture,
                             QWidget* parent)
    : QDialog(parent)
    , root_(std::move(root))
    , canvas_(new PictureCanvas)
    , bar_(new QWidget)
    , caption_(new QLabel)
    , actual_(new QToolButton)
    , slideshow_(new QToolButton)
    , scope_(new QComboBox)
    , fullScreen_(new QToolButton)
{
    setObjectName(QStringLiteral("PictureViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    RestoreKeptSize(this, SizeKey, QSize(960, 640));
    int opening = 0;
    // Groups of 3, 0 and 2 files give starts_ {0, 3}: an empty group gets no start, so the starts
    // strictly rise and each has at least one file. Group 2, picture 1 then opens at flat index 3
    // + 1 = 4.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (static_cast<int>(g) == group) {
            opening = static_cast<int>(files_.size()) + std::clamp(picture, 0, std::max(0, int(groups[g].size()) - 1));
        }
        if (!groups[g].isEmpty()) {
            starts_.push_back(static_cast<int>(files_.size()));
            files_ += groups[g];
        }
    }

    caption_->setTextFormat(Qt::PlainText);
    // The keys belong to the viewer: a focused button would take Space.
    for (QToolButton* button : {actual_, slideshow_, fullScreen_}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setCheckable(true);
        button->setAutoRaise(true);
    }
    actual_->setText(QStringLiteral("1:1"));
    actual_->setToolTip(U("原始大小（1）"));
    actual_->setAccessibleName(U("原始大小"));
    // clicked comes from the user and not from setChecked, so the setters can update their own
    // buttons without being called again.
    connect(actual_, &QToolButton::clicked, this, &PictureViewer::SetActualSize);
    slideshow_->setText(U("幻灯片"));
    slideshow_->setToolTip(U("幻灯片放映，每张 5 秒（F5 或空格）"));
    slideshow_->setAccessibleName(U("幻灯片放映"));
    connect(slideshow_, &QToolButton::clicked, this, &PictureViewer::SetSlideshow);
    scope_->addItem(U("本组"));
    scope_->addItem(U("全部"));
    scope_->setToolTip(U("幻灯片放映本组，或筛选出的全部图片"));
    scope_->setAccessibleName(U("幻灯片范围"));
    scope_->setFocusPolicy(Qt::NoFocus);
    fullScreen_->setText(U("全屏"));
    fullScreen_->setToolTip(U("全屏（F11 或双击）"));
    fullScreen_->setAccessibleName(U("全屏"));
    connect(fullScreen_, &QToolButton::clicked, this, &PictureViewer::SetFullScreen);
    auto* barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(6, 0, 6, 0);
    barLayout->addWidget(caption_, 1);
    barLayout->addWidget(slideshow_);
    barLayout->addWidget(scope_);
    barLayout->addWidget(actual_);
    barLayout->addWidget(fullScreen_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    layout->addWidget(canvas_, 1);
    layout->addWidget(bar_);
    setFocusPolicy(Qt::StrongFocus);

    connect(canvas_, &PictureCanvas::doubleClicked, this, [this] { SetFullScreen(!FullScreen()); });
    connect(canvas_, &PictureCanvas::detailWanted, this, &PictureViewer::WantDetail);
    slides_.setInterval(SlideIntervalMs);
    connect(&slides_, &QTimer::timeout, this, &PictureViewer::SlideStep);
    ShowFlat(opening);
}

// With starts_ {0, 3}, flat 2 finds 3 as the first start after it and steps back to 0, while flat
// 4 finds none and gets 3.
int PictureViewer::GroupStart(int flat) const
{
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), flat);
    return after == starts_.begin() ? 0 : *(after - 1);
}

int PictureViewer::GroupEnd(int flat) const
{
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), flat);
    return after == starts_.end() ? static_cast<int>(files_.size()) : *after;
}

int PictureViewer::Index() const
{
    return current_ - GroupStart(current_);
}

// index counts within the current group, and the arrow keys stop at its ends instead of crossing
// into the next one.
void PictureViewer::ShowIndex(int index)
{
    const int start = GroupStart(current_);
    ShowFlat(std::clamp(start + index, start, GroupEnd(current_) - 1));
}

int PictureViewer::ScreenLongest() const
{
    const QScreen* shown = screen();
    if (!shown) {
        return 2048;
    }
    const QSize pixels = shown->size() * shown->devicePixelRatio();
    return std::max(pixels.width(), pixels.height());
}

// The canvas keeps showing the old picture until the new decode arrives in Shown; the title and
// caption change at once.
void PictureViewer::ShowFlat(int flat)
{
    if (files_.isEmpty()) {
        return;
    }
    current_ = std::clamp(flat, 0, static_cast<int>(files_.size()) - 1);
    const QString file = files_[current_];
    setWindowTitle(QFileInfo(file).completeBaseName());
    notice_.clear();
    detailAsked_ = false;
    ShowCaption();
    // The picture asked for before is no longer wanted: its decode stops.
    delete decode_.data();
    delete detail_.data();
    // Results carry the number they were started with and are dropped when it no longer matches,
    // so a late one cannot land on another picture.
    const int generation = ++generation_;
    decode_ = DecodeInBackground(root_, file.toStdString(), ScreenLongest(), this,
                                 [this, generation](const ScreenPicture& picture) {
                                     if (generation == generation_) {
                                         Shown(picture);
                                     }
                                 });
}

// Also runs for a failed decode: the null image leaves an empty canvas, the notice gives the
// reason, and pictureShown is still sent. The 1:1 button is released because SetPicture returns to
// the fitted view.
void PictureViewer::Shown(const ScreenPicture& picture)
{
    notice_ = picture.image.isNull() ? U("无法显示：") + QString::fromStdString(picture.problem) : QString();
    canvas_->SetPicture(picture.image, picture.size);
    actual_->setChecked(false);
    ShowCaption();
    emit pictureShown(CurrentFile());
}

// Decodes once per picture, however often the canvas asks, and stays within the current
// generation. If the result is too large or fails, the screen-size image remains.
void PictureViewer::WantDetail()
{
    if (detailAsked_) {
        return;
    }
    detailAsked_ = true;
    const int generation = generation_;
    detail_ = DecodeInBackground(root_, CurrentFile().toStdString(), 0, this,
                                 [this, generation](const ScreenPicture& picture) {
                                     if (generation != generation_) {
                                         return;
                                     }
                                     if (picture.tooLarge) {
                                         notice_ = U("太大：原始大小无法解码，按屏幕大小显示");
                                         ShowCaption();
                                     } else if (!picture.image.isNull()) {
                                         canvas_->SetImage(picture.image);
                                     }
                                 });
}

void PictureViewer::ShowCaption()
{
    const int start = GroupStart(current_);
    QString text = QStringLiteral("%1 / %2  %3")
                       .arg(current_ - start + 1)
                       .arg(GroupEnd(current_) - start)
                       .arg(QFileInfo(CurrentFile()).fileName());
    if (!notice_.isEmpty()) {
        text += QStringLiteral("  ") + notice_;
    }
    caption_->setText(text);
    caption_->setToolTip(notice_);
}

bool PictureViewer::ActualSize() const
{
    return !canvas_->Fitted() && canvas_->Scale() == 1.0;
}

void PictureViewer::SetActualSize(bool actual)
{
    if (actual) {
        canvas_->SetScale(1.0, QPointF(canvas_->width() / 2.0, canvas_->height() / 2.0));
    } else {
        canvas_->Fit();
    }
    actual_->setChecked(actual);
}

// The geometry must be taken before going full screen and put back after showNormal. The early
// return still sets the button, which a click has already flipped.
void PictureViewer::SetFullScreen(bool full)
{
    if (full == isFullScreen()) {
        fullScreen_->setChecked(full);
        return;
    }
    if (full) {
        normalGeometry_ = saveGeometry();
        showFullScreen();
    } else {
        showNormal();
        restoreGeometry(normalGeometry_);
    }
    bar_->setVisible(!full);
    fullScreen_->setChecked(full);
}

PictureViewer::SlideScope PictureViewer::Scope() const
{
    return scope_->currentIndex() == 1 ? SlideScope::Everything : SlideScope::Group;
}

void PictureViewer::SetScope(SlideScope scope)
{
    scope_->setCurrentIndex(scope == SlideScope::Everything ? 1 : 0);
}

void PictureViewer::SetSlideshow(bool running)
{
    if (running) {
        slides_.start();
    } else {
        slides_.stop();
    }
    slideshow_->setChecked(running);
}

void PictureViewer::SlideStep()
{
    if (files_.isEmpty()) {
        return;
    }
    // Round and round: a slideshow ends when the user ends it.
    if (Scope() == SlideScope::Everything) {
        ShowFlat((current_ + 1) % static_cast<int>(files_.size()));
    } else {
        // Wraps within the group: from flat 4 in a group from 3 up to but not including 5, 3 + (4
        // - 3 + 1) % 2 = 3. The divisor is not 0, as groups without files have no start.
        const int start = GroupStart(current_);
        ShowFlat(start + (current_ - start + 1) % (GroupEnd(current_) - start));
    }
}

void PictureViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        ShowIndex(Index() - 1);
        break;
    case Qt::Key_Right:
        ShowIndex(Index() + 1);
        break;
    case Qt::Key_1:
        SetActualSize(!ActualSize());
        break;
    case Qt::Key_0:
        SetActualSize(false);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        canvas_->ZoomBy(ZoomStep);
        break;
    case Qt::Key_Minus:
        canvas_->ZoomBy(1.0 / ZoomStep);
        break;
    case Qt::Key_F11:
        SetFullScreen(!FullScreen());
        break;
    case Qt::Key_F5:
    case Qt::Key_Space:
        SetSlideshow(!SlideshowRunning());
        break;
    // Handled here because QDialog would close the window at once.
    case Qt::Key_Escape:
        // One step back at a time: the slideshow, then full screen, then the viewer.
        if (SlideshowRunning()) {
            SetSlideshow(false);
        } else if (FullScreen()) {
            SetFullScreen(false);
        } else {
            close();
        }
        break;
    default:
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

// A minimised viewer keeps its slideshow. In full screen the geometry saved is the one from before
// it, so the next viewer does not open at the size of the screen.
void PictureViewer::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous()) {
        SetSlideshow(false);
        KeepSize(SizeKey, isFullScreen() ? normalGeometry_ : saveGeometry());
    }
    QDialog::hideEvent(event);
}

}  // namespace qm::app
