#include "app/gallery/picture_viewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/gallery/picture_decode.h"

namespace qm::app {
namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

}  // namespace

PictureCanvas::PictureCanvas(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureCanvas::SetImage(const QImage& image)
{
    image_ = image;
    update();
}

QRect PictureCanvas::PictureRect() const
{
    if (image_.isNull()) {
        return {};
    }
    QSize size = image_.size();
    if (size.width() > width() || size.height() > height()) {
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    }
    return {(width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()};
}

void PictureCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 32));
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(PictureRect(), image_);
    }
}

PictureViewer::PictureViewer(QStringList files, int index, QWidget* parent)
    : QDialog(parent)
    , files_(std::move(files))
    , area_(new QScrollArea(this))
    , canvas_(new PictureCanvas)
    , caption_(new QLabel(this))
    , actual_(new QToolButton(this))
{
    setObjectName(QStringLiteral("PictureViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(960, 640);
    area_->setWidget(canvas_);
    area_->setWidgetResizable(true);
    area_->setAlignment(Qt::AlignCenter);
    area_->setFrameShape(QFrame::NoFrame);
    // The keys belong to the viewer: the area would scroll with the arrows.
    area_->setFocusPolicy(Qt::NoFocus);
    actual_->setText(QStringLiteral("1:1"));
    actual_->setCheckable(true);
    actual_->setFocusPolicy(Qt::NoFocus);
    actual_->setToolTip(U("原始大小（1）"));
    connect(actual_, &QToolButton::toggled, this, &PictureViewer::SetActualSize);
    auto* bar = new QHBoxLayout;
    bar->addWidget(caption_, 1);
    bar->addWidget(actual_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(area_, 1);
    layout->addLayout(bar);
    setFocusPolicy(Qt::StrongFocus);
    ShowIndex(index);
}

void PictureViewer::ShowIndex(int index)
{
    if (files_.isEmpty()) {
        return;
    }
    index_ = std::clamp(index, 0, static_cast<int>(files_.size()) - 1);
    const QString file = files_[index_];
    setWindowTitle(QFileInfo(file).completeBaseName());
    caption_->setText(QStringLiteral("%1 / %2  %3").arg(index_ + 1).arg(files_.size()).arg(QFileInfo(file).fileName()));
    const int generation = ++generation_;
    DecodeInBackground(file, this, [this, generation](const QImage& image) {
        // A later picture was asked for meanwhile: this one is no longer wanted.
        if (generation == generation_) {
            Show(image);
        }
    });
}

void PictureViewer::Show(const QImage& image)
{
    canvas_->SetImage(image);
    SetActualSize(actualSize_);
    emit pictureShown(CurrentFile());
}

void PictureViewer::SetActualSize(bool actual)
{
    actualSize_ = actual;
    if (actual_->isChecked() != actual) {
        actual_->setChecked(actual);
    }
    area_->setWidgetResizable(!actual);
    if (actual) {
        canvas_->resize(canvas_->Image().isNull() ? area_->viewport()->size() : canvas_->Image().size());
    }
    canvas_->update();
}

void PictureViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        if (index_ > 0) {
            ShowIndex(index_ - 1);
        }
        return;
    case Qt::Key_Right:
        if (index_ + 1 < files_.size()) {
            ShowIndex(index_ + 1);
        }
        return;
    case Qt::Key_1:
        SetActualSize(!actualSize_);
        return;
    default:
        QDialog::keyPressEvent(event);  // Esc closes
    }
}

}  // namespace qm::app
