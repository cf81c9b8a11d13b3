#include "app/window/progress_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qm::app {

ProgressStrip::ProgressStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgressStrip"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 4, 0);
    layout->setSpacing(6);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("ProgressText"));
    label_->setTextFormat(Qt::PlainText);
    // Long reasons must not widen the fixed window.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stop_ = new QPushButton(QString::fromUtf8("停止"), this);
    stop_->setObjectName(QStringLiteral("StopButton"));
    stop_->setFixedHeight(Height - 4);
    stop_->setVisible(false);
    layout->addWidget(label_, 1);
    layout->addWidget(stop_);
    connect(stop_, &QPushButton::clicked, this, &ProgressStrip::stopRequested);
}

void ProgressStrip::SetText(const QString& text)
{
    label_->setText(text);
    label_->setToolTip(text);
}

QString ProgressStrip::Text() const
{
    return label_->text();
}

void ProgressStrip::SetStopVisible(bool visible)
{
    stop_->setVisible(visible);
}

}  // namespace qm::app
