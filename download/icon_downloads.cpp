/*
 * Fetches the icons of all items or all inscriptions, and announces those that later runs will
 * want. IconPictures turns the catalogue into addresses and paths for both uses, so an icon
 * announced early has the address DownloadIcons builds for it. The kind picks both the catalogue
 * list and the IconSetInfo row.
 */
#include "download/icon_downloads.h"

#include <string>
#include <vector>

#include "download/hero_ref.h"
#include "text/safename.h"

namespace qm::download {
namespace {

struct IconSetInfo {
    const char* extension;
    const char* scheme;   // items come over http, inscriptions over https
    const char* urlPath;  // path before the identifier
};

// Any kind but ItemHead gets the inscription row, and IconPictures splits the same way, so callers
// must pass only ItemHead or MingHead.
const IconSetInfo& InfoOf(Kind kind)
{
    static const IconSetInfo items{".jpg", "http", "/images/yxzj/img201606/itemimg/"};
    static const IconSetInfo mings{".png", "https", "/images/yxzj/img201606/mingwen/"};
    return kind == Kind::ItemHead ? items : mings;
}

Picture IconPicture(const IconSetInfo& info, const transfer::FilePath& folder, const Text& id, const Text& name)
{
    const Text url =
        std::string(info.scheme) + "://" + std::string(catalog::ImageHost) + info.urlPath + id + info.extension;
    // The identifier names the file when the name gives nothing usable.
    return Picture{url, NamedFile(folder, {}, name, info.extension, id)};
}

// Every icon of the kind, in the order the run asks for them.
std::vector<Picture> IconPictures(const catalog::Catalogues& catalogues, Kind kind)
{
    const IconSetInfo& info = InfoOf(kind);
    const transfer::FilePath folder = KindFolder(kind);
    std::vector<Picture> icons;
    if (kind == Kind::ItemHead) {
        for (const catalog::Item& item : catalogues.items) {
            icons.push_back(IconPicture(info, folder, item.item_id, item.item_name));
        }
    } else {
        for (const catalog::Inscription& inscription : catalogues.inscriptions) {
            icons.push_back(IconPicture(info, folder, inscription.ming_id, inscription.ming_name));
        }
    }
    return icons;
}

}  // namespace

void DownloadIcons(RunContext& run, Kind kind)
{
    run.transfers.CreateFolder(KindFolder(kind));
    for (const Picture& icon : IconPictures(run.catalogues, kind)) {
        if (run.Stopped()) {
            break;
        }
        run.transfers.DownloadFile(icon.url, icon.path);
    }
    AskAheadForLaterRuns(run);
}

void AskAheadForLaterRuns(RunContext& run)
{
    for (std::size_t k = 0; k < run.following.size() && !run.Stopped(); ++k) {
        if (run.following[k].IsIcons()) {
            // OnlyKind is read only after IsIcons has said yes. The run is passed as k + 1, so the
            // first one that follows is number 1.
            run.transfers.PrefetchForLaterRun(IconPictures(run.catalogues, run.following[k].OnlyKind()), k + 1);
        }
    }
}

}  // namespace qm::download
