/*
 * Builds the main window, fills its three lists from a loader thread and turns clicks, keys and
 * menu commands into download requests and voice samples. The constructor makes the controls and
 * then starts the loader, which reads the catalogues, queues their rows through CallQueue and last
 * queues the call that sets cataloguesLoaded_; until then download requests are dropped.
 * InsertRow, SetCell, SetStatus and SetEnabled change widgets through that queue and may be called
 * from any thread. GetCell, SelectedRow and ShowNotice use the widgets directly and belong on the
 * window's thread.
 */
#include "app/window/main_window.h"

#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "app/desktop/file_manager.h"
#include "app/gallery/saved_tab.h"
#include "app/present/captions.h"
#include "app/present/catalogue_rows.h"
#include "app/window/call_queue.h"
#include "app/window/hero_heads.h"
#include "app/window/notice.h"
#include "app/window/progress_strip.h"
#include "app/window/report_list.h"
#include "app/window/tab_control.h"
#include "app/window/voice_sample.h"
#include "app/window/window_keys.h"
#include "app/window/window_place.h"
#include "download/hero_ref.h"
#include "download/run.h"
#include "platform/files.h"
#include "text/codepage.h"
#include "thumbnails/thumbnail_loader.h"

namespace qm::app {
namespace {

using download::Kind;
using download::RunRequest;
using present::Control;
using text::Text;

// Set near the end of the constructor and null again once that window is destroyed, so callers
// must expect null.
QWidget* mainWindow = nullptr;

QString Shown(const Text& gbk)
{
    return QString::fromStdString(text::GbkToUtf8(gbk));
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The same number picks the list in pages_ and its count in rowCounts_, so the enumerators must
// keep the order of the pages.
std::size_t ListIndex(ReportList list)
{
    return static_cast<std::size_t>(list);
}

}  // namespace

QWidget* MainWindowHandle()
{
    return mainWindow;
}

MainWindow::MainWindow(catalog::Catalogues& catalogues, QWidget* parent)
    : QWidget(parent)
    , catalogues_(catalogues)
    , queue_(new CallQueue(this))
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Quillmere Ver:1.2.0"));
    // The voice and the thumbnail loader come before the controls, because BuildControls hands the
    // player and the loader to the saved tab.
    voice_ = new VoiceSample(this);
    thumbnails_ = new thumbnails::ThumbnailLoader(thumbnails::DefaultCacheRoot(), this);
    BuildControls();
    BuildDownloadMenu();
    KeepWindowPlace(this, QRect(QPoint(50, 50), FirstSize));
    connect(voice_, &VoiceSample::sampleFailed, this,
            [this](const QString& reason) { strip_->SetText(U("语音播放失败：") + reason); });
    mainWindow = this;
    OnMainWindowCreated();
}

MainWindow::~MainWindow()
{
    if (mainWindow == this) {
        mainWindow = nullptr;
    }
    // A load still running ends its fetch at once and skips the rest; it touches only the
    // queue, which is still alive here.
    closing_.request_stop();
    // Waiting here does not deadlock, since the loader posts to the queue without waiting for this
    // thread. It has to end now: it uses rowCounts_ and failuresMutex_, which are destroyed after
    // this body.
    if (loader_) {
        loader_->wait();
        delete loader_;
    }
}

void MainWindow::BuildControls()
{
    // Made in reading order, which is the order Tab visits them in.
    tabs_ = new TabControl(this);
    tabs_->setObjectName(U("选择夹1"));
    pages_ = AddCataloguePages(*tabs_);
    QWidget* savedPage = tabs_->AddPage(U("已保存"), {});
    saved_ = new SavedTab(*thumbnails_, *voice_->Player(), savedPage);
    auto* savedLayout = new QVBoxLayout(savedPage);
    savedLayout->addWidget(saved_);
    tabs_->PlacePages();
    strip_ = new ProgressStrip(this);
    strip_->SetText(U("正在加载英雄、装备和铭文列表……"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_, 1);
    layout->addWidget(strip_);
    AddTabKeys(this, tabs_);

    ReportListView* heroes = List(ReportList::超级列表框_Hero);
    heroHeads_ = new HeroHeads(*heroes, *saved_, *thumbnails_, this);
    connect(pages_.buttons[0], &QPushButton::clicked, this,
            [this] { OnDownloadTrigger(RunRequest::HeroData(TickedKinds())); });
    connect(pages_.buttons[1], &QPushButton::clicked, this,
            [this] { OnDownloadTrigger(RunRequest::Icons(Kind::ItemHead)); });
    connect(pages_.buttons[2], &QPushButton::clicked, this,
            [this] { OnDownloadTrigger(RunRequest::Icons(Kind::MingHead)); });
    connect(heroes, &QWidget::customContextMenuRequested, this, &MainWindow::OnHeroListContextMenu);
    connect(heroes, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            PlayVoiceSample();
        }
    });
    AddListKeys(
        heroes,
        [this, heroes] {
            // The row must be in view first, because the handler looks it up again by a point in
            // the viewport.
            heroes->scrollTo(heroes->currentIndex());
            OnHeroListContextMenu(heroes->visualRect(heroes->currentIndex()).center());
        },
        [this, heroes] {
            if (heroes->currentIndex().isValid()) {
                PlayVoiceSample();
            }
        });
    // A hero is found by its name or its name in pinyin.
    heroes->SetTypeAhead([this, heroes](int row) {
        QStringList texts{heroes->Model()->index(row, 4).data().toString()};
        // Until the flag is set the loader may still be writing the catalogue, so the name in the
        // list has to do.
        if (cataloguesLoaded_ && static_cast<std::size_t>(row) < catalogues_.heroes.size()) {
            texts << Shown(catalogues_.heroes[static_cast<std::size_t>(row)].id_name);
        }
        return texts;
    });
}

void MainWindow::BuildDownloadMenu()
{
    downloadMenu_ = new QMenu(this);
    downloadMenu_->setObjectName(QStringLiteral("Download"));
    for (const Kind kind : download::SingleHeroKinds) {
        // SelectedHero is asked when the command is chosen, not when the menu is built.
        downloadMenu_->addAction(Shown(present::MenuText(kind)), this,
                                 [this, kind] { OnDownloadTrigger(RunRequest::SingleHero(kind, SelectedHero())); });
    }
}

void MainWindow::OnMainWindowCreated()
{
    loader_ = QThread::create([this] {
        // Failures are kept for whoever shows them; start-up itself shows no notice.
        struct Failures : download::RunObserver {
            explicit Failures(MainWindow& owner)
                : window(owner)
            {
            }
            void OnCatalogueFailed(const download::CatalogueFailed& failed) override
            {
                std::lock_guard lock(window.failuresMutex_);
                window.catalogueFailures_.push_back(failed);
            }
            MainWindow& window;
        } failures(*this);
        // Assigned on the loader thread; cataloguesLoaded_ later tells the window's thread that
        // the writing is over.
        catalogues_ = download::LoadCatalogues(failures, closing_.get_token());
        FillList(ReportList::超级列表框_Hero, present::HeroRows(catalogues_.heroes));
        FillList(ReportList::超级列表框_Item, present::ItemRows(catalogues_.items));
        FillList(ReportList::超级列表框_Ming, present::InscriptionRows(catalogues_.inscriptions));
        if (!closing_.stop_requested()) {
            platform::CreateFolder(download::OutputRoot());
        }
        // Queued behind every row, so the lists are complete when it arrives.
        queue_->Apply([this] {
            ShowCatalogueState();
            // Set before the signal, so that OnDownloadTrigger already lets requests through when
            // the slots of cataloguesLoaded run.
            cataloguesLoaded_ = true;
            saved_->SetCatalogue(catalogues_.heroes);
            heroHeads_->Start(catalogues_.heroes);
            emit cataloguesLoaded();
        });
    });
    loader_->setObjectName(QStringLiteral("catalogues"));
    loader_->start();
}

// Column 0 goes in with the row and the others cell by cell, so a row costs ColumnCount queued
// calls: 100 rows of 7 columns make 700, a load that CallQueue works off in slices. Each row must
// hold at least ColumnCount cells.
void MainWindow::FillList(ReportList list, const std::vector<present::Row>& rows)
{
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const int row = InsertRow(list, static_cast<int>(k), rows[k][0]);
        for (int column = 1; column < ReportListModel::ColumnCount; ++column) {
            SetCell(list, row, column, rows[k][static_cast<std::size_t>(column)]);
        }
    }
}

void MainWindow::OnDownloadTrigger(const RunRequest& request)
{
    if (!cataloguesLoaded_) {
        return;
    }
    emit downloadRequested(request);
}

// Box i stands for HeroKinds[i]. With nothing ticked the set is empty, and the request still goes
// out with it.
download::KindSet MainWindow::TickedKinds() const
{
    download::KindSet ticked;
    for (std::size_t i = 0; i < download::HeroKinds.size(); ++i) {
        if (pages_.checkBoxes[i] && pages_.checkBoxes[i]->isChecked()) {
            ticked.Add(download::HeroKinds[i]);
        }
    }
    return ticked;
}

catalog::Hero MainWindow::SelectedHero() const
{
    // Rows are the catalogue's elements in order: SID - 1 is the index.
    const int row = SelectedRow(ReportList::超级列表框_Hero);
    // No selection, or a row past the catalogue, gives a default-constructed hero. A found hero is
    // returned as a copy, so a request made from it does not follow later changes of the
    // selection.
    if (row < 0 || static_cast<std::size_t>(row) >= catalogues_.heroes.size()) {
        return {};
    }
    return catalogues_.heroes[static_cast<std::size_t>(row)];
}

void MainWindow::ShowCatalogueState()
{
    static const char* const ListNames[] = {"英雄列表", "装备列表", "铭文列表"};
    QStringList lines;
    for (const download::CatalogueFailed& failed : CatalogueFailures()) {
        lines << U(ListNames[static_cast<int>(failed.list)]) + U("加载失败：") + QString::fromStdString(failed.reason);
    }
    // Replaces the loading text. Without failures the joined text is empty and clears the strip;
    // with two failed lists it shows both, each with its reason, separated by ；.
    strip_->SetText(lines.join(QStringLiteral("；")));
}

// Acts on the widgets directly, without the queue, so it belongs on the window's thread. The
// menu's commands are disabled rather than the menu, which can still be opened during a run but
// starts nothing.
void MainWindow::SetRunning(bool running)
{
    saved_->SetRunning(running);
    for (QPushButton* button : pages_.buttons) {
        button->setEnabled(!running);
    }
    for (QCheckBox* box : pages_.checkBoxes) {
        box->setEnabled(!running);
    }
    for (QAction* command : downloadMenu_->actions()) {
        command->setEnabled(!running);
    }
    strip_->SetStopVisible(running);
}

std::vector<download::CatalogueFailed> MainWindow::CatalogueFailures() const
{
    // The copy is made under the lock, so the caller can go through it while the loader adds more.
    std::lock_guard lock(failuresMutex_);
    return catalogueFailures_;
}

void MainWindow::OnHeroListContextMenu(const QPoint& position)
{
    ReportListView* heroes = List(ReportList::超级列表框_Hero);
    const QModelIndex index = heroes->indexAt(position);
    if (!cataloguesLoaded_ || !index.isValid()) {
        return;
    }
    // The commands act on the selected hero: the row under the pointer becomes it.
    heroes->setCurrentIndex(index);
    // The position is in the viewport's coordinates; mapped through the list itself it would be
    // off by the height of the headings.
    ShowDownloadMenu(heroes->viewport()->mapToGlobal(position));
}

void MainWindow::ShowDownloadMenu(const QPoint& globalPosition)
{
    downloadMenu_->popup(globalPosition);
}

void MainWindow::PlayVoiceSample()
{
    const int row = SelectedRow(ReportList::超级列表框_Hero);
    if (!cataloguesLoaded_ || row < 0) {
        return;  // no hero, no sample to ask for
    }
    // Column 2 is 英雄ID, the value a sample is requested by.
    voice_->Request(GetCell(ReportList::超级列表框_Hero, row, 2));
}

ReportListView* MainWindow::List(ReportList list) const
{
    return pages_.lists[ListIndex(list)];
}

QWidget* MainWindow::ControlWidget(Control control) const
{
    switch (control) {
    case Control::按钮_Hero:
        return pages_.buttons[0];
    case Control::按钮_Item:
        return pages_.buttons[1];
    case Control::按钮_Ming:
        return pages_.buttons[2];
    case Control::选择夹1:
        return tabs_;
    }
    // Reached by a value outside the enumerators; SetEnabled skips the null.
    return nullptr;
}

void MainWindow::SetStatus(const Text& caption)
{
    // The text is converted at once and captured by value, because a call from another thread
    // returns before the title changes.
    queue_->Apply([this, shown = Shown(caption)] { setWindowTitle(shown); });
}

void MainWindow::SetEnabled(Control control, bool enabled)
{
    queue_->Apply([this, control, enabled] {
        if (QWidget* widget = ControlWidget(control)) {
            widget->setEnabled(enabled);
        }
    });
}

int MainWindow::InsertRow(ReportList list, int position, const Text& firstCell)
{
    const std::size_t index = ListIndex(list);
    QString shown = Shown(firstCell);
    int row = 0;
    // The row is known now, before the insert reaches the widget, because rows only ever
    // arrive through the queue; counting and queueing under its lock keeps them in step.
    queue_->ApplyMade([&]() -> std::function<void()> {
        // Clamped to the rows counted so far: with 3 rows, position 10 gives row 3 and position -2
        // gives row 0, and the count becomes 4 either way.
        row = std::clamp(position, 0, rowCounts_[index]);
        ++rowCounts_[index];
        // Captured by value, unlike in the outer lambda, because this one may run after InsertRow
        // has returned.
        return [this, index, row, firstCell, shown = std::move(shown)] {
            pages_.lists[index]->Model()->InsertRow(row, firstCell, shown);
        };
    });
    return row;
}

// Expects a row that InsertRow returned: its insert is ahead in the queue, so the row exists when
// the cell is set. A later insert at or above that row moves it down, and the number then means
// another row.
void MainWindow::SetCell(ReportList list, int row, int column, const Text& value)
{
    const std::size_t index = ListIndex(list);
    queue_->Apply([this, index, row, column, value, shown = Shown(value)] {
        pages_.lists[index]->Model()->SetCell(row, column, value, shown);
    });
}

// Reads the model as it is now: rows and cells that another thread has queued are not seen until
// their calls have run.
Text MainWindow::GetCell(ReportList list, int row, int column) const
{
    return List(list)->Model()->Cell(row, column);
}

int MainWindow::SelectedRow(ReportList list) const
{
    return List(list)->SelectedRow();
}

int MainWindow::ShowNotice(const Text& mainInstruction, const Text& windowTitle, const Text& content,
                           present::NoticeIcon icon, const Text& details, present::NoticeOffer offer)
{
    const bool openFolder = offer == present::NoticeOffer::OpenOutputFolder;
    const int answer =
        app::ShowNotice(this, mainInstruction, windowTitle, content,
                        openFolder ? OkButton | OpenFolderButton : OkButton, static_cast<int>(icon), details);
    // The offer is carried out once the notice has returned, and the caller still gets the button
    // pressed.
    if (openFolder && answer == IdOpenFolder) {
        ShowFolders(download::OutputRoot());
    }
    return answer;
}

}  // namespace qm::app
