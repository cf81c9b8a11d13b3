#pragma once

#include <QLabel>
#include <QWidget>

#include <optional>

class QProgressBar;
class QPushButton;
class QToolButton;

namespace qm::app {

// A label that shows as much of its text as fits, cut with "…" at the right edge; the
// whole text is its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void SetWholeText(const QString& text);
    const QString& WholeText() const { return whole_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Elide();

    QString whole_;
};

// A thin line below the tabs: what is loading or running, the last run's summary when
// idle, the failures so far (a click lists them), a bar while a run goes, and its Stop
// button. It only shows what it is given.
class ProgressStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int Height = 24;
    // The bar counts in thousandths.
    static constexpr int BarMaximum = 1000;

    explicit ProgressStrip(QWidget* parent = nullptr);

    void SetText(const QString& text);
    // The whole text, however much of it fits.
    QString Text() const;
    // "失败 N", a button that asks for the list; hidden for none.
    void SetFailures(std::size_t failed);
    // Thousandths done; no value is a run whose size is not known yet (the bar is busy).
    void ShowBar(std::optional<int> thousandths);
    void HideBar();
    void SetStopVisible(bool visible);

    ElidedLabel* Label() const { return label_; }
    QToolButton* FailuresButton() const { return failures_; }
    QProgressBar* Bar() const { return bar_; }
    QPushButton* StopButton() const { return stop_; }

signals:
    void stopRequested();
    void failuresRequested();

private:
    ElidedLabel* label_ = nullptr;
    QToolButton* failures_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace qm::app
