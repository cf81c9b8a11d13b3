/*
 * Shows the saved pictures as a filtered grid and acts on them. A worker thread walks the output
 * folder into a tree, which is handed back to the tab's own thread; outcomes of a running download
 * are applied to that tree, or held while a walk is going. Refresh is the one way from tree to
 * grid: it reads the two filter controls, builds plain groups for the view and announces tree
 * changes. The viewer, hero panel, menus and trash start from indexes or paths the view gives
 * back, so they work on what is shown at that moment.
 */
#include "app/gallery/saved_tab.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QThread>

#include <utility>

#include "app/desktop/file_manager.h"
#include "app/desktop/open_with.h"
#include "app/desktop/wallpaper_portal.h"
#include "app/gallery/gallery_view.h"
#include "app/gallery/hero_panel.h"
#include "app/gallery/output_folder.h"
#include "app/gallery/picture_decode.h"
#include "app/gallery/picture_viewer.h"
#include "app/gallery/saved_file.h"
#include "download/hero_ref.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "thumbnails/thumbnail_loader.h"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

// Run events are gathered this long before the grid is laid out again.
constexpr int RefreshDelayMs = 200;
// The trash question names this many files, then says how many more.
constexpr int NamedInQuestion = 10;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Reads the path's bytes as UTF-8, the encoding toStdString() gives when a shown path is turned
// back into a file path.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// One chooser shared by all tabs in the process. It starts empty, and an empty one means Qt's own
// folder dialog.
std::function<QString(QWidget*, const QString&)>& FolderChooser()
{
    static std::function<QString(QWidget*, const QString&)> chooser;
    return chooser;
}

QString ChooseFolder(QWidget* parent, const QString& current)
{
    if (FolderChooser()) {
        return FolderChooser()(parent, current);
    }
    return QFileDialog::getExistingDirectory(parent, U("选择保存位置"), current);
}

}  // namespace

// Passing an empty function brings Qt's dialog back.
void SavedTab::SetFolderChooser(std::function<QString(QWidget*, const QString&)> chooser)
{
    FolderChooser() = std::move(chooser);
}

SavedTab::SavedTab(thumbnails::ThumbnailLoader& loader, Mp3Player& player, QWidget* parent)
    : QWidget(parent)
    , loader_(loader)
    , player_(player)
    , folder_(new QLabel(this))
    , change_(new QPushButton(U("更改…"), this))
    , open_(new QPushButton(U("打开文件夹"), this))
    , kinds_(new QComboBox(this))
    , search_(new QLineEdit(this))
    , view_(new GalleryView(loader, this))
    , portal_(new WallpaperPortal(this))
{
    setObjectName(QStringLiteral("SavedTab"));
    folder_->setObjectName(QStringLiteral("OutputFolder"));
    folder_->setTextFormat(Qt::PlainText);
    folder_->setAccessibleName(U("输出文件夹"));
    folder_->setMinimumWidth(100);
    // Ignored leaves the text out of the width calculation, so a long path is elided by ShowFolder
    // instead of widening the window.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    change_->setObjectName(QStringLiteral("ChangeFolder"));
    change_->setAccessibleName(U("更改…"));
    change_->setFixedSize(96, 26);
    open_->setObjectName(QStringLiteral("OpenFolder"));
    open_->setAccessibleName(U("打开文件夹"));
    open_->setFixedSize(96, 26);
    kinds_->setObjectName(QStringLiteral("KindFilter"));
    kinds_->setAccessibleName(U("图片种类"));
    kinds_->setFixedSize(120, 26);
    // The first entry carries no data and stands for no kind filter; the others carry their kind's
    // number, which Refresh reads back. Kind 0 therefore sits at index 1, and the index itself
    // must not be used as the kind.
    kinds_->addItem(U("全部"));
    for (std::size_t k = 0; k < saved::PictureKindCount; ++k) {
        kinds_->addItem(U(saved::KindCaption(static_cast<saved::PictureKind>(k))), static_cast<int>(k));
    }
    search_->setObjectName(QStringLiteral("Search"));
    search_->setFixedHeight(26);
    search_->setPlaceholderText(U("搜索英雄：名称、拼音或编号"));
    search_->setAccessibleName(U("搜索英雄"));
    search_->setClearButtonEnabled(true);
    view_->setObjectName(QStringLiteral("Gallery"));

    // At the window's first size these are the places the tab has always had: the head's
    // two rows above a grid that takes every pixel the window gives.
    auto* head = new QHBoxLayout;
    head->setContentsMargins(3, 0, 4, 0);
    head->setSpacing(4);
    head->addWidget(folder_, 1);
    head->addWidget(change_);
    head->addWidget(open_);
    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(1, 0, 4, 0);
    filters->setSpacing(6);
    filters->addWidget(kinds_);
    filters->addWidget(search_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 4, 4, 4);
    layout->setSpacing(4);
    layout->addLayout(head);
    layout->addLayout(filters);
    layout->addWidget(view_, 1);

    // Ctrl+F reaches the search from anywhere in the tab; Esc there clears it, and when
    // it is already clear gives the keys back to the grid.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), search_);
    clear->setContext(Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, this, [this] {
        if (search_->text().isEmpty()) {
            view_->setFocus(Qt::ShortcutFocusReason);
        } else {
            search_->clear();
        }
    });

    refresh_.setSingleShot(true);
    refresh_.setInterval(RefreshDelayMs);
    connect(&refresh_, &QTimer::timeout, this, &SavedTab::Refresh);
    // Connected only after the entries are in: adding the first one moves the current index from
    // -1 to 0, which would otherwise run Refresh during construction.
    connect(kinds_, &QComboBox::currentIndexChanged, this, &SavedTab::Refresh);
    connect(search_, &QLineEdit::textChanged, this, &SavedTab::Refresh);
    connect(change_, &QPushButton::clicked, this, &SavedTab::ChangeFolder);
    // The root is asked for at the click, so the button follows a changed folder.
    connect(open_, &QPushButton::clicked, this, [] { ShowFolders(download::OutputRoot()); });
    connect(view_, &GalleryView::pictureActivated, this, &SavedTab::OpenViewer);
    connect(view_, &GalleryView::headActivated, this, &SavedTab::OpenHeroPanel);
    connect(view_, &GalleryView::pictureMenuRequested, this, [this](int group, int picture, const QPoint& at) {
        const auto& groups = view_->Groups();
        PictureMenu(groups[static_cast<std::size_t>(group)].pictures[static_cast<std::size_t>(picture)].path)
            ->popup(at);
    });
    ShowFolder();
    Rescan();
}

// The walker's function holds a bare pointer to this tab and posts to it, so each thread must be
// finished before the tab goes. Closing during a long walk therefore waits for it. Threads already
// removed by deleteLater read as null here and are skipped.
SavedTab::~SavedTab()
{
    // A walk still going ends on its own; its answer is dropped with the tab.
    for (const QPointer<QThread>& walker : walkers_) {
        if (walker) {
            walker->wait();
            delete walker.data();
        }
    }
}

void SavedTab::ShowFolder()
{
    const QString root = Q(download::OutputRoot());
    // Folders the walk could not read are named, so that a picture missing here has a reason.
    QString unreadable;
    QString tip = root;
    if (tree_.UnreadableCount() > 0) {
        unreadable = QStringLiteral("（%1 个文件夹无法读取）").arg(tree_.UnreadableCount());
        for (const saved::UnreadableFolder& folder : tree_.Unreadable()) {
            tip += QStringLiteral("\n") + Q(folder.path) + QStringLiteral("：") + QString::fromStdString(folder.reason);
        }
    }
    // The count of unreadable folders is never cut; the path gets what is left. In a label 400
    // pixels wide with a note of 120, the path is elided to 280.
    const int room = folder_->width() - folder_->fontMetrics().horizontalAdvance(unreadable);
    folder_->setText(folder_->fontMetrics().elidedText(root, Qt::ElideMiddle, room) + unreadable);
    folder_->setToolTip(tip);
}

// Starts a walk without waiting for it. From here until OnWalked accepts an answer, ApplyFile
// holds its files back. The worker gets copies of the root and generation and reads no member of
// the tab; the queued call runs OnWalked on the tab's thread, and the shared pointer carries the
// tree across without copying it.
void SavedTab::Rescan()
{
    scanning_ = true;
    const int generation = ++generation_;
    const fs::path root = download::OutputRoot();
    QThread* walker = QThread::create([this, root, generation] {
        auto tree = std::make_shared<saved::SavedTree>(saved::SavedTree::Walk(root));
        QMetaObject::invokeMethod(
            this, [this, generation, tree] { OnWalked(generation, tree); }, Qt::QueuedConnection);
    });
    walker->setObjectName(QStringLiteral("saved-walk"));
    connect(walker, &QThread::finished, walker, &QObject::deleteLater);
    walkers_.push_back(walker);
    walker->start();
}

void SavedTab::OnWalked(int generation, std::shared_ptr<saved::SavedTree> tree)
{
    // If walk 1 is still going when the folder changes, generation_ becomes 2 and the answer
    // numbered 1 is dropped. scanning_ stays true then, so files go on being held for walk 2.
    if (generation != generation_) {
        return;  // the folder changed during the walk
    }
    scanning_ = false;
    tree_ = std::move(*tree);
    // The walked tree has replaced the old one, catalogue included, so it is given the heroes
    // again before the held files and the Refresh below.
    tree_.SetCatalogue(heroes_);
    // Files the run wrote while the walk went may have been passed by it.
    for (const transfer::FileOutcome& file : held_) {
        tree_.Apply(file);
    }
    held_.clear();
    // Forgets threads that have deleted themselves. The one that sent this answer may still exist;
    // its entry then goes after a later walk or in the destructor.
    std::erase_if(walkers_, [](const QPointer<QThread>& walker) { return walker.isNull(); });
    changed_ = true;
    ShowFolder();
    Refresh();
}

// Keeps its own copy of the heroes, because each later walk brings a new tree that needs them.
void SavedTab::SetCatalogue(const std::vector<catalog::Hero>& heroes)
{
    heroes_ = heroes;
    tree_.SetCatalogue(heroes_);
    Refresh();
}

// A timer already running is left alone rather than restarted. A steady stream of files thus still
// refreshes the grid about every 200 ms, where restarting would put it off until the stream
// paused.
void SavedTab::ApplyFile(const transfer::FileOutcome& file)
{
    if (scanning_) {
        held_.push_back(file);
        return;
    }
    if (tree_.Apply(file)) {
        changed_ = true;
        if (!refresh_.isActive()) {
            refresh_.start();
        }
    }
}

void SavedTab::Refresh()
{
    // This rebuild covers whatever a pending timer was waiting to show, so a second one is not
    // needed.
    refresh_.stop();
    saved::Filter filter;
    if (kinds_->currentIndex() > 0) {
        filter.kind = static_cast<saved::PictureKind>(kinds_->currentData().toInt());
    }
    filter.search = search_->text().trimmed().toStdString();
    std::vector<ShownGroup> groups;
    for (const saved::GroupView& view : tree_.Select(filter)) {
        ShownGroup shown;
        shown.kind = view.group->kind;
        shown.name = QString::fromStdString(view.group->name);
        shown.head = Q(view.group->head);
        // The group's count sums over its skins: two skins with 12 and 8 lines show 20.
        for (const saved::VoiceSkin& skin : view.group->voices) {
            shown.voiceLines += static_cast<int>(skin.lines.size());
        }
        shown.history = !view.group->history.empty();
        shown.story = !view.group->story.empty();
        shown.pictures.reserve(view.pictures.size());
        for (const saved::Picture* picture : view.pictures) {
            // A hero's pictures go by kind and number; icons by their own names.
            QString caption = QString::fromStdString(picture->name);
            if (view.group->kind == saved::GroupKind::Hero) {
                caption = U(saved::KindCaption(picture->kind));
                // Number 3 gives the kind's caption followed by " 3"; number 0 gives the caption
                // alone.
                if (picture->number > 0) {
                    caption += QStringLiteral(" %1").arg(picture->number);
                }
            }
            shown.pictures.push_back({Q(picture->path), caption, picture->kind});
        }
        groups.push_back(std::move(shown));
    }
    view_->SetGroups(std::move(groups));
    // Changing only the kind or the search emits nothing, since the tree is the same. The flag is
    // cleared before the signal, so a slot that calls Refresh again does not set off a second one.
    if (changed_) {
        changed_ = false;
        emit treeChanged();
    }
}

void SavedTab::SetRunning(bool running)
{
    running_ = running;
    change_->setEnabled(!running);
}

// The disabled button already stops clicks during a run; the check here covers calls that come
// another way. A cancelled dialog returns an empty string and changes nothing.
void SavedTab::ChangeFolder()
{
    if (running_) {
        return;
    }
    const QString chosen = ChooseFolder(this, QString::fromStdString(platform::RunDirectoryOnDisk()));
    if (chosen.isEmpty()) {
        return;
    }
    KeepOutputFolder(chosen);
    // The run directory is set before OutputRoot() is asked for, here and again in ShowFolder and
    // Rescan. Thumbnails and requests belonging to the former folder are dropped before the new
    // walk begins.
    platform::SetRunDirectory(chosen.toStdString());
    platform::CreateFolder(download::OutputRoot());
    loader_.Clear();
    view_->ForgetRequests();
    ShowFolder();
    Rescan();
    emit outputFolderChanged();
}

// Builds the menu without showing it; the caller pops it up, and closing it deletes it. The
// actions run after this method has returned, so they capture the path by value.
QMenu* SavedTab::PictureMenu(const QString& file)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PictureMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const fs::path path = file.toStdString();
    menu->addAction(U("打开所在文件夹"), this, [path] { ShowItems(path); });
    menu->addAction(U("复制图片"), this, [this, file] {
        DecodeInBackground(tree_.Root(), file.toStdString(), 0, this, [](const ScreenPicture& picture) {
            if (!picture.image.isNull()) {
                QApplication::clipboard()->setImage(picture.image);
            }
        });
    });
    // Offered only where a desktop portal said it can.
    if (portal_->Available()) {
        menu->addAction(U("设为壁纸"), this, [this, path] {
            // The file is opened when the action is chosen, not when the menu is built, and
            // nothing happens if it can no longer be opened below the tree's root.
            if (const platform::OpenedFile opened = OpenSavedFile(tree_.Root(), path); opened.fd) {
                portal_->SetWallpaper(opened.fd.Get());
            }
        });
    }
    menu->addAction(U("用其他应用打开…"), this, [this, path] {
        if (const platform::OpenedFile opened = OpenSavedFile(tree_.Root(), path); opened.fd) {
            OpenWith(opened.fd.Get(), path);
        }
    });
    // Moving to the trash needs notice_ to ask the question, so without it the entry is left out.
    // A click on a selected picture takes the whole selection; a click outside it takes only that
    // picture and ignores the selection.
    if (notice_) {
        QStringList files = view_->SelectedFiles();
        if (!files.contains(file)) {
            files = QStringList{file};
        }
        menu->addSeparator();
        menu->addAction(files.size() > 1 ? U("将 %1 张图片移到回收站").arg(files.size()) : U("移到回收站"), this,
                        [this, files] { MoveToTrash(files); });
    }
    return menu;
}

void SavedTab::MoveToTrash(const QStringList& files)
{
    if (!notice_ || files.isEmpty()) {
        return;
    }
    QStringList names;
    for (const QString& file : files.mid(0, NamedInQuestion)) {
        names << QFileInfo(file).fileName();
    }
    // For 12 files the question lists ten names and then a line giving the total, 12. Exactly ten
    // files get no such line.
    if (files.size() > NamedInQuestion) {
        names << U("……等共 %1 个文件").arg(files.size());
    }
    const QString question =
        files.size() > 1 ? U("将这 %1 张图片移到回收站吗？").arg(files.size()) : U("将这张图片移到回收站吗？");
    // The last argument is true for a question, where a false answer stops here with no file
    // touched, and false for the plain message below, whose answer is ignored.
    if (!notice_(U("移到回收站"), question, names.join(QLatin1Char('\n')), true)) {
        return;
    }
    QStringList failed;
    for (const QString& file : files) {
        if (QFile::moveToTrash(file)) {
            // The operator |= does not short-circuit, so RemovePicture runs for each file moved
            // even when changed_ is already true. Files that failed stay in the tree and so in the
            // grid.
            changed_ |= tree_.RemovePicture(file.toStdString());
        } else {
            failed << QFileInfo(file).fileName();
        }
    }
    Refresh();
    if (!failed.isEmpty()) {
        // Said once for all of them; the files stay where they were.
        notice_(U("移到回收站"), U("%1 个文件无法移到回收站").arg(failed.size()), failed.join(QLatin1Char('\n')),
                false);
    }
}

void SavedTab::OpenViewer(int group, int picture)
{
    const auto& groups = view_->Groups();
    if (group < 0 || group >= static_cast<int>(groups.size())) {
        return;
    }
    // Every group the filter shows: the slideshow may go through them all.
    std::vector<QStringList> files;
    // Each shown group gets a list, even an empty one, so that `group` means the same place in
    // `files` as in the view.
    for (const ShownGroup& shown : groups) {
        files.emplace_back();
        for (const ShownPicture& each : shown.pictures) {
            files.back() << each.path;
        }
    }
    if (viewer_) {
        viewer_->close();
    }
    viewer_ = new PictureViewer(tree_.Root(), std::move(files), group, picture, this);
    viewer_->show();
}

void SavedTab::OpenHeroPanel(int group)
{
    const auto& groups = view_->Groups();
    if (group < 0 || group >= static_cast<int>(groups.size())
        || groups[static_cast<std::size_t>(group)].kind != saved::GroupKind::Hero) {
        return;
    }
    // The view's groups hold only counts and flags for voices and texts, so the full group is
    // looked up in the tree by its name.
    const saved::Group* found = tree_.HeroGroup(groups[static_cast<std::size_t>(group)].name.toStdString());
    if (!found || (found->voices.empty() && found->history.empty() && found->story.empty())) {
        return;  // nothing to listen to or read
    }
    if (panel_) {
        panel_->close();
    }
    panel_ = new HeroPanel(tree_.Root(), *found, player_, this);
    panel_->show();
}

PictureViewer* SavedTab::Viewer() const
{
    return viewer_.data();
}

HeroPanel* SavedTab::Panel() const
{
    return panel_.data();
}

void SavedTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ShowFolder();  // elided to the label's new width
}

// PictureMenu reads Available() as it is built, so what the probe finds affects menus opened
// afterwards.
void SavedTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked each time the tab opens: a portal may have started or gone since.
    portal_->Probe();
}

}  // namespace qm::app
