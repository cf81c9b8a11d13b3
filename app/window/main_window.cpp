#include "app/window/main_window.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <filesystem>

#include "app/desktop/file_manager.h"
#include "app/window/notice.h"
#include "app/present/captions.h"
#include "app/present/catalogue_rows.h"
#include "app/window/progress_strip.h"
#include "app/window/report_list.h"
#include "app/gallery/saved_tab.h"
#include "app/window/tab_control.h"
#include "app/window/voice_sample.h"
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

QWidget* mainWindow = nullptr;

QString Shown(const Text& gbk)
{
    return QString::fromStdString(text::GbkToUtf8(gbk));
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// 黑体 at a character height in pixels. Linux has no font of that name: fontconfig and
// the families after it pick a CJK sans-serif face.
QFont HeiTi(int pixels)
{
    QFont font;
    font.setFamilies(
        {U("黑体"), QStringLiteral("SimHei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

// Where each box of the hero page sits in its group box, in the order of HeroKinds; each
// box is named after its kind.
const QRect CheckBoxPlaces[] = {
    {10, 18, 68, 16},  {86, 18, 68, 16},  {162, 18, 98, 16}, {270, 18, 68, 16}, {346, 18, 68, 16},
    {422, 18, 68, 16}, {498, 18, 68, 16}, {574, 18, 68, 16}, {294, 36, 68, 16},
};

std::size_t ListIndex(ReportList list)
{
    return static_cast<std::size_t>(list);
}

// The hero list's 英雄名称 column, where each hero's head is drawn.
constexpr int HeroNameColumn = 4;

// The queue is worked off in slices of this length, so input and painting get their turn
// while thousands of rows arrive.
constexpr qint64 SliceMilliseconds = 8;

}  // namespace

QWidget* MainWindowHandle()
{
    return mainWindow;
}

MainWindow::MainWindow(catalog::Catalogues& catalogues, QWidget* parent)
    : QWidget(parent)
    , catalogues_(catalogues)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Quillmere Ver:1.2.0"));
    // The tabs fill a 656 x 552 area (the client area of a 661 x 578 frame) and the
    // progress strip runs below them; the layout is fixed, so the window is not resizable.
    setFixedSize(656, 552 + ProgressStrip::Height);
    move(50, 50);
    voice_ = new VoiceSample(this);
    thumbnails_ = new thumbnails::ThumbnailLoader(thumbnails::DefaultCacheRoot(), this);
    BuildControls();
    BuildDownloadMenu();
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
    if (loader_) {
        loader_->wait();
        delete loader_;
    }
}

void MainWindow::BuildControls()
{
    tabs_ = new TabControl(this);
    tabs_->setObjectName(U("选择夹1"));
    tabs_->setGeometry(0, 0, 656, 552);
    QWidget* heroPage = tabs_->AddPage(U("英雄资料"));
    QWidget* itemPage = tabs_->AddPage(U("装备资料"));
    QWidget* mingPage = tabs_->AddPage(U("铭文资料"));
    QWidget* savedPage = tabs_->AddPage(U("已保存"));
    saved_ = new SavedTab(*thumbnails_, *voice_->Player(), savedPage);
    saved_->setGeometry(0, TabControl::StripHeight + 2, 656, 552 - TabControl::StripHeight - 2);
    saved_->SetNotice([this](const QString& title, const QString& instruction, const QString& content, bool question) {
        // The notice breaks lines at CR LF.
        const auto gbk = [](QString utf16) { return text::Utf8ToAnsi(utf16.replace('\n', "\r\n").toStdString()); };
        const int answer = app::ShowNotice(this, gbk(instruction), gbk(title), gbk(content),
                                           question ? YesButton | NoButton : OkButton, question ? -1 : -3);
        return !question || answer == IdYes;
    });
    connect(saved_, &SavedTab::treeChanged, this, &MainWindow::ShowHeroHeads);
    connect(saved_, &SavedTab::outputFolderChanged, this, [this] {
        headRows_.clear();
        lists_[ListIndex(ReportList::超级列表框_Hero)]->Model()->ClearIcons();
    });
    connect(thumbnails_, &thumbnails::ThumbnailLoader::ready, this,
            [this](const QString& file, thumbnails::Flavor, const QImage& thumbnail) {
                const auto row = headRows_.constFind(file);
                if (row != headRows_.constEnd()) {
                    lists_[ListIndex(ReportList::超级列表框_Hero)]->Model()->SetIcon(
                        *row, HeroNameColumn, QIcon(QPixmap::fromImage(thumbnail)));
                }
            });

    const auto makeList = [](QWidget* page, const char* name, int height, QStringList headings,
                             std::array<int, ReportListModel::ColumnCount> widths) {
        auto* list = new ReportListView(std::move(headings), widths, page);
        list->setObjectName(U(name));
        list->setGeometry(3, 24, 649, height);
        list->setFont(HeiTi(16));
        return list;
    };
    lists_[ListIndex(ReportList::超级列表框_Hero)] =
        makeList(heroPage, "超级列表框_Hero", 400,
                 {"*", "SID", U("英雄ID"), U("背景称号"), U("英雄名称"), U("英雄定位"), U("上线时间")},
                 {0, 45, 70, 90, 90, 90, 90});
    lists_[ListIndex(ReportList::超级列表框_Hero)]->setIconSize(QSize(20, 20));
    lists_[ListIndex(ReportList::超级列表框_Item)] =
        makeList(itemPage, "超级列表框_Item", 480,
                 {"*", "SID", U("装备ID"), U("装备名称"), U("装备类型"), U("装备售价"), U("装备总价")},
                 {0, 45, 70, 120, 90, 90, 90});
    lists_[ListIndex(ReportList::超级列表框_Ming)] =
        makeList(mingPage, "超级列表框_Ming", 480,
                 {"*", "SID", U("铭文ID"), U("铭文名称"), U("铭文颜色"), U("铭文等级"), U("铭文属性")},
                 {0, 45, 70, 90, 90, 90, 240});

    groupBox_ = new QGroupBox(U("选择下载内容"), heroPage);
    groupBox_->setObjectName(U("分组框1"));
    groupBox_->setGeometry(4, 425, 648, 79);
    groupBox_->setFont(HeiTi(12));
    for (std::size_t i = 0; i < download::HeroKinds.size(); ++i) {
        const Kind kind = download::HeroKinds[i];
        auto* box = new QCheckBox(Shown(present::BoxText(kind)), groupBox_);
        box->setObjectName(QString::fromUtf8(download::KindName(kind).data()));
        box->setGeometry(CheckBoxPlaces[i]);
        box->setFont(HeiTi(12));
        box->setChecked(false);
        checkBoxes_[i] = box;
    }
    label_ = new QLabel(U("右击列表框内任意英雄选项可选择仅下载该英雄的资料"), groupBox_);
    label_->setObjectName(U("标签1"));
    label_->setGeometry(4, 58, 640, 16);
    label_->setFont(HeiTi(14));
    label_->setTextFormat(Qt::PlainText);

    strip_ = new ProgressStrip(this);
    strip_->setGeometry(0, 552, 656, ProgressStrip::Height);
    strip_->SetText(U("正在加载英雄、装备和铭文列表……"));

    const auto makeButton = [](QWidget* page, const char* name, const char* caption) {
        auto* button = new QPushButton(U(caption), page);
        button->setObjectName(U(name));
        button->setGeometry(4, 508, 648, 40);
        return button;
    };
    heroButton_ = makeButton(heroPage, "按钮_Hero", "下载英雄资料(共9项可选)");
    heroButton_->setFont(HeiTi(12));
    itemButton_ = makeButton(itemPage, "按钮_Item", "下载装备资料(1项)");
    mingButton_ = makeButton(mingPage, "按钮_Ming", "下载铭文资料(1项)");

    connect(heroButton_, &QPushButton::clicked, this,
            [this] { OnDownloadTrigger(RunRequest::HeroData(TickedKinds())); });
    connect(itemButton_, &QPushButton::clicked, this, [this] { OnDownloadTrigger(RunRequest::Icons(Kind::ItemHead)); });
    connect(mingButton_, &QPushButton::clicked, this, [this] { OnDownloadTrigger(RunRequest::Icons(Kind::MingHead)); });
    ReportListView* heroes = lists_[ListIndex(ReportList::超级列表框_Hero)];
    connect(heroes, &QWidget::customContextMenuRequested, this, &MainWindow::OnHeroListContextMenu);
    connect(heroes, &QAbstractItemView::doubleClicked, this, &MainWindow::OnHeroListDoubleClicked);
}

void MainWindow::BuildDownloadMenu()
{
    downloadMenu_ = new QMenu(this);
    downloadMenu_->setObjectName(QStringLiteral("Download"));
    for (const Kind kind : download::SingleHeroKinds) {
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
        catalogues_ = download::LoadCatalogues(failures, closing_.get_token());
        FillList(ReportList::超级列表框_Hero, present::HeroRows(catalogues_.heroes));
        FillList(ReportList::超级列表框_Item, present::ItemRows(catalogues_.items));
        FillList(ReportList::超级列表框_Ming, present::InscriptionRows(catalogues_.inscriptions));
        if (!closing_.stop_requested()) {
            platform::CreateFolder(download::OutputRoot());
        }
        // Queued behind every row, so the lists are complete when it arrives.
        Apply([this] {
            ShowCatalogueState();
            cataloguesLoaded_ = true;
            saved_->SetCatalogue(catalogues_.heroes);
            ShowHeroHeads();
            emit cataloguesLoaded();
        });
    });
    loader_->setObjectName(QStringLiteral("catalogues"));
    loader_->start();
}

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

download::KindSet MainWindow::TickedKinds() const
{
    download::KindSet ticked;
    for (std::size_t i = 0; i < download::HeroKinds.size(); ++i) {
        if (checkBoxes_[i] && checkBoxes_[i]->isChecked()) {
            ticked.Add(download::HeroKinds[i]);
        }
    }
    return ticked;
}

catalog::Hero MainWindow::SelectedHero() const
{
    // Rows are the catalogue's elements in order: SID - 1 is the index.
    const int row = SelectedRow(ReportList::超级列表框_Hero);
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
    strip_->SetText(lines.join(QStringLiteral("；")));
}

void MainWindow::ShowHeroHeads()
{
    // The catalogue is the loader's until it is in.
    if (!cataloguesLoaded_) {
        return;
    }
    for (std::size_t row = 0; row < catalogues_.heroes.size(); ++row) {
        const std::filesystem::path head = saved_->Tree().HeadOf(catalogues_.heroes[row]);
        if (head.empty()) {
            continue;
        }
        const QString file = QString::fromStdString(head.string());
        if (!headRows_.contains(file)) {
            headRows_.insert(file, static_cast<int>(row));
            thumbnails_->Request(file, thumbnails::Flavor::Normal, false);
        }
    }
}

void MainWindow::SetRunning(bool running)
{
    saved_->SetRunning(running);
    for (QWidget* control : {heroButton_, itemButton_, mingButton_}) {
        control->setEnabled(!running);
    }
    for (QCheckBox* box : checkBoxes_) {
        box->setEnabled(!running);
    }
    for (QAction* command : downloadMenu_->actions()) {
        command->setEnabled(!running);
    }
    strip_->SetStopVisible(running);
}

std::vector<download::CatalogueFailed> MainWindow::CatalogueFailures() const
{
    std::lock_guard lock(failuresMutex_);
    return catalogueFailures_;
}

void MainWindow::OnHeroListContextMenu(const QPoint& position)
{
    ReportListView* heroes = lists_[ListIndex(ReportList::超级列表框_Hero)];
    const QModelIndex index = heroes->indexAt(position);
    if (!cataloguesLoaded_ || !index.isValid()) {
        return;
    }
    // The commands act on the selected hero: the row under the pointer becomes it.
    heroes->setCurrentIndex(index);
    ShowDownloadMenu(heroes->viewport()->mapToGlobal(position));
}

void MainWindow::ShowDownloadMenu(const QPoint& globalPosition)
{
    downloadMenu_->popup(globalPosition);
}

void MainWindow::OnHeroListDoubleClicked(const QModelIndex& index)
{
    if (!cataloguesLoaded_ || !index.isValid()) {
        return;
    }
    PlayVoiceSample();
}

void MainWindow::PlayVoiceSample()
{
    const int row = SelectedRow(ReportList::超级列表框_Hero);
    if (row < 0) {
        return;  // no hero, no sample to ask for
    }
    voice_->Request(GetCell(ReportList::超级列表框_Hero, row, 2));
}

ReportListView* MainWindow::List(ReportList list) const
{
    return lists_[ListIndex(list)];
}

QWidget* MainWindow::ControlWidget(Control control) const
{
    switch (control) {
    case Control::按钮_Hero:
        return heroButton_;
    case Control::按钮_Item:
        return itemButton_;
    case Control::按钮_Ming:
        return mingButton_;
    case Control::选择夹1:
        return tabs_;
    }
    return nullptr;
}

void MainWindow::Apply(std::function<void()> op)
{
    ApplyMade([&op] { return std::move(op); });
}

template <typename MakeOp>
void MainWindow::ApplyMade(MakeOp makeOp)
{
    const bool onWindowThread = QThread::currentThread() == thread();
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(makeOp());
        if (!onWindowThread && !sliceScheduled_) {
            sliceScheduled_ = true;
            QMetaObject::invokeMethod(this, &MainWindow::ApplyPendingSlice, Qt::QueuedConnection);
        }
    }
    if (onWindowThread) {
        ApplyPending();
    }
}

void MainWindow::ApplyPending()
{
    for (;;) {
        std::function<void()> op;
        {
            std::lock_guard lock(pendingMutex_);
            if (pending_.empty()) {
                return;
            }
            op = std::move(pending_.front());
            pending_.pop_front();
        }
        op();
    }
}

void MainWindow::ApplyPendingSlice()
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        std::function<void()> op;
        {
            std::lock_guard lock(pendingMutex_);
            if (pending_.empty()) {
                sliceScheduled_ = false;
                return;
            }
            if (timer.elapsed() >= SliceMilliseconds) {
                QMetaObject::invokeMethod(this, &MainWindow::ApplyPendingSlice, Qt::QueuedConnection);
                return;
            }
            op = std::move(pending_.front());
            pending_.pop_front();
        }
        op();
    }
}

void MainWindow::SetStatus(const Text& caption)
{
    Apply([this, shown = Shown(caption)] { setWindowTitle(shown); });
}

void MainWindow::SetEnabled(Control control, bool enabled)
{
    Apply([this, control, enabled] {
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
    // arrive through this queue; counting and queueing under one lock keeps them in step.
    ApplyMade([&]() -> std::function<void()> {
        row = std::clamp(position, 0, rowCounts_[index]);
        ++rowCounts_[index];
        return [this, index, row, firstCell, shown = std::move(shown)] {
            lists_[index]->Model()->InsertRow(row, firstCell, shown);
        };
    });
    return row;
}

void MainWindow::SetCell(ReportList list, int row, int column, const Text& value)
{
    const std::size_t index = ListIndex(list);
    Apply([this, index, row, column, value, shown = Shown(value)] {
        lists_[index]->Model()->SetCell(row, column, value, shown);
    });
}

Text MainWindow::GetCell(ReportList list, int row, int column) const
{
    return lists_[ListIndex(list)]->Model()->Cell(row, column);
}

int MainWindow::SelectedRow(ReportList list) const
{
    return lists_[ListIndex(list)]->SelectedRow();
}

int MainWindow::ShowNotice(const Text& mainInstruction, const Text& windowTitle, const Text& content,
                           present::NoticeIcon icon, const Text& details, present::NoticeOffer offer)
{
    const bool openFolder = offer == present::NoticeOffer::OpenOutputFolder;
    const int answer =
        app::ShowNotice(this, mainInstruction, windowTitle, content,
                        openFolder ? OkButton | OpenFolderButton : OkButton, static_cast<int>(icon), details);
    if (openFolder && answer == IdOpenFolder) {
        ShowFolders(download::OutputRoot());
    }
    return answer;
}

}  // namespace qm::app
