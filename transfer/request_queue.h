#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "transfer/request.h"

namespace qm::transfer {

// Whether the answer is expected to bring a picture's or a voice's body: a download or
// picture without conditions. Pages and lists are small; a conditional request is mostly
// answered 304.
bool BringsBody(const Request& request);

// Requests waiting for their turn, those expected to bring a body apart from the rest:
// taken in the order given, but a host at its limit for bodies holds back only its
// bodies, and the small requests behind them (a re-run's conditional ones among hundreds
// of numbered pictures not on disk) need not wait behind a long run of them. Each
// request's queueOrder tells the two parts' order.
struct RequestQueue {
    std::deque<RequestPtr> small;
    std::deque<RequestPtr> bodies;
    std::int64_t first = 0;
    std::int64_t next = 0;

    std::deque<RequestPtr>& PartFor(const Request& request) { return BringsBody(request) ? bodies : small; }
    void PushBack(const RequestPtr& request)
    {
        request->queueOrder = next++;
        PartFor(*request).push_back(request);
    }
    void PushFront(const RequestPtr& request)
    {
        request->queueOrder = --first;
        PartFor(*request).push_front(request);
    }
    // Takes the request out; returns whether it was here. Each part is in queueOrder, so
    // a step promoting one of thousands of early requests does not walk them all.
    bool Remove(const RequestPtr& request)
    {
        for (auto* part : {&small, &bodies}) {
            const auto found = std::lower_bound(
                part->begin(), part->end(), request->queueOrder,
                [](const RequestPtr& queued, std::int64_t order) { return queued->queueOrder < order; });
            if (found != part->end() && *found == request) {
                part->erase(found);
                return true;
            }
        }
        return false;
    }
    template <typename Predicate>
    void RemoveIf(Predicate predicate)
    {
        std::erase_if(small, predicate);
        std::erase_if(bodies, predicate);
    }
    void MoveAllTo(std::vector<RequestPtr>& into)
    {
        for (auto* part : {&small, &bodies}) {
            into.insert(into.end(), part->begin(), part->end());
            part->clear();
        }
    }
};

}  // namespace qm::transfer
