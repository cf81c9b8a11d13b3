/*
 * Lays out a one-line status row and shows what its setters are given, passing clicks on as
 * signals without acting on them. The failures button, bar and Stop button start hidden and are
 * shown independently of each other. The text sits in an ElidedLabel, which keeps the whole string
 * apart from the cut one it displays and cuts it anew whenever the room or the font changes.
 */
#include "app/window/progress_strip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "app/present/run_progress.h"

namespace qm::app {
namespace {

constexpr int BarWidth = 140;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    // Keeps characters such as "<" in the text from being read as markup.
    setTextFormat(Qt::PlainText);
    // However long the text, it never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// The tooltip and the accessible name carry the whole text, so the cut loses nothing for a pointer
// or a screen reader.
void ElidedLabel::SetWholeText(const QString& text)
{
    whole_ = text;
    setToolTip(text);
    setAccessibleName(text);
    Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

// A new font or style changes the text's width without necessarily resizing the label, so
// resizeEvent alone would leave a stale cut.
void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        Elide();
    }
}

// Starts from whole_, not from the displayed text, so a widened label gets its lost end back. An
// unchanged result is not set again, which spares a needless layout update.
void ElidedLabel::Elide()
{
    const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, contentsRect().width());
    if (shown != text()) {
        setText(shown);
    }
}

ProgressStrip::ProgressStrip(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ProgressStrip"));
    setFixedHeight(Height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 4, 0);
    layout->setSpacing(6);
    label_ = new ElidedLabel(this);
    label_->setObjectName(QStringLiteral("ProgressText"));
    failures_ = new QToolButton(this);
    failures_->setObjectName(QStringLiteral("FailuresButton"));
    failures_->setAutoRaise(true);
    failures_->setToolTip(QString::fromUtf8("查看未能下载的文件和原因"));
    failures_->setFixedHeight(Height - 2);
    failures_->setVisible(false);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("ProgressBar"));
    bar_->setAccessibleName(QString::fromUtf8("下载进度"));
    bar_->setTextVisible(false);
    bar_->setFixedSize(BarWidth, Height - 10);
    bar_->setVisible(false);
    stop_ = new QPushButton(QString::fromUtf8("停止"), this);
    stop_->setObjectName(QStringLiteral("StopButton"));
    stop_->setFixedHeight(Height - 4);
    stop_->setVisible(false);
    // The label alone stretches. Hidden widgets take no room in the layout, so it gains their
    // width and is cut anew through resizeEvent.
    layout->addWidget(label_, 1);
    layout->addWidget(failures_);
    layout->addWidget(bar_);
    layout->addWidget(stop_);
    connect(stop_, &QPushButton::clicked, this, &ProgressStrip::stopRequested);
    connect(failures_, &QToolButton::clicked, this, &ProgressStrip::failuresRequested);
}

void ProgressStrip::SetText(const QString& text)
{
    label_->SetWholeText(text);
}

QString ProgressStrip::Text() const
{
    return label_->WholeText();
}

// Zero hides the button and leaves its old caption, which the next positive count replaces before
// the button shows again.
void ProgressStrip::SetFailures(std::size_t failed)
{
    if (failed > 0) {
        failures_->setText(QString::fromUtf8("失败 ")
                           + QString::fromStdString(present::GroupedNumber(static_cast<std::uint64_t>(failed))));
    }
    failures_->setVisible(failed > 0);
}

// The range is set on each call because a preceding call without a value leaves it at 0 to 0. A
// value of 250 then fills a quarter of the bar; QProgressBar ignores values outside the range.
void ProgressStrip::ShowBar(std::optional<int> thousandths)
{
    if (thousandths) {
        bar_->setRange(0, BarMaximum);
        bar_->setValue(*thousandths);
    } else {
        // An empty range is Qt's busy bar.
        bar_->setRange(0, 0);
    }
    bar_->setVisible(true);
}

void ProgressStrip::HideBar()
{
    bar_->setVisible(false);
}

void ProgressStrip::SetStopVisible(bool visible)
{
    stop_->setVisible(visible);
}

}  // namespace qm::app
