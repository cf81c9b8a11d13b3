#pragma once

#include <QHash>
#include <QMargins>
#include <QString>
#include <QTabWidget>

namespace qm::app {

// The window's tab control. Each page's contents are placed by their distance from the
// control's own edges, tab strip and frame included (a list 24 pixels from the top sits
// just below the strip), whatever frame the style draws around the pages.
class TabControl : public QTabWidget {
    Q_OBJECT

public:
    // The strip of tabs is this high, as the pages' places assume.
    static constexpr int StripHeight = 22;

    explicit TabControl(QWidget* parent = nullptr);

    // A new page, named after its title, whose layout keeps its contents `fromEdges` away
    // from the control's edges.
    QWidget* AddPage(const QString& title, QMargins fromEdges);
    // The next or previous enabled page, round the end; nothing while the control is off.
    void Step(int by);
    void Go(int index);
    // Sets the pages' margins from their distances, once their layouts exist; it runs
    // again by itself whenever the style or font changes the frame.
    void PlacePages();

protected:
    void changeEvent(QEvent* event) override;

private:
    QHash<QWidget*, QMargins> fromEdges_;
};

}  // namespace qm::app
