#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

// moc cannot read the Chinese control names of the interface; it needs none of them.
#ifndef Q_MOC_RUN
#include "platform/window_interface.h"
#include "catalog/catalogues.h"
#endif

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QThread;

namespace qm::app {

class ReportListView;
class TabControl;
class VoiceSample;

// What a download control asked for: the three buttons, then the eight commands of the
// hero list's menu in their order.
enum class DownloadTrigger {
    HeroData,
    ItemIcons,
    MingIcons,
    SingleHeroHead,
    SingleHeroSkill,
    SingleSkinBig,
    SingleSkinHead,
    SingleSkinMobile,
    SingleHeroHistory,
    SingleHeroStory,
    SingleHeroVoices,
};

// The program's one window. It shows at once and loads the three catalogues on a worker
// thread; until they are in, the download controls, the menu and the voice sample do
// nothing. It implements the window interface for the catalogue and download code:
// calls from other threads are queued and applied in order on the window's thread, in
// slices short enough that the window keeps answering input.
class MainWindow : public QWidget, public platform::WindowInterface {
    Q_OBJECT

public:
    // `catalogues` is borrowed and must outlive the window.
    explicit MainWindow(catalog::Catalogues& catalogues, QWidget* parent = nullptr);
    ~MainWindow() override;

    void SetStatus(const platform::Text& caption) override;
    void SetEnabled(platform::Control control, bool enabled) override;
    bool IsChecked(platform::CheckBox box) const override;
    int InsertRow(platform::ReportList list, int position, const platform::Text& firstCell) override;
    void SetCell(platform::ReportList list, int row, int column, const platform::Text& value) override;
    platform::Text GetCell(platform::ReportList list, int row, int column) const override;
    int SelectedRow(platform::ReportList list) const override;
    int ShowNotice(const platform::Text& mainInstruction, const platform::Text& windowTitle,
                   const platform::Text& content, platform::NoticeIcon icon, const platform::Text& details) override;

    bool CataloguesLoaded() const { return cataloguesLoaded_; }
    ReportListView* List(platform::ReportList list) const;
    QMenu* DownloadMenu() const { return downloadMenu_; }
    VoiceSample* Voice() const { return voice_; }

public slots:
    // Pops up the menu "Download" at a screen position.
    void ShowDownloadMenu(const QPoint& globalPosition);
    // Fetches and plays the voice sample of the selected hero.
    void PlayVoiceSample();

signals:
    // The three lists are filled (or empty for a catalogue that could not be loaded) and
    // the output folder exists; download controls work from now on.
    void cataloguesLoaded();
    // A download control was used after the catalogues were loaded.
    void downloadRequested(qm::app::DownloadTrigger trigger);

private slots:
    void OnHeroListContextMenu(const QPoint& position);
    void OnHeroListDoubleClicked(const QModelIndex& index);
    void OnDownloadTrigger(qm::app::DownloadTrigger trigger);

private:
    void BuildControls();
    void BuildDownloadMenu();
    void OnMainWindowCreated();
    // Runs `op` on the window's thread after every earlier call; on that thread itself
    // everything pending runs before this returns.
    void Apply(std::function<void()> op);
    // The same for an op made under the queue's lock.
    template <typename MakeOp>
    void ApplyMade(MakeOp makeOp);
    void ApplyPending();
    void ApplyPendingSlice();
    QWidget* ControlWidget(platform::Control control) const;

    catalog::Catalogues& catalogues_;
    TabControl* tabs_ = nullptr;
    std::array<ReportListView*, 3> lists_{};
    QGroupBox* groupBox_ = nullptr;
    std::array<QCheckBox*, 9> checkBoxes_{};
    QLabel* label_ = nullptr;
    QPushButton* heroButton_ = nullptr;
    QPushButton* itemButton_ = nullptr;
    QPushButton* mingButton_ = nullptr;
    QMenu* downloadMenu_ = nullptr;
    VoiceSample* voice_ = nullptr;

    QThread* loader_ = nullptr;
    std::atomic<bool> closing_{false};
    bool cataloguesLoaded_ = false;

    std::mutex pendingMutex_;
    std::deque<std::function<void()>> pending_;
    bool sliceScheduled_ = false;
    std::array<int, 3> rowCounts_{};  // rows applied and queued, per list
};

// The main window, the owner of every notice; null when none exists.
QWidget* MainWindowHandle();

}  // namespace qm::app
