/*
 * Downloads one picture per catalogue entry and tells the window about the start and the end.
 * InfoOf picks the row of texts, address parts and button for the chosen set, and all three steps
 * read it, so items and inscriptions run through the same code. The plan made by Begin carries the
 * set and the start time to Run and then End. Begin and End touch the window; Run works through
 * the transfers alone, which lets it sit on a worker thread.
 */
#include "catalog/icon_downloads.h"

#include <string>

#include "platform/run_directory.h"
#include "download/failure_details.h"
#include "text/codepage.h"
#include "text/safename.h"

namespace qm::catalog {
namespace {

using platform::Control;
using platform::NoticeIcon;
using text::Gbk;
using text::Text;

// What differs between the two sets. InfoOf fills its rows by position, so a new or moved field
// needs the same change in both.
struct IconSetInfo {
    Control button;
    // Starts with "]." because RunIconDownload leaves the index open: "data[0" and "].item_name"
    // join to "data[0].item_name". The same holds for idMember.
    const char* nameMember;
    const char* idMember;
    const char* folder;      // below the run directory
    const char* extension;
    const char* scheme;      // items come over http, inscriptions over https
    const char* urlPath;     // path before the identifier
    const char* kindText;    // "装备" or "铭文"
    const char* endTimeWord; // the item caption says "本次耗时", the inscription caption "耗时"
};

// The rows are static, so the returned reference stays valid after the call. Any value other than
// Items gets the inscription row.
const IconSetInfo& InfoOf(IconSet set)
{
    static const IconSetInfo items{Control::按钮_Item, "].item_name", "].item_id", "\\王者荣耀\\ItemHead", ".jpg",
                                   "http", "/images/yxzj/img201606/itemimg/", "装备", "本次耗时"};
    static const IconSetInfo mings{Control::按钮_Ming, "].ming_name", "].ming_id", "\\王者荣耀\\MingHead", ".png",
                                   "https", "/images/yxzj/img201606/mingwen/", "铭文", "耗时"};
    return set == IconSet::Items ? items : mings;
}

}  // namespace

IconPlan BeginIconDownload(platform::WindowInterface& window, IconSet set)
{
    const IconSetInfo& info = InfoOf(set);
    const std::string kind = info.kindText;
    window.SetStatus(Gbk("[" + kind + "资料下载中]请耐心等待……"));
    window.ShowNotice(Gbk("开始下载"), Gbk(kind + "资料开始下载"),
                      Gbk("【单击确定即可开始下载】\r\n" + kind + "资料已经开始下载！请耐心等待下载完成！"), NoticeIcon::Start);
    window.SetEnabled(info.button, false);
    // The clock is read last, so the time taken by the window calls above is not part of the
    // elapsed seconds.
    return IconPlan{set, platform::CurrentTime()};
}

void RunIconDownload(const Catalogues& catalogues, transfer::Transfers& transfers, const IconPlan& plan,
                     std::stop_token stop)
{
    const IconSetInfo& info = InfoOf(plan.set);
    const json::JsonDocument& document = plan.set == IconSet::Items ? catalogues.ItemJson : catalogues.MingJson;
    const std::int32_t count = plan.set == IconSet::Items ? catalogues.ItemCount : catalogues.MingCount;
    const Text folder = platform::RunDirectory() + Gbk(info.folder);
    transfers.CreateFolder(folder);
    for (std::int32_t k = 0; k < count && !stop.stop_requested(); ++k) {
        const std::string element = "data[" + std::to_string(k);
        const Text name = document.GetValue(element + info.nameMember);
        const Text id = document.GetValue(element + info.idMember);
        const Text url = std::string(info.scheme) + "://" + std::string(ImageHost) + info.urlPath + id + info.extension;
        // The address is built from the identifier, the file name from the entry's name. Only the
        // name goes through SafeName, as it is free text that becomes part of a path.
        transfers.DownloadFile(url, folder + "\\" + text::SafeName(name) + info.extension);
    }
    // Also reached after a stop request, which ends the loop but does not return.
    transfers.Finish();
}

void EndIconDownload(platform::WindowInterface& window, const IconPlan& plan,
                     const std::vector<transfer::TransferFailure>& failures)
{
    const IconSetInfo& info = InfoOf(plan.set);
    const std::string kind = info.kindText;
    window.SetEnabled(info.button, true);
    // endTimeWord serves this caption only; the notice below uses one wording for both sets.
    window.SetStatus(Gbk("[" + kind + "资料]下载完成  【" + info.endTimeWord + "：")
                     + std::to_string(platform::SecondsSince(plan.start)) + "s" + Gbk("】"));
    window.ShowNotice(Gbk("[" + kind + "资料]下载完成"), Gbk("下载完成"),
                      Gbk(kind + "资料已经下载完成！【本次耗时：") + std::to_string(platform::SecondsSince(plan.start))
                          + "s" + Gbk("】"),
                      NoticeIcon::Done, download::FailureDetails(failures));
}

void DownloadItemIcons(platform::WindowInterface& window, const Catalogues& catalogues,
                       transfer::Transfers& transfers, std::stop_token stop)
{
    const IconPlan plan = BeginIconDownload(window, IconSet::Items);
    // The transfers may already hold failures of earlier runs, so the count is taken before Run.
    // With 3 recorded before and 5 after, FailuresSince leaves the last 2 for the notice.
    const std::size_t before = transfers.Failures().size();
    RunIconDownload(catalogues, transfers, plan, std::move(stop));
    EndIconDownload(window, plan, download::FailuresSince(transfers, before));
}

void DownloadMingIcons(platform::WindowInterface& window, const Catalogues& catalogues,
                       transfer::Transfers& transfers, std::stop_token stop)
{
    const IconPlan plan = BeginIconDownload(window, IconSet::Mings);
    const std::size_t before = transfers.Failures().size();
    RunIconDownload(catalogues, transfers, plan, std::move(stop));
    EndIconDownload(window, plan, download::FailuresSince(transfers, before));
}

}  // namespace qm::catalog
