/*
 * Builds the GBK texts that tell the user how a download stands: captions, menu and box labels,
 * and the list of failures. The fixed words sit in one table of UTF-8 source texts indexed by
 * download kind, and are converted when asked for. Names and words passed in are joined as they
 * are, so they must already be GBK.
 */
#include "app/present/captions.h"

#include <array>
#include <string>

#include "text/codepage.h"

#include "reasons/reasons.h"

namespace qm::present {
namespace {

using download::Kind;
using text::Gbk;

struct KindTexts {
    const char* progressWord;  // UTF-8 source texts
    const char* doneWord;
    const char* menuText;
    const char* boxText;
};

// In the order of download::Kind.
constexpr std::array<KindTexts, download::KindCount> Texts{{
    {"英雄头像", "英雄头像", "下载英雄头像", "英雄头像"},
    {"技能图标", "技能图标", "下载技能图标", "技能图标"},
    {"英雄语音", "英雄皮肤语音", "下载英雄皮肤语音", "英雄/皮肤语音"},
    {"皮肤海报", "皮肤海报", "下载皮肤海报", "皮肤海报"},
    {"皮肤头像", "皮肤头像", "下载皮肤头像", "皮肤头像"},
    {"皮肤大图", "皮肤大图", "下载皮肤大图", "皮肤大图"},
    {"英雄历史", "英雄历史", "下载英雄历史", "英雄历史"},
    {"英雄故事", "英雄故事", "下载英雄故事", "英雄故事"},
    {"英雄卡片", "英雄卡片", "", "英雄卡片"},
    {"装备图标", "装备图标", "", ""},
    {"铭文图标", "铭文图标", "", ""},
}};

// The enum value is the row number and is not range-checked, so a new kind needs its row at the
// same position.
const KindTexts& TextsOf(Kind kind)
{
    return Texts[static_cast<std::size_t>(kind)];
}

}  // namespace

Text InProgressCaption(const Text& name, const Text& word)
{
    static const Text head = Gbk("【英雄资料下载中】[正在下载(");
    static const Text tail = Gbk("]请耐心等待……");
    return head + name + ")" + word + tail;
}

Text DoneCaption(const Text& cname, const Text& word)
{
    static const Text tail = Gbk(")]下载完成");
    return "[" + cname + "(" + word + tail;
}

Text ProgressWord(Kind kind)
{
    return Gbk(TextsOf(kind).progressWord);
}

Text DoneWord(Kind kind)
{
    return Gbk(TextsOf(kind).doneWord);
}

// Empty for a kind whose row has no menu text, such as the item and inscription icons.
Text MenuText(Kind kind)
{
    return Gbk(TextsOf(kind).menuText);
}

Text BoxText(Kind kind)
{
    return Gbk(TextsOf(kind).boxText);
}

Text FailureDetails(const std::vector<transfer::FileOutcome>& failures, std::size_t shownAtMost)
{
    Text details;
    // With 60 failures and a limit of 50, fifty lines are written and the closing line counts the
    // other 10.
    const std::size_t shown = failures.size() < shownAtMost ? failures.size() : shownAtMost;
    for (std::size_t k = 0; k < shown; ++k) {
        const transfer::FileOutcome& failure = failures[k];
        if (!details.empty()) {
            details += "\r\n";
        }
        // A failure without a path is named by its address, which is appended without conversion.
        details += failure.path.empty() ? failure.url : text::Utf8ToAnsi(failure.path.string());
        details += ": ";
        // Reasons are UTF-8; the notice speaks GBK.
        details += text::Utf8ToAnsi(failure.reason.empty() ? reasons::Render(reasons::Kind::Unknown) : failure.reason);
    }
    if (failures.size() > shown) {
        details += "\r\n" + Gbk("……另有 ") + std::to_string(failures.size() - shown) + Gbk(" 项");
    }
    return details;
}

}  // namespace qm::present
