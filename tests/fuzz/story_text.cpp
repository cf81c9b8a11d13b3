#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "download/hero_texts.h"

// Input: a detail page as it might come. The story and history are cut out and cleaned:
// each piece lies inside the page, and KeepHanzi only ever drops bytes and keeps whole
// two-byte characters, so a second pass changes nothing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::text::Text page(reinterpret_cast<const char*>(data), size);
    const qm::text::Text story = qm::download::StorySection(page);
    const qm::text::Text history = qm::download::HistorySection(page);
    if (story.size() > page.size() || history.size() > page.size()) {
        std::abort();
    }
    (void)qm::download::CleanStoryText(story);
    (void)qm::download::CleanStoryText(page);
    const qm::text::Text kept = qm::download::KeepHanzi(page);
    if (kept.size() > page.size() || kept.size() % 2 != 0 || qm::download::KeepHanzi(kept) != kept) {
        std::abort();
    }
    return 0;
}
