#pragma once

#include <QHash>
#include <QObject>

#include <vector>

#include "catalog/catalogues.h"

namespace qm::thumbnails {
class ThumbnailLoader;
}

namespace qm::app {

class ReportListView;
class SavedTab;

// Each row of the hero list shows the saved head picture of its hero, when there is one,
// and follows the saved tree as runs add heads or the output folder changes.
class HeroHeads : public QObject {
    Q_OBJECT

public:
    // All are borrowed and must outlive this.
    HeroHeads(ReportListView& list, SavedTab& saved, thumbnails::ThumbnailLoader& loader, QObject* parent = nullptr);

    // The catalogue is in: its heroes are the list's rows, in order.
    void Start(const std::vector<catalog::Hero>& heroes);

private:
    void Update();

    ReportListView& list_;
    SavedTab& saved_;
    thumbnails::ThumbnailLoader& loader_;
    const std::vector<catalog::Hero>* heroes_ = nullptr;
    QHash<QString, int> rows_;  // head pictures asked for, and the row each is for
};

}  // namespace qm::app
