/*
 * Runs queued calls one by one on the queue's own thread. Apply goes through ApplyMade, which
 * appends the call under the mutex; a caller on that thread then drains the queue with RunPending,
 * while one elsewhere has a RunSlice posted. Each call is taken out under the lock but run after
 * its release, so it may itself use the queue.
 */
#include "app/window/call_queue.h"

#include <QElapsedTimer>
#include <QThread>

namespace qm::app {
namespace {

// Input and painting get their turn between slices of this length.
constexpr qint64 SliceMilliseconds = 8;

}  // namespace

CallQueue::CallQueue(QObject* parent)
    : QObject(parent)
{
}

void CallQueue::Apply(std::function<void()> op)
{
    ApplyMade([&op] { return std::move(op); });
}

bool CallQueue::OnOwnThread() const
{
    return QThread::currentThread() == thread();
}

void CallQueue::ScheduleLocked()
{
    if (!sliceScheduled_) {
        sliceScheduled_ = true;
        QMetaObject::invokeMethod(this, &CallQueue::RunSlice, Qt::QueuedConnection);
    }
}

void CallQueue::RunPending()
{
    for (;;) {
        std::function<void()> op;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                return;
            }
            op = std::move(pending_.front());
            pending_.pop_front();
        }
        op();
    }
}

void CallQueue::RunSlice()
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        std::function<void()> op;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                sliceScheduled_ = false;
                return;
            }
            // Tested between calls: if each takes 3 ms, three run and at 9 ms the rest is posted,
            // with sliceScheduled_ still true.
            if (timer.elapsed() >= SliceMilliseconds) {
                QMetaObject::invokeMethod(this, &CallQueue::RunSlice, Qt::QueuedConnection);
                return;
            }
            op = std::move(pending_.front());
            pending_.pop_front();
        }
        op();
    }
}

}  // namespace qm::app
