#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

#include <optional>
#include <stop_token>

#include "app/window/main_window.h"
#ifndef Q_MOC_RUN
#include "app/present/presenter.h"
#include "app/present/run_progress.h"
#include "platform/run_lock.h"
#endif

namespace qm::app {

// Runs the downloads the window's controls ask for, one at a time: the start (refusal,
// notices, disabling) on the window's thread, the files on the "downloads" worker
// thread, each of its events presented on the window's thread in the order the run made
// them, the end (enabling, completion caption and notice) last. While a run goes, every
// other download control is disabled and the progress strip shows how far it is; its
// Stop button ends the run as closing the window does.
class DownloadRunner : public QObject {
    Q_OBJECT

public:
    // Both are borrowed and must outlive the runner.
    DownloadRunner(MainWindow& window, const catalog::Catalogues& catalogues, QObject* parent = nullptr);
    // Asks a run in progress to stop and waits for its worker.
    ~DownloadRunner() override;

    bool Busy() const { return busy_; }

public slots:
    void Start(const qm::download::RunRequest& request);
    // Ends the run in progress: what is in flight is dropped, nothing half-written stays.
    void Stop();

signals:
    // A run's end has been shown (or a request was refused at its start).
    void finished();
    // A file of the run was written, kept, failed or dropped; in the run's order.
    void fileSettled(const qm::transfer::FileOutcome& file);

private:
    class Forwarder;
    void ShowProgress();
    void Finish(const download::RunFinished& run);
    // The failures of the run going or the last one, in a notice whose details list them.
    void ShowFailures();

    MainWindow& window_;
    const catalog::Catalogues& catalogues_;
    present::Presenter presenter_;
    present::RunProgress progress_;
    std::vector<transfer::FileOutcome> failures_;
    QTimer progressTimer_;
    QThread worker_;
    QObject* workerContext_ = nullptr;
    std::stop_source stop_;
    // Held for the whole run: one run per output tree, across processes.
    std::optional<platform::RunLock> treeLock_;
    bool busy_ = false;
};

}  // namespace qm::app
