#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace qm::app {

// Work for a window that must not keep it open: the work runs on a thread of its own that
// nobody joins, and its result reaches `done` on the GUI thread only while the job object
// lives. Deleting the job (or its parent) asks the work to stop and drops its result; the
// GUI thread then waits for nothing, neither at close nor at exit. Once `done` has run the
// job deletes itself, so that jobs nobody keeps do not pile up under their parent.
class DetachedJob : public QObject {
    Q_OBJECT

public:
    ~DetachedJob() override
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->receiver = nullptr;
        mailbox_->stop.request_stop();
    }

    // `work` runs on the new thread and must not touch the caller's objects; `done` runs
    // on the GUI thread with what it returned.
    template <typename Result>
    static DetachedJob* Start(QObject* parent, std::function<Result(std::stop_token)> work,
                              std::function<void(Result)> done)
    {
        auto* job = new DetachedJob(parent);
        std::thread([mailbox = job->mailbox_, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work(mailbox->stop.get_token()));
            // Posted under the lock: the job cannot go between the check and the post, and
            // Qt drops a posted call whose receiver is deleted before it runs.
            const std::lock_guard lock(mailbox->mutex);
            if (mailbox->receiver) {
                QMetaObject::invokeMethod(
                    mailbox->receiver,
                    [job = QPointer<QObject>(mailbox->receiver), done = std::move(done), result] {
                        done(std::move(*result));
                        if (job) {
                            job->deleteLater();
                        }
                    },
                    Qt::QueuedConnection);
            }
        }).detach();
        return job;
    }

private:
    struct Mailbox {
        std::mutex mutex;
        QObject* receiver = nullptr;
        std::stop_source stop;
    };

    explicit DetachedJob(QObject* parent)
        : QObject(parent)
        , mailbox_(std::make_shared<Mailbox>())
    {
        mailbox_->receiver = this;
    }

    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace qm::app
