#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace qm::app {

// A thin line below the tabs: what is loading or running, the last run's summary when
// idle, and a Stop button while a run goes. It only shows texts it is given.
class ProgressStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int Height = 24;

    explicit ProgressStrip(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const;
    void SetStopVisible(bool visible);
    QPushButton* StopButton() const { return stop_; }

signals:
    void stopRequested();

private:
    QLabel* label_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace qm::app
