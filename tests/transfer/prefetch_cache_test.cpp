#include "transfer/prefetch_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "transfer/answer_limits.h"

namespace qm::transfer {
namespace {

std::vector<Picture> Hints(int from, int to)
{
    std::vector<Picture> hints;
    for (int k = from; k < to; ++k) {
        hints.push_back(
            {"https://game.gtimg.cn/p/" + std::to_string(k) + ".jpg", "/tmp/p/" + std::to_string(k) + ".jpg"});
    }
    return hints;
}

std::vector<Text> Urls(const std::vector<RequestPtr>& requests)
{
    std::vector<Text> urls;
    for (const RequestPtr& request : requests) {
        urls.push_back(request->url);
    }
    return urls;
}

// Hints are asked for in the order given, no further ahead than the bounds; a step that
// takes one drops the untaken hints before it, which makes room for the next.
TEST(PrefetchCache, AsksAheadWithinItsBoundsInTheOrderGiven)
{
    PrefetchCache cache(std::make_shared<MemoryBudget>(MemoryBudgetBytes, HeldForLaterBytes));
    const int total = static_cast<int>(MaxEarlyPictures) + 500;
    std::vector<RequestPtr> asked = cache.AddEarlyPictures(Hints(0, total));
    ASSERT_EQ(asked.size(), MaxEarlyPictures);
    EXPECT_EQ(asked.front()->url, Hints(0, 1)[0].url);
    EXPECT_TRUE(asked.back()->early);
    EXPECT_TRUE(cache.AddEarlyPictures(Hints(0, 10)).empty()) << "a hint given again is not asked twice";

    // Taking hint 10 drops hints 0-9: eleven places for the next eleven hints.
    EXPECT_EQ(cache.TakeEarlyPicture(Hints(10, 11)[0].url), asked[10]);
    EXPECT_EQ(cache.TakeEarlyPicture(Hints(3, 4)[0].url), nullptr);
    EXPECT_EQ(Urls(cache.Admit()), Urls([&] {
                  std::vector<RequestPtr> expected;
                  for (const Picture& hint :
                       Hints(static_cast<int>(MaxEarlyPictures), static_cast<int>(MaxEarlyPictures) + 11)) {
                      expected.push_back(MakeRequest(Kind::Picture, hint.url, hint.path));
                  }
                  return expected;
              }()));

    // Answers that wait, a little more than the bound in bytes: nothing more is asked
    // for until enough of them are taken.
    for (std::size_t k = 11; k < 11 + 257; ++k) {
        asked[k]->bodySize = MaxEarlyBytes / 256;
        asked[k]->done = true;
        cache.Settled(asked[k]);
    }
    EXPECT_NE(cache.TakeEarlyPicture(asked[11]->url), nullptr);
    EXPECT_TRUE(cache.Admit().empty()) << "the answers waiting still hold the bound's bytes";
    EXPECT_NE(cache.TakeEarlyPicture(asked[12]->url), nullptr);
    EXPECT_EQ(cache.Admit().size(), 2U) << "below the bound again: both places are filled";

    // Answers that came without a body (304s) hold nothing: each leaves its place to the
    // next hint at once, and only once.
    for (std::size_t k = 300; k < 310; ++k) {
        asked[k]->done = true;
        cache.Settled(asked[k]);
        cache.Settled(asked[k]);
    }
    EXPECT_EQ(cache.Admit().size(), 10U);
    EXPECT_NE(cache.TakeEarlyPicture(asked[300]->url), nullptr);
    cache.Admit();  // the places of the hints before it
    EXPECT_NE(cache.TakeEarlyPicture(asked[301]->url), nullptr);
    EXPECT_TRUE(cache.Admit().empty()) << "taking one that held nothing makes no room";

    // A step that asks for a hint not asked for yet passes every hint before it.
    const Text later = Hints(total - 5, total - 4)[0].url;
    EXPECT_EQ(cache.TakeEarlyPicture(later), nullptr);
    EXPECT_EQ(cache.Admit().size(), 4U);
    EXPECT_EQ(cache.DropEarly().size(), 4U);
}

// The later runs' hints are asked for among this run's, spread so that both run out
// together, within bounds of their own; no step of this run takes or passes them, and
// each run's end leaves them to the run they belong to.
TEST(PrefetchCache, LaterRunsHintsComeAmongThisRunsAndOutliveIt)
{
    PrefetchCache cache(std::make_shared<MemoryBudget>(MemoryBudgetBytes, HeldForLaterBytes), 3);
    std::vector<Text> order = Urls(cache.AddEarlyPictures(Hints(0, 12)));
    const std::vector<Picture> next = Hints(100, 103);
    const std::vector<Picture> afterNext = Hints(200, 201);
    for (const RequestPtr& request : cache.AddEarlyPictures(next, 1)) {
        order.push_back(request->url);
    }
    for (const RequestPtr& request : cache.AddEarlyPictures(afterNext, 2)) {
        order.push_back(request->url);
    }
    EXPECT_TRUE(cache.AddEarlyPictures(Hints(100, 101)).empty()) << "a hint given for a later run is not asked twice";

    EXPECT_EQ(cache.TakeEarlyPicture(next[0].url), nullptr) << "this run's steps do not take a later run's";
    for (const Picture& own : Hints(0, 12)) {
        EXPECT_NE(cache.TakeEarlyPicture(own.url), nullptr) << own.url;
        for (const RequestPtr& request : cache.Admit()) {
            order.push_back(request->url);
        }
    }
    // About three of this run's hints to each later one, the next run's first, and never
    // in one of this run's three places; the later runs' own three places are then full.
    const auto position = [&order](const Picture& hint) {
        return std::find(order.begin(), order.end(), hint.url) - order.begin();
    };
    ASSERT_EQ(order.size(), 15U);
    EXPECT_EQ(position(next[0]), 3);
    EXPECT_EQ(position(next[1]), 7);
    EXPECT_EQ(position(next[2]), 10);

    EXPECT_TRUE(cache.DropEarly().empty()) << "this run has nothing left to end";
    EXPECT_TRUE(cache.HoldsPictures());
    EXPECT_EQ(Urls(cache.Admit()), std::vector<Text>{afterNext[0].url}) << "the next run's hints left the later places";
    EXPECT_EQ(cache.TakeEarlyPicture(afterNext[0].url), nullptr) << "the run after next's hint waits for its run";
    EXPECT_NE(cache.TakeEarlyPicture(next[1].url), nullptr) << "the next run's steps take its hints";
    EXPECT_EQ(cache.DropEarly().size(), 1U) << "the one its steps left";
    EXPECT_TRUE(cache.HoldsPictures());
    EXPECT_NE(cache.TakeEarlyPicture(afterNext[0].url), nullptr);
    EXPECT_TRUE(cache.DropEarly().empty());
    EXPECT_FALSE(cache.HoldsPictures());
}

}  // namespace
}  // namespace qm::transfer
