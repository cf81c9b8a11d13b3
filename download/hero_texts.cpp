#include "download/hero_texts.h"

#include <array>
#include <utility>

#include "text/between.h"
#include "text/codepage.h"
#include "text/gbk.h"
#include "text/safename.h"

namespace qm::download {
namespace {

using text::Gbk;

// The head of a pop-up section on the hero's page, exactly as the site indents it.
Text SectionHead(const char* title)
{
    return Gbk(std::string("<div class=\"pop-hd\">\n        ") + title
               + "\n        <a href=\"javascript:showDialog.hide();\" class=\"close\"></a>\n    </div>\n"
                 "    <div class=\"pop-bd\">\n        ");
}

const Text& HistoryLeft()
{
    static const Text marker = SectionHead("历史上的TA") + "<p>";
    return marker;
}

const Text& StoryLeft()
{
    static const Text marker = SectionHead("英雄故事");
    return marker;
}

constexpr const char* HistoryRight = "</p>\n    </div>\n</div>";
constexpr const char* StoryBlockEnd = "</div>\n</div>";
constexpr const char* HistoryBlockStart = "</div>\n</div>\n<div class=\"pop-story\" id=\"history\">";

FetchedText Fetch(RunContext& run, const HeroRef& hero)
{
    return run.transfers.FetchText(DetailPageUrl(hero.ename));
}

// A text file whose page did not come is not written (an earlier one stays) but failed,
// naming the page and why it did not come.
bool PageArrived(RunContext& run, const FetchedText& page, const HeroRef& hero, const transfer::FilePath& path)
{
    if (page.Arrived()) {
        return true;
    }
    if (!run.Stopped()) {
        const Text url = DetailPageUrl(hero.ename);
        run.transfers.RecordFailure({url, path, text::GbkToUtf8(url) + ": " + page.failure});
    }
    return false;
}

// Each protected mark and the word that stands for it while the filter runs, in the
// order the words are put back.
const std::array<std::pair<Text, Text>, 9>& ProtectedMarks()
{
    static const std::array<std::pair<Text, Text>, 9> table{{
        {Gbk("，"), Gbk("逗号")},
        {Gbk("。"), Gbk("句号")},
        {Gbk("！"), Gbk("感叹号")},
        {Gbk("……"), Gbk("省略号")},
        {Gbk("？"), Gbk("问号")},
        {Gbk("："), Gbk("冒号")},
        {Gbk("“"), Gbk("左引号")},
        {Gbk("”"), Gbk("右引号")},
        {"\r\n", Gbk("换行符")},
    }};
    return table;
}

bool InRange(unsigned char c, unsigned lo, unsigned hi)
{
    return c >= lo && c <= hi;
}

}  // namespace

Text HistorySection(const Text& page)
{
    return text::TextBetween(page, HistoryLeft(), HistoryRight);
}

Text StorySection(const Text& page)
{
    const std::size_t left = text::GbkFind(page, StoryLeft());
    if (left == text::NotFound) {
        return {};
    }
    const std::size_t from = left + StoryLeft().size();
    // A hero without history has no history block behind the story; the story then
    // ends with its own block instead of being lost.
    const bool historyFollows = text::GbkFind(page, HistoryBlockStart, from) != text::NotFound;
    const std::size_t end = text::GbkFind(page, historyFollows ? HistoryBlockStart : StoryBlockEnd, from);
    return end == text::NotFound ? Text() : page.substr(from, end - from);
}

Text KeepHanzi(const Text& text)
{
    Text kept;
    std::size_t p = 0;
    while (p + 1 < text.size()) {
        const auto lead = static_cast<unsigned char>(text[p]);
        const auto trail = static_cast<unsigned char>(text[p + 1]);
        const bool lowTrail = InRange(trail, 0x40, 0x7E) || InRange(trail, 0x80, 0xA1);
        if ((InRange(lead, 0xB0, 0xF7) && InRange(trail, 0xA1, 0xFE)) || (InRange(lead, 0x81, 0xA0) && lowTrail)
            || (InRange(lead, 0xAA, 0xB0) && lowTrail)) {
            kept.append(text, p, 2);
            p += 2;
        } else if (lead > 0x7F && trail > 0x7F) {
            p += 2;
        } else {
            p += 1;
        }
    }
    return kept;
}

Text CleanStoryText(const Text& story)
{
    const auto& marks = ProtectedMarks();
    auto protect = [&marks](Text t, std::size_t i) { return text::GbkReplaceAll(t, marks[i].first, marks[i].second); };
    // Paragraph breaks of the page become line breaks; the marks interleave with them
    // in this order.
    Text t = text::GbkReplaceAll(story, "</p> <p", "\r\n");
    t = protect(std::move(t), 0);
    t = protect(std::move(t), 1);
    t = protect(std::move(t), 2);
    t = text::GbkReplaceAll(t, "</p>  <p", "\r\n");
    for (std::size_t i = 3; i < marks.size(); ++i) {
        t = protect(std::move(t), i);
    }
    t = KeepHanzi(t);
    for (const auto& [mark, word] : marks) {
        t = text::GbkReplaceAll(t, word, mark);
    }
    return t;
}

void DownloadHeroHistory(RunContext& run, const HeroRef& hero, StepForm form)
{
    const transfer::FilePath path =
        NamedFile(KindFolder(Kind::HeroHistory), Gbk("历史上的TA_"), hero.cname, ".txt", hero.ename);
    const FetchedText page = Fetch(run, hero);
    if (!PageArrived(run, page, hero, path)) {
        return;
    }
    if (HistorySection(page.text).empty()) {
        if (form == StepForm::Single) {
            run.report.Step(Kind::HeroHistory, hero.cname, StepStage::NothingToSave);
        }
        return;
    }
    if (form == StepForm::Single) {
        run.report.Step(Kind::HeroHistory, hero.cname);
    }
    // The page is asked for again, as the history has always been read twice; an answer
    // that did not come this time must not blank an earlier good file.
    const FetchedText again = Fetch(run, hero);
    if (PageArrived(run, again, hero, path)) {
        const Text section = HistorySection(again.text);
        run.transfers.WriteText(path, section, section.empty());
    }
    run.report.Step(Kind::HeroHistory, hero.cname, form == StepForm::Bulk ? StepStage::Downloading : StepStage::Done);
}

void DownloadHeroStory(RunContext& run, const HeroRef& hero, StepForm form)
{
    if (form == StepForm::Single) {
        run.report.Step(Kind::HeroStory, hero.cname);
    }
    const transfer::FilePath path =
        NamedFile(KindFolder(Kind::HeroStory), Gbk("英雄故事_"), hero.cname, ".txt", hero.ename);
    const FetchedText page = Fetch(run, hero);
    if (PageArrived(run, page, hero, path)) {
        const Text story = CleanStoryText(StorySection(page.text));
        // An empty story is still written, but never over an earlier file.
        run.transfers.WriteText(path, story, story.empty());
    }
    run.report.Step(Kind::HeroStory, hero.cname, form == StepForm::Bulk ? StepStage::Downloading : StepStage::Done);
}

}  // namespace qm::download
