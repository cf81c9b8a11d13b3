/*
 * Fills a dialog from a group of saved files and drives its sound. The constructor builds the tree
 * of skins and lines, then hands the paths to a background job, whose lengths and texts come back
 * on the GUI thread. Clicks, buttons and keys end in Toggle, which plays one line or queues a
 * skin's lines; OnEnded moves the queue on when the player reports an end. playing_, allOf_ and
 * queue_ hold the state of play: Mark changes playing_ together with the look of the rows, and
 * Stop clears all three.
 */
#include "app/gallery/hero_panel.h"

#include <unistd.h>

#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/desktop/mp3_player.h"
#include "app/gallery/detached_job.h"
#include "app/gallery/kept_size.h"
#include "app/gallery/saved_file.h"
#include "platform/beneath.h"
#include "saved/mp3_length.h"
#include "text/codepage.h"

#include "reasons/reasons.h"

namespace qm::app {
namespace {

namespace fs = std::filesystem;

enum Column { NameColumn, LengthColumn, ButtonColumn };
// Where a line's item keeps its file path, under NameColumn; PlayLine reads it back from there.
// Skin items carry none.
constexpr int PathRole = Qt::UserRole;

// Saved texts are a few kilobytes; as for the pages they come from, more is no text of ours.
constexpr std::uint64_t MaxTextBytes = 4 * 1024 * 1024;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString Q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

QPlainTextEdit* TextPage()
{
    auto* page = new QPlainTextEdit;
    page->setReadOnly(true);
    page->setPlainText(U("正在读取…"));
    return page;
}

struct LineLength {
    std::optional<std::uint64_t> milliseconds;
    std::string problem;
};

struct TextRead {
    std::string gbk;
    std::string problem;
};

// What the panel reads off the GUI thread.
struct PanelFiles {
    std::vector<LineLength> lengths;  // in the order the lines were asked
    TextRead history;
    TextRead story;
};

// rootFd is an open descriptor of root, borrowed for the call. The path is made relative first,
// since the file is opened from that descriptor and not by its full path; one that does not lie
// below root ends with OutsideProblem before anything is opened.
TextRead ReadText(int rootFd, const fs::path& root, const fs::path& file)
{
    TextRead read;
    const std::optional<fs::path> relative = BelowRoot(root, file);
    if (!relative) {
        read.problem = OutsideProblem;
        return read;
    }
    const platform::OpenedFile opened = platform::OpenRegularBelow(rootFd, *relative);
    if (!opened.fd) {
        read.problem = opened.problem;
        return read;
    }
    platform::WholeFile whole = platform::ReadWhole(opened.fd.Get(), MaxTextBytes);
    read.gbk = std::move(whole.bytes);
    read.problem = std::move(whole.problem);
    return read;
}

// Runs on the job's thread and touches no widget. The output folder is opened once and the files
// are reached from that descriptor; if it cannot be opened, its problem is reported for each line
// and text asked for.
PanelFiles ReadPanelFiles(const fs::path& root, const std::vector<fs::path>& lines, const fs::path& history,
                          const fs::path& story, const std::stop_token& stop)
{
    PanelFiles files;
    const platform::OpenedFile folder = platform::OpenFolder(root);
    for (const fs::path& line : lines) {
        LineLength length;
        const std::optional<fs::path> relative = BelowRoot(root, line);
        // Stopping leaves lengths shorter than lines, which the loop that fills the tree allows
        // for. Entries already pushed still match their lines by position.
        if (stop.stop_requested()) {
            break;
        } else if (!folder.fd) {
            length.problem = folder.problem;
        } else if (!relative) {
            // opened is declared in the condition so that it lives through the branches after it:
            // the descriptor must stay open while the length is read from it.
            length.problem = OutsideProblem;
        } else if (platform::OpenedFile opened = platform::OpenRegularBelow(folder.fd.Get(), *relative); !opened.fd) {
            length.problem = opened.problem;
        } else if (const std::optional<saved::Mp3Length> mp3 = saved::Mp3LengthOfDescriptor(opened.fd.Get())) {
            length.milliseconds = mp3->milliseconds;
        } else {
            length.problem = reasons::Render(reasons::Kind::FormatUnsupported);
        }
        files.lengths.push_back(std::move(length));
    }
    // An empty path means the group has no history, so the result stays blank and no problem is
    // shown.
    if (!history.empty() && !stop.stop_requested()) {
        files.history = folder.fd ? ReadText(folder.fd.Get(), root, history) : TextRead{{}, folder.problem};
    }
    if (!story.empty() && !stop.stop_requested()) {
        files.story = folder.fd ? ReadText(folder.fd.Get(), root, story) : TextRead{{}, folder.problem};
    }
    return files;
}

void ShowText(QPlainTextEdit* page, const TextRead& read)
{
    if (!read.problem.empty()) {
        page->setPlainText(U("无法读取：") + Q(read.problem));
    } else {
        page->setPlainText(SavedText(read.gbk));
    }
}

}  // namespace

// Text with no less-than sign skips the HTML step. Otherwise newlines must become break tags
// before parsing, since HTML folds a bare newline into a space and the lines would run together.
QString SavedText(std::string_view gbk)
{
    QString shown = QString::fromStdString(text::GbkToUtf8(gbk));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.contains(QLatin1Char('<'))) {
        // The history is a piece of the hero's page: paragraphs stay, tags go.
        shown.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        shown.replace(QRegularExpression(QStringLiteral("</p>\\s*<p[^>]*>")), QStringLiteral("<br>"));
        shown = QTextDocumentFragment::fromHtml(shown).toPlainText();
        shown.replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    return shown.trimmed();
}

// Rounds to the nearest second: 61,500 ms gives (61500 + 500) / 1000 = 62, shown as 1:02. 300 ms
// would round to 0 and is raised to 1, shown as 0:01, while a length of exactly 0 stays 0:00.
QString ShownLength(std::uint64_t milliseconds)
{
    // A line shorter than a second still says it plays.
    const std::uint64_t seconds = milliseconds == 0 ? 0 : std::max<std::uint64_t>(1, (milliseconds + 500) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

HeroPanel::HeroPanel(fs::path root, const saved::Group& group, Mp3Player& player, QWidget* parent)
    : QDialog(parent)
    , root_(std::move(root))
    , player_(player)
    , pages_(new QTabWidget(this))
    , voices_(new QTreeWidget)
    , status_(new QLabel)
    , history_(TextPage())
    , story_(TextPage())
{
    setObjectName(QStringLiteral("HeroPanel"));
    // Closing deletes the panel, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Q(group.name));
    RestoreKeptSize(this, "heroPanel", QSize(520, 480));

    voices_->setObjectName(QStringLiteral("VoiceLines"));
    voices_->setAccessibleName(U("语音"));
    voices_->setHeaderHidden(true);
    voices_->setColumnCount(3);
    voices_->setRootIsDecorated(true);
    voices_->header()->setStretchLastSection(false);
    voices_->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    voices_->header()->setSectionResizeMode(LengthColumn, QHeaderView::ResizeToContents);
    voices_->header()->setSectionResizeMode(ButtonColumn, QHeaderView::ResizeToContents);
    voices_->installEventFilter(this);
    for (const saved::VoiceSkin& skin : group.voices) {
        auto* skinItem = new QTreeWidgetItem(voices_, {Q(skin.skin)});
        auto* all = new QToolButton;
        all->setText(U("全部播放"));
        all->setAccessibleName(U("全部播放 ") + Q(skin.skin));
        all->setAutoRaise(true);
        all->setFocusPolicy(Qt::NoFocus);  // the tree's keys reach every button's work
        connect(all, &QToolButton::clicked, this, [this, skinItem] { Toggle(skinItem); });
        voices_->setItemWidget(skinItem, ButtonColumn, all);
        for (const saved::VoiceLine& line : skin.lines) {
            auto* lineItem = new QTreeWidgetItem(skinItem, {Q(line.line)});
            lineItem->setData(NameColumn, PathRole, Q(line.path.string()));
            lineItem->setToolTip(NameColumn, U("单击、空格或回车播放"));
            lineItem->setTextAlignment(LengthColumn, Qt::AlignRight | Qt::AlignVCenter);
            auto* play = new QToolButton;
            play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
            play->setToolTip(U("播放"));
            play->setAccessibleName(U("播放 ") + Q(line.line));
            play->setAutoRaise(true);
            play->setFocusPolicy(Qt::NoFocus);
            connect(play, &QToolButton::clicked, this, [this, lineItem] { Toggle(lineItem); });
            voices_->setItemWidget(lineItem, ButtonColumn, play);
        }
        skinItem->setExpanded(true);
    }
    // One click on a line's name plays it, as before the buttons.
    connect(voices_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // A click on a skin's name plays nothing, and the button column is left to the button
        // itself.
        if (item->parent() && column != ButtonColumn) {
            Toggle(item);
        }
    });
    // The player is shared, so its signal can be about another window's sound; owner tells whose
    // it was.
    connect(&player_, &Mp3Player::ended, this, [this](const QObject* owner, bool reachedEnd, const QString& failure) {
        if (owner == this) {
            OnEnded(reachedEnd, failure);
        }
    });

    status_->setObjectName(QStringLiteral("VoiceStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->hide();
    auto* voicePage = new QWidget;
    auto* voiceLayout = new QVBoxLayout(voicePage);
    voiceLayout->setContentsMargins(0, 0, 0, 0);
    voiceLayout->addWidget(voices_, 1);
    voiceLayout->addWidget(status_);
    pages_->addTab(voicePage, U("语音"));
    pages_->addTab(history_, U("英雄历史"));
    pages_->addTab(story_, U("英雄故事"));
    // Tabs without content stay visible but cannot be chosen. The loop below opens the first
    // usable one: a group with just a story opens at tab 2.
    pages_->setTabEnabled(0, !group.voices.empty());
    pages_->setTabEnabled(1, !group.history.empty());
    pages_->setTabEnabled(2, !group.story.empty());
    for (int page = 0; page < pages_->count(); ++page) {
        if (pages_->isTabEnabled(page)) {
            pages_->setCurrentIndex(page);
            break;
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    StartReading(group);
}

// The player outlives the panel, so sound still playing for this owner has to be stopped here.
HeroPanel::~HeroPanel()
{
    player_.Stop(this);
}

// Flattens the lines of all skins into one list, in the order in which the constructor made their
// items. Paths are copied into the job, so the reading thread depends on neither the panel nor the
// group.
void HeroPanel::StartReading(const saved::Group& group)
{
    std::vector<fs::path> lines;
    for (const saved::VoiceSkin& skin : group.voices) {
        for (const saved::VoiceLine& line : skin.lines) {
            lines.push_back(line.path);
        }
    }
    DetachedJob::Start<PanelFiles>(
        this,
        [root = root_, lines, history = group.history, story = group.story](std::stop_token stop) {
            return ReadPanelFiles(root, lines, history, story, stop);
        },
        [this](PanelFiles files) {
            // next runs on across skins: with skins of 3 and 2 lines, the second skin's first line
            // takes lengths[3]. Reordering the items before this runs, by sorting for instance,
            // would put lengths on the wrong lines.
            std::size_t next = 0;
            for (int s = 0; s < voices_->topLevelItemCount(); ++s) {
                QTreeWidgetItem* skin = voices_->topLevelItem(s);
                for (int l = 0; l < skin->childCount() && next < files.lengths.size(); ++l, ++next) {
                    const LineLength& length = files.lengths[next];
                    QTreeWidgetItem* line = skin->child(l);
                    if (length.milliseconds) {
                        line->setText(LengthColumn, ShownLength(*length.milliseconds));
                    } else {
                        line->setText(LengthColumn, QStringLiteral("—"));
                        line->setToolTip(LengthColumn, Q(length.problem));
                    }
                }
            }
            ShowText(history_, files.history);
            ShowText(story_, files.story);
            loaded_ = true;
            emit loaded();
        });
}

QString HeroPanel::History() const
{
    return history_->toPlainText();
}

QString HeroPanel::Story() const
{
    return story_->toPlainText();
}

QString HeroPanel::Status() const
{
    return status_->text();
}

QAbstractButton* HeroPanel::Button(QTreeWidgetItem* item) const
{
    return qobject_cast<QAbstractButton*>(voices_->itemWidget(item, ButtonColumn));
}

void HeroPanel::Toggle(QTreeWidgetItem* item)
{
    if (!item) {
        return;
    }
    // What was said of an earlier play no longer holds.
    status_->clear();
    status_->hide();
    const bool skin = item->parent() == nullptr;
    // A skin stops when its own queue is running; a line stops when it plays alone. Choosing the
    // current line of a running skin instead ends the queue and starts that line again by itself.
    if ((skin && allOf_ == item) || (!skin && playing_ == item && !allOf_)) {
        Stop();
        return;
    }
    Stop();
    if (!skin) {
        PlayLine(item);
        return;
    }
    allOf_ = item;
    Button(item)->setText(U("停止"));
    for (int l = 0; l < item->childCount(); ++l) {
        queue_.push_back(item->child(l));
    }
    PlayNext();
}

// May be called when nothing plays. allOf_ and queue_ are emptied before the player is stopped, so
// an end reported from within that call finds nothing left to play.
void HeroPanel::Stop()
{
    if (allOf_) {
        Button(allOf_)->setText(U("全部播放"));
        allOf_ = nullptr;
    }
    queue_.clear();
    player_.Stop(this);
    Mark(nullptr);
}

// Returns false when the file could not be opened, leaving the reason in the status and the
// tooltip; playing_ is then unchanged and PlayNext can try the next line.
bool HeroPanel::PlayLine(QTreeWidgetItem* line)
{
    // Opened now, not when the panel was filled: the file may have been swapped since.
    const QString name = line->text(NameColumn);
    platform::OpenedFile opened = OpenSavedFile(root_, line->data(NameColumn, PathRole).toString().toStdString());
    std::string problem = std::move(opened.problem);
    if (opened.fd) {
        auto file = std::make_unique<QFile>();
        // Release hands the descriptor over: from here the QFile closes it if open succeeds, and
        // the close below does if it fails.
        const int fd = opened.fd.Release();
        if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            // Marked before the player gets the file, so that an end or failure it reports at once
            // finds this line in playing_. It also means linePlaying is sent before the sound
            // starts.
            Mark(line);
            player_.PlayDevice(std::move(file), this);
            return true;
        }
        ::close(fd);
        problem = reasons::Render(reasons::Kind::FileUnreadable);  // Qt says why in English
    }
    // Both values go in with one arg call, so a % sequence in a line's name is not taken for a
    // placeholder.
    status_->setText(U("“%1”无法播放：%2").arg(name, Q(problem)));
    status_->show();
    line->setToolTip(NameColumn, status_->text());
    return false;
}

// Skips lines that cannot be opened, until one starts or the queue runs out. If the last ones
// fail, the loop ends in Stop, which leaves the status text of the last failure standing. A skin
// without lines also ends there and gets its button text back.
void HeroPanel::PlayNext()
{
    while (!queue_.empty()) {
        QTreeWidgetItem* line = queue_.front();
        queue_.pop_front();
        if (PlayLine(line)) {
            return;
        }
    }
    Stop();
}

// Three outcomes arrive here: the end was reached, playing failed, or neither. After the first two
// a running skin goes on with its next line; in the third the whole queue is dropped.
void HeroPanel::OnEnded(bool reachedEnd, const QString& failure)
{
    QTreeWidgetItem* line = playing_;
    Mark(nullptr);
    if (!failure.isEmpty() && line) {
        status_->setText(U("“%1”无法播放：%2").arg(line->text(NameColumn), failure));
        status_->show();
    }
    // Another sound took the player: the lines waiting give way to it.
    if (!reachedEnd && failure.isEmpty()) {
        Stop();
        return;
    }
    if (allOf_) {
        // Not from inside the player's own signal.
        QTimer::singleShot(0, this, [this] {
            // The state may have changed before the timer fires: Stop clears allOf_, and a newly
            // started play sets playing_. Either way the queue must not be advanced from here.
            if (allOf_ && !playing_) {
                PlayNext();
            }
        });
    }
}

// Undoes the look of the old line before the new one is set; null just clears. The player is not
// touched, so callers start or stop the sound themselves.
void HeroPanel::Mark(QTreeWidgetItem* line)
{
    if (playing_) {
        QFont font = playing_->font(NameColumn);
        font.setBold(false);
        playing_->setFont(NameColumn, font);
        playing_->setIcon(NameColumn, QIcon());
        if (QAbstractButton* button = Button(playing_)) {
            button->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
            button->setToolTip(U("播放"));
        }
    }
    playing_ = line;
    if (line) {
        QFont font = line->font(NameColumn);
        font.setBold(true);
        line->setFont(NameColumn, font);
        line->setIcon(NameColumn, style()->standardIcon(QStyle::SP_MediaVolume));
        if (QAbstractButton* button = Button(line)) {
            button->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
            button->setToolTip(U("停止"));
        }
        voices_->scrollToItem(line);
        emit linePlaying(line);
    }
}

// Returning true keeps the tree from acting on these keys as well. With no current item, Toggle
// gets null and does nothing.
bool HeroPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == voices_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            Toggle(voices_->currentItem());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void HeroPanel::hideEvent(QHideEvent* event)
{
    // A closed panel says nothing more; a minimised one may go on.
    if (!event->spontaneous()) {
        Stop();
        KeepSize("heroPanel", saveGeometry());
    }
    QDialog::hideEvent(event);
}

}  // namespace qm::app
