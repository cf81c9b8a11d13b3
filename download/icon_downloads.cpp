/*
 * Queues one image download per item or inscription of the loaded catalogue, the kind choosing the
 * address pattern, extension and folder.
 */
#include "download/icon_downloads.h"

#include <string>

#include "download/hero_ref.h"
#include "text/safename.h"

namespace qm::download {
namespace {

struct IconSetInfo {
    const char* extension;
    const char* scheme;   // items come over http, inscriptions over https
    const char* urlPath;  // path before the identifier
};

// Any kind other than ItemHead gets the inscription set, matching the fall-through in
// DownloadIcons.
const IconSetInfo& InfoOf(Kind kind)
{
    static const IconSetInfo items{".jpg", "http", "/images/yxzj/img201606/itemimg/"};
    static const IconSetInfo mings{".png", "https", "/images/yxzj/img201606/mingwen/"};
    return kind == Kind::ItemHead ? items : mings;
}

void DownloadIcon(RunContext& run, const IconSetInfo& info, const transfer::FilePath& folder, const Text& id,
                  const Text& name)
{
    // An item with id 1111 gives a path ending in itemimg/1111.jpg.
    const Text url =
        std::string(info.scheme) + "://" + std::string(catalog::ImageHost) + info.urlPath + id + info.extension;
    run.transfers.DownloadFile(url, NamedFile(folder, {}, name, info.extension, id));
}

}  // namespace

void DownloadIcons(RunContext& run, Kind kind)
{
    const IconSetInfo& info = InfoOf(kind);
    const transfer::FilePath folder = KindFolder(kind);
    // Made before the first icon is queued, since ParallelTransfers may write finished answers
    // while the loops below still run.
    run.transfers.CreateFolder(folder);
    if (kind == Kind::ItemHead) {
        for (const catalog::Item& item : run.catalogues.items) {
            if (run.Stopped()) {
                break;
            }
            DownloadIcon(run, info, folder, item.item_id, item.item_name);
        }
        // Without this return an item run would go on to request inscriptions with the item
        // pattern, into the item folder.
        return;
    }
    for (const catalog::Inscription& inscription : run.catalogues.inscriptions) {
        if (run.Stopped()) {
            break;
        }
        DownloadIcon(run, info, folder, inscription.ming_id, inscription.ming_name);
    }
}

}  // namespace qm::download
