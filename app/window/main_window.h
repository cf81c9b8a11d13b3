#pragma once

#include <QWidget>

#include <array>
#include <mutex>
#include <stop_token>
#include <vector>

// moc cannot read the Chinese control names of the interface; it needs none of them.
#ifndef Q_MOC_RUN
#include "app/present/window_view.h"
#include "app/window/catalogue_pages.h"
#include "catalog/catalogues.h"
#include "download/run_events.h"
#include "download/run_request.h"
#endif

class QMenu;
class QThread;

namespace qm::thumbnails {
class ThumbnailLoader;
}

namespace qm::app {

class CallQueue;
class HeroHeads;
class ProgressStrip;
class ReportListView;
class SavedTab;
class TabControl;
class VoiceSample;

#ifndef Q_MOC_RUN
enum class ReportList { 超级列表框_Hero, 超级列表框_Item, 超级列表框_Ming };
#endif

// The program's one window. It shows at once and loads the three catalogues on a worker
// thread; until they are in, the download controls, the menu and the voice sample do
// nothing. It is the view runs are presented on: calls from other threads are queued and
// applied in order on the window's thread, in slices short enough that the window keeps
// answering input.
class MainWindow : public QWidget, public present::WindowView {
    Q_OBJECT

public:
    // The client area at the first start: the tabs' 656 x 552 and the strip below them.
    static constexpr QSize FirstSize{656, 552 + 24};

    // `catalogues` is borrowed and must outlive the window.
    explicit MainWindow(catalog::Catalogues& catalogues, QWidget* parent = nullptr);
    ~MainWindow() override;

    void SetStatus(const text::Text& caption) override;
    void SetEnabled(present::Control control, bool enabled) override;
    int ShowNotice(const text::Text& mainInstruction, const text::Text& windowTitle, const text::Text& content,
                   present::NoticeIcon icon, const text::Text& details, present::NoticeOffer offer) override;

    // Inserts a row before `position` (the row count appends) with `firstCell` in the
    // hidden column 0; returns the new row's index. Any thread.
    int InsertRow(ReportList list, int position, const text::Text& firstCell);
    void SetCell(ReportList list, int row, int column, const text::Text& value);
    // Empty text for a row that does not exist (row -1 included).
    text::Text GetCell(ReportList list, int row, int column) const;
    // -1 when nothing is selected.
    int SelectedRow(ReportList list) const;

    // The boxes ticked on the hero page.
    download::KindSet TickedKinds() const;
    // The hero of the selected row; an empty hero when none is selected.
    catalog::Hero SelectedHero() const;

    bool CataloguesLoaded() const { return cataloguesLoaded_; }
    // The lists that could not be loaded at start-up, and why.
    std::vector<download::CatalogueFailed> CatalogueFailures() const;
    ReportListView* List(ReportList list) const;
    TabControl* Tabs() const { return tabs_; }
    ProgressStrip* Strip() const { return strip_; }

    // While a run goes, every control that would start another is disabled: the three
    // buttons, the hero menu's commands and the boxes; the strip offers Stop.
    void SetRunning(bool running);
    QMenu* DownloadMenu() const { return downloadMenu_; }
    VoiceSample* Voice() const { return voice_; }
    SavedTab* Saved() const { return saved_; }
    thumbnails::ThumbnailLoader* Thumbnails() const { return thumbnails_; }

public slots:
    // Pops up the menu "Download" at a screen position.
    void ShowDownloadMenu(const QPoint& globalPosition);
    // Fetches and plays the voice sample of the selected hero.
    void PlayVoiceSample();

signals:
    // The three lists are filled (or empty for a catalogue that could not be loaded) and
    // the output folder exists; download controls work from now on.
    void cataloguesLoaded();
    // A download control was used after the catalogues were loaded: what it asks for,
    // read from the boxes or the selected row at the click.
    void downloadRequested(const qm::download::RunRequest& request);

private slots:
    // The right-click on the hero list, and the keys that stand for it: `position` is in
    // the list's viewport.
    void OnHeroListContextMenu(const QPoint& position);
    void OnDownloadTrigger(const qm::download::RunRequest& request);

private:
    void BuildControls();
    void BuildDownloadMenu();
    void OnMainWindowCreated();
    QWidget* ControlWidget(present::Control control) const;
    void FillList(ReportList list, const std::vector<std::array<text::Text, 7>>& rows);
    void ShowCatalogueState();

    catalog::Catalogues& catalogues_;
    CallQueue* queue_ = nullptr;
    TabControl* tabs_ = nullptr;
    CataloguePages pages_;
    QMenu* downloadMenu_ = nullptr;
    ProgressStrip* strip_ = nullptr;
    VoiceSample* voice_ = nullptr;
    thumbnails::ThumbnailLoader* thumbnails_ = nullptr;
    SavedTab* saved_ = nullptr;
    HeroHeads* heroHeads_ = nullptr;

    QThread* loader_ = nullptr;
    std::stop_source closing_;
    bool cataloguesLoaded_ = false;
    mutable std::mutex failuresMutex_;
    std::vector<download::CatalogueFailed> catalogueFailures_;
    std::array<int, 3> rowCounts_{};  // rows applied and queued, per list
};

// The main window, the owner of every notice; null when none exists.
QWidget* MainWindowHandle();

}  // namespace qm::app
