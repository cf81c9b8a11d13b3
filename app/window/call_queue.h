#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace qm::app {

// Runs calls on its own thread in the order they were made, from any thread. Calls made
// on that thread run at once, after every earlier one; calls from other threads are
// worked off in slices short enough that the thread keeps answering input while
// thousands of them arrive.
class CallQueue : public QObject {
    Q_OBJECT

public:
    explicit CallQueue(QObject* parent = nullptr);

    void Apply(std::function<void()> op);
    // The same for an op made under the queue's lock, so that what it captures can be
    // counted in step with the order of the calls.
    template <typename MakeOp>
    void ApplyMade(MakeOp makeOp)
    {
        const bool onOwnThread = OnOwnThread();
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(makeOp());
            if (!onOwnThread) {
                ScheduleLocked();
            }
        }
        if (onOwnThread) {
            RunPending();
        }
    }

private:
    bool OnOwnThread() const;
    void ScheduleLocked();
    void RunPending();
    void RunSlice();

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool sliceScheduled_ = false;
};

}  // namespace qm::app
