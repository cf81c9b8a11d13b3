#pragma once

#include <cstddef>
#include <vector>

#include "download/run_request.h"
#include "text/types.h"
#include "transfer/file_observer.h"

namespace qm::present {

using text::Text;

// "【英雄资料下载中】[正在下载(name)word]请耐心等待……"
Text InProgressCaption(const Text& name, const Text& word);
// "[cname(word)]下载完成"
Text DoneCaption(const Text& cname, const Text& word);

// The word progress captions use for a kind ("英雄头像", ...), and the one a single
// command's done caption uses (the same, but "英雄皮肤语音" for voices).
Text ProgressWord(download::Kind kind);
Text DoneWord(download::Kind kind);

// The hero menu's command for a kind ("下载英雄头像", ...).
Text MenuText(download::Kind kind);
// The hero page's box for a kind ("英雄头像", "英雄/皮肤语音", ...).
Text BoxText(download::Kind kind);

// Long enough to show a pattern (one host gone, one folder refused), short enough that
// the notice stays usable when a whole run failed.
inline constexpr std::size_t DetailsLinesShown = 50;

// The expandable part of a completion notice: one line per file or page that did not
// arrive or could not be written, the path as the file manager shows it (or the address
// of a page) and why; "\r\n" between lines. Empty when nothing failed.
Text FailureDetails(const std::vector<transfer::FileOutcome>& failures, std::size_t shownAtMost = DetailsLinesShown);

}  // namespace qm::present
