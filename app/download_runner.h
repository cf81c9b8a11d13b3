#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <stop_token>

#include "app/main_window.h"

namespace qm::app {

// Runs the downloads the window's controls ask for, one at a time: the start (refusal,
// notices, disabling) on the window's thread, the files on the "downloads" worker
// thread, the end (enabling, completion caption and notice) back on the window's thread.
// While a run is under way every other download trigger is ignored; tabs, scrolling and
// the voice sample stay available.
class DownloadRunner : public QObject {
    Q_OBJECT

public:
    // Both are borrowed and must outlive the runner.
    DownloadRunner(MainWindow& window, const catalog::Catalogues& catalogues, QObject* parent = nullptr);
    // Asks a run in progress to stop and waits for its worker.
    ~DownloadRunner() override;

    bool Busy() const { return busy_; }

public slots:
    void Start(qm::app::DownloadTrigger trigger);

signals:
    // A run's end has been shown (or a trigger was refused at its start).
    void finished();

private:
    struct Run;
    void Launch(std::shared_ptr<Run> run);

    MainWindow& window_;
    const catalog::Catalogues& catalogues_;
    QThread worker_;
    QObject* workerContext_ = nullptr;
    std::stop_source stop_;
    bool busy_ = false;
};

}  // namespace qm::app
