/*
 * Renders one run as captions, notices and control states on the borrowed view. A run that starts
 * disables one control, its steps replace the status caption, and its end enables the same control
 * before reporting the outcome. Bulk and icon runs share texts built around a subject word, while
 * a single hero's command is quieter: no start notice, and no final notice when it succeeds. The
 * presenter keeps no state about the run, so each event must carry what its text needs.
 */
#include "app/present/presenter.h"

#include <string>

#include "app/present/captions.h"
#include "text/codepage.h"

namespace qm::present {
namespace {

using download::Kind;
using download::RunRequest;
using text::Gbk;

// "英雄", "装备" or "铭文": the word of a bulk run's texts.
std::string SubjectWord(const RunRequest& request)
{
    // Returned as UTF-8, because callers join it with other source text and convert the whole with
    // Gbk; joining it to text already in GBK would mix encodings.
    if (request.IsIcons()) {
        return request.OnlyKind() == Kind::ItemHead ? "装备" : "铭文";
    }
    return "英雄";
}

// Chosen from the request alone, so start and finish name the same control. A single hero's
// command has no button of its own here and takes the whole tab control instead.
Control ControlOf(const RunRequest& request)
{
    if (request.IsSingleHero()) {
        return Control::选择夹1;
    }
    if (request.IsIcons()) {
        return request.OnlyKind() == Kind::ItemHead ? Control::按钮_Item : Control::按钮_Ming;
    }
    return Control::按钮_Hero;
}

// "[岩石(英雄头像)]下载完成" becomes "[岩石(英雄头像)]下载已停止".
Text StoppedCaption(const Text& done)
{
    // `done` must end with this text, as DoneCaption's result does. The tail is measured in GBK
    // bytes, 8 for these four characters, because the cut is made on the converted text.
    static const Text doneTail = Gbk("下载完成");
    return done.substr(0, done.size() - doneTail.size()) + Gbk("下载已停止");
}

Text Seconds(platform::Moment start)
{
    return std::to_string(platform::SecondsSince(start)) + "s";
}

}  // namespace

bool OffersOutputFolder(const download::RunFinished& finished)
{
    return !finished.request.IsSingleHero() && !finished.stopped && finished.written > 0;
}

Presenter::Presenter(WindowView& view)
    : view_(view)
{
}

// No control is enabled here, since a refused request has disabled none through OnRunStarted.
void Presenter::OnRunRefused(const RunRequest&)
{
    view_.ShowNotice(Gbk("下载失败"), Gbk("英雄资料下载失败"),
                     Gbk("英雄资料下载失败！请选择您需要下载的英雄资料内容！"), NoticeIcon::Refusal);
}

void Presenter::ShowTreeBusy(const std::filesystem::path& root, long pid)
{
    // A pid of 0 or below names no process, so the notice speaks of "another process" instead.
    const Text who = pid > 0 ? Gbk("进程 ") + std::to_string(pid) : Gbk("另一个进程");
    view_.ShowNotice(Gbk("另一次下载正在进行"), Gbk("下载失败"),
                     Gbk("输出文件夹 ") + text::Utf8ToAnsi(root.string()) + Gbk(" 正由") + who
                         + Gbk("使用。\r\n请等那次下载结束后再试。"),
                     NoticeIcon::Refusal);
}

void Presenter::OnRunStarted(const download::RunStarted& started)
{
    const RunRequest& request = started.request;
    // A single hero's command skips the caption and the notice; its first step event sets the
    // caption.
    if (!request.IsSingleHero()) {
        const std::string word = SubjectWord(request);
        view_.SetStatus(Gbk("[" + word + "资料下载中]请耐心等待……"));
        view_.ShowNotice(Gbk("开始下载"), Gbk(word + "资料开始下载"),
                         Gbk("【单击确定即可开始下载】\r\n" + word + "资料已经开始下载！请耐心等待下载完成！"),
                         NoticeIcon::Start);
    }
    view_.SetEnabled(ControlOf(request), false);
}

void Presenter::OnStep(const download::StepEvent& step)
{
    switch (step.stage) {
    case download::StepStage::Downloading:
        view_.SetStatus(InProgressCaption(step.subject, ProgressWord(step.kind)));
        break;
    case download::StepStage::Done:
        view_.SetStatus(DoneCaption(step.subject, DoneWord(step.kind)));
        break;
    case download::StepStage::NothingToSave:
        // The subject is already GBK, so only the text on either side of it is converted.
        view_.SetStatus(Gbk("【英雄资料下载失败】[(") + step.subject + Gbk(")英雄暂无历史信息]"));
        break;
    }
}

void Presenter::OnRunFinished(const download::RunFinished& finished)
{
    const RunRequest& request = finished.request;
    // Done before the branches below, so the stopped and single-hero paths that return early also
    // give the control back.
    view_.SetEnabled(ControlOf(request), true);
    const Text details = FailureDetails(finished.failures);
    if (request.IsSingleHero()) {
        // Reads the request's hero without a check: a single-hero request must carry one.
        const Text done = DoneCaption(request.hero->cname, DoneWord(request.OnlyKind()));
        if (finished.stopped) {
            view_.ShowNotice(StoppedCaption(done), Gbk("下载已停止"), Gbk("下载已按要求停止。"), NoticeIcon::Start,
                             details);
            return;
        }
        // A command that lost files says so; one that did not ends with its caption alone.
        if (!finished.failures.empty()) {
            view_.ShowNotice(
                done, Gbk("下载完成"),
                Gbk("有 ") + std::to_string(finished.failures.size()) + Gbk(" 个文件未能下载，详见详细信息。"),
                NoticeIcon::Refusal, details);
        }
        return;
    }
    const std::string word = SubjectWord(request);
    // The inscription caption has always said "耗时" where the others say "本次耗时".
    const std::string timeWord = request.IsIcons() && request.OnlyKind() == Kind::MingHead ? "耗时" : "本次耗时";
    // A stopped run reports the time it took and its failures so far, but makes no offer to open
    // the folder.
    if (finished.stopped) {
        view_.SetStatus(Gbk("[" + word + "资料]下载已停止  【" + timeWord + "：") + Seconds(finished.start)
                        + Gbk("】"));
        view_.ShowNotice(Gbk("[" + word + "资料]下载已停止"), Gbk("下载已停止"),
                         Gbk(word + "资料下载已按要求停止！【本次耗时：") + Seconds(finished.start) + Gbk("】"),
                         NoticeIcon::Start, details);
        return;
    }
    view_.SetStatus(Gbk("[" + word + "资料]下载完成  【" + timeWord + "：") + Seconds(finished.start) + Gbk("】"));
    // The notice appears even when files failed; they are listed in its details, which are empty
    // when nothing did. The folder is offered only if at least one file was written.
    view_.ShowNotice(Gbk("[" + word + "资料]下载完成"), Gbk("下载完成"),
                     Gbk(word + "资料已经下载完成！【本次耗时：") + Seconds(finished.start) + Gbk("】"),
                     NoticeIcon::Done, details,
                     OffersOutputFolder(finished) ? NoticeOffer::OpenOutputFolder : NoticeOffer::Nothing);
}

}  // namespace qm::present
