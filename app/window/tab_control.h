#pragma once

#include <QString>
#include <QTabBar>
#include <QWidget>

namespace qm::app {

// A tab control whose pages cover the whole control, tab strip included, so that the
// controls on a page are placed in the control's own coordinates (a list at top 24 sits
// just below the strip).
class TabControl : public QWidget {
    Q_OBJECT

public:
    static constexpr int StripHeight = 22;

    explicit TabControl(QWidget* parent = nullptr);

    // A new page, named after its title.
    QWidget* AddPage(const QString& title);
    QTabBar* Bar() const { return bar_; }
    QWidget* Page(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowPage(int index);

    QTabBar* bar_;
    QList<QWidget*> pages_;
};

}  // namespace qm::app
