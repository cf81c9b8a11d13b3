#pragma once

#include "download/hero_ref.h"
#include "download/run_context.h"

namespace qm::download {

// The history section of the hero's page, unchanged, as HeroHistory\历史上的TA_<cname>.txt.
// A page without one gives no file; the single form says so in the caption.
void DownloadHeroHistory(RunContext& run, const HeroRef& hero, StepForm form);

// The story section, cleaned, as HeroStory\英雄故事_<cname>.txt.
void DownloadHeroStory(RunContext& run, const HeroRef& hero, StepForm form);

// The story section of a page: up to the start of the history block, or, on a page
// without one, up to the close of the story's own block. Empty without the story.
Text StorySection(const Text& page);
Text HistorySection(const Text& page);

// Reduces the story's HTML to Chinese characters, nine protected marks and CR LF.
Text CleanStoryText(const Text& story);

// Keeps the two-byte characters of the program's own ranges, drops everything else.
Text KeepHanzi(const Text& text);

}  // namespace qm::download
