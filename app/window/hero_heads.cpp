/*
 * Puts the saved head pictures into the name column of the hero list. Start keeps the catalogue
 * and calls Update, which asks the loader for a thumbnail of each head it has not asked for yet;
 * the ready signal then finds the row in rows_ and sets the icon. Each change of the saved tree
 * runs Update again, which picks up heads saved later.
 */
#include "app/window/hero_heads.h"

#include <QIcon>
#include <QPixmap>

#include <filesystem>

#include "app/gallery/saved_tab.h"
#include "app/window/report_list.h"
#include "thumbnails/thumbnail_loader.h"

namespace qm::app {
namespace {

// The hero list's 英雄名称 column, where each hero's head is drawn.
constexpr int HeroNameColumn = 4;

}  // namespace

HeroHeads::HeroHeads(ReportListView& list, SavedTab& saved, thumbnails::ThumbnailLoader& loader, QObject* parent)
    : QObject(parent)
    , list_(list)
    , saved_(saved)
    , loader_(loader)
{
    connect(&saved_, &SavedTab::treeChanged, this, &HeroHeads::Update);
    connect(&saved_, &SavedTab::outputFolderChanged, this, [this] {
        // With the files forgotten, a thumbnail of the old folder that arrives late finds no row.
        rows_.clear();
        list_.Model()->ClearIcons();
    });
    connect(&loader_, &thumbnails::ThumbnailLoader::ready, this,
            [this](const QString& file, thumbnails::Flavor, const QImage& thumbnail) {
                const auto row = rows_.constFind(file);
                if (row != rows_.constEnd()) {
                    list_.Model()->SetIcon(*row, HeroNameColumn, QIcon(QPixmap::fromImage(thumbnail)));
                }
            });
}

void HeroHeads::Start(const std::vector<catalog::Hero>& heroes)
{
    // Just the address is kept, so the vector must stay alive and in place.
    heroes_ = &heroes;
    Update();
}

void HeroHeads::Update()
{
    // The catalogue is the loader's until it is in.
    if (!heroes_) {
        return;
    }
    for (std::size_t row = 0; row < heroes_->size(); ++row) {
        const std::filesystem::path head = saved_.Tree().HeadOf((*heroes_)[row]);
        if (head.empty()) {
            // No head for this hero yet; the next treeChanged looks again.
            continue;
        }
        const QString file = QString::fromStdString(head.string());
        if (!rows_.contains(file)) {
            rows_.insert(file, static_cast<int>(row));
            loader_.Request(file, thumbnails::Flavor::Normal, false);
        }
    }
}

}  // namespace qm::app
