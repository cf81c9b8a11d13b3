#include "app/window/tab_control.h"

#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>

namespace qm::app {

TabControl::TabControl(QWidget* parent)
    : QWidget(parent)
    , bar_(new QTabBar(this))
{
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setFixedHeight(StripHeight);
    connect(bar_, &QTabBar::currentChanged, this, &TabControl::ShowPage);
}

QWidget* TabControl::AddPage(const QString& title)
{
    auto* page = new QWidget(this);
    page->setObjectName(title);
    page->setGeometry(rect());
    pages_.append(page);
    bar_->addTab(title);
    bar_->adjustSize();
    bar_->setFixedHeight(StripHeight);
    // The page lies under the strip; the strip must stay on top to take the clicks.
    bar_->raise();
    ShowPage(bar_->currentIndex());
    return page;
}

QWidget* TabControl::Page(int index) const
{
    return index >= 0 && index < pages_.size() ? pages_[index] : nullptr;
}

void TabControl::ShowPage(int index)
{
    for (int i = 0; i < pages_.size(); ++i) {
        pages_[i]->setVisible(i == index);
    }
}

void TabControl::resizeEvent(QResizeEvent*)
{
    for (QWidget* page : pages_) {
        page->setGeometry(rect());
    }
}

void TabControl::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = rect().adjusted(0, StripHeight - 1, 0, 0);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->size();
    frame.tabBarRect = bar_->geometry();
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}

}  // namespace qm::app
