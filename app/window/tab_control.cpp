/*
 * Keeps page contents at fixed distances from the control's outer edges, whatever frame the style
 * draws. AddPage only records the distances; PlacePages turns them into layout margins, so it must
 * run after the pages have their layouts. Step and Go change the page from the keyboard and pass
 * over disabled tabs.
 */
#include "app/window/tab_control.h"

#include <QEvent>
#include <QLayout>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>

namespace qm::app {
namespace {

// Tabs as high as the strip, however large the style would draw them.
class StripBar : public QTabBar {
public:
    explicit StripBar(QWidget* parent)
        : QTabBar(parent)
    {
        setDrawBase(false);
        setExpanding(false);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        return {QTabBar::tabSizeHint(index).width(), TabControl::StripHeight};
    }
};

}  // namespace

TabControl::TabControl(QWidget* parent)
    : QTabWidget(parent)
{
    // Qt requires a custom tab bar to be set before any page is added.
    setTabBar(new StripBar(this));
}

QWidget* TabControl::AddPage(const QString& title, QMargins fromEdges)
{
    auto* page = new QWidget(this);
    page->setObjectName(title);
    fromEdges_.insert(page, fromEdges);
    addTab(page, title);
    return page;
}

void TabControl::PlacePages()
{
    // Where the style puts the pages inside the control; the same at any size.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this);
    // QRect's right() and bottom() are the last pixel inside, hence the extra 1: in a control 400
    // wide with contents ending at 397, the right frame is 400 - 397 - 1 = 2.
    const QMargins frame(contents.left(), contents.top(), width() - contents.right() - 1,
                         height() - contents.bottom() - 1);
    for (auto place = fromEdges_.cbegin(); place != fromEdges_.cend(); ++place) {
        if (QLayout* layout = place.key()->layout()) {
            // A distance of 24 under a frame of 22 leaves a margin of 2; a frame thicker than the
            // distance gives 0, not a negative margin.
            const QMargins wanted = place.value() - frame;
            layout->setContentsMargins(std::max(0, wanted.left()), std::max(0, wanted.top()),
                                       std::max(0, wanted.right()), std::max(0, wanted.bottom()));
        }
    }
}

void TabControl::changeEvent(QEvent* event)
{
    QTabWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        PlacePages();
    }
}

void TabControl::Step(int by)
{
    if (!isEnabled() || count() == 0) {
        return;
    }
    int index = currentIndex();
    for (int tried = 0; tried < count(); ++tried) {
        // Adding count() keeps a backward step from going negative: from 0 of 4 pages, (0 - 1 + 4)
        // % 4 is 3.
        index = (index + by + count()) % count();
        if (isTabEnabled(index)) {
            setCurrentIndex(index);
            return;
        }
    }
}

void TabControl::Go(int index)
{
    if (isEnabled() && index >= 0 && index < count() && isTabEnabled(index)) {
        setCurrentIndex(index);
    }
}

}  // namespace qm::app
