#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "catalog/catalogues.h"
#include "saved/saved_tree.h"
#include "transfer/file_observer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QThread;

namespace qm::thumbnails {
class ThumbnailLoader;
}

namespace qm::app {

class GalleryView;
class HeroPanel;
class Mp3Player;
class PictureViewer;
class WallpaperPortal;

// The "已保存" tab: what is saved under the output folder, by hero, as thumbnails. Its
// head shows the folder, lets the user choose another (not while a run goes) and opens
// it; a kind filter and a search box narrow the groups. The tree is walked on a worker
// at start and when the folder changes, and kept current from the runs' file events.
class SavedTab : public QWidget {
    Q_OBJECT

public:
    // Both are borrowed and must outlive the tab.
    SavedTab(thumbnails::ThumbnailLoader& loader, Mp3Player& player, QWidget* parent = nullptr);
    ~SavedTab() override;

    // Tests answer the folder dialog through this; an empty answer is a cancel. Null
    // restores the real dialog.
    static void SetFolderChooser(std::function<QString(QWidget* parent, const QString& current)> chooser);

    // The program's notice, given by the window: with `question` it asks yes or no and
    // answers true for yes; without, it tells and answers true. Until it is given nothing
    // is moved to the trash, and the menu does not offer to.
    using Notice =
        std::function<bool(const QString& title, const QString& instruction, const QString& content, bool question)>;
    void SetNotice(Notice notice) { notice_ = std::move(notice); }

    // Walks the output tree again, on a worker.
    void Rescan();
    bool Scanning() const { return scanning_; }
    void SetCatalogue(const std::vector<catalog::Hero>& heroes);
    // A file a run reported; what it adds shows within a fraction of a second.
    void ApplyFile(const transfer::FileOutcome& file);
    // While a run goes the folder cannot be changed.
    void SetRunning(bool running);
    void ChangeFolder();

    const saved::SavedTree& Tree() const { return tree_; }
    GalleryView* View() const { return view_; }
    QComboBox* KindFilter() const { return kinds_; }
    QLineEdit* Search() const { return search_; }
    QLabel* FolderLabel() const { return folder_; }
    QPushButton* ChangeButton() const { return change_; }
    WallpaperPortal* Portal() const { return portal_; }
    // The viewer and the hero panel open now; null when closed.
    PictureViewer* Viewer() const;
    HeroPanel* Panel() const;

    // The context menu of a saved picture; the caller shows or triggers it. What it moves
    // to the trash is the grid's selection when the picture is in it.
    QMenu* PictureMenu(const QString& file);
    // After the user's yes, moves the files to the desktop's trash; the grid follows.
    void MoveToTrash(const QStringList& files);
    void OpenViewer(int group, int picture);
    void OpenHeroPanel(int group);

signals:
    // A walk finished or a run's file changed what is saved.
    void treeChanged();
    void outputFolderChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refresh();
    void ShowFolder();
    void OnWalked(int generation, std::shared_ptr<saved::SavedTree> tree);

    thumbnails::ThumbnailLoader& loader_;
    Mp3Player& player_;
    saved::SavedTree tree_;
    std::vector<catalog::Hero> heroes_;
    bool scanning_ = false;
    int generation_ = 0;
    std::vector<transfer::FileOutcome> held_;  // run events that arrived during a walk
    std::vector<QPointer<QThread>> walkers_;
    bool running_ = false;
    bool changed_ = false;  // since treeChanged() was last told
    QTimer refresh_;

    QLabel* folder_;
    QPushButton* change_;
    QPushButton* open_;
    QComboBox* kinds_;
    QLineEdit* search_;
    GalleryView* view_;
    WallpaperPortal* portal_;
    QPointer<PictureViewer> viewer_;
    QPointer<HeroPanel> panel_;
    Notice notice_;
};

}  // namespace qm::app
