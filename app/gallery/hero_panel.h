#pragma once

#include <QDialog>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string_view>

#include "saved/saved_tree.h"

class QAbstractButton;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QPlainTextEdit;
class QTabWidget;

namespace qm::app {

class Mp3Player;

// A hero's saved voice lines by skin, each with its length and a play button, a skin's
// "全部播放" playing its lines one after another (by the window's one player), and its saved
// history and story as text. Lengths and texts are read off the GUI thread; every file is
// opened below the output root without following a link. Closing the panel stops its sound.
class HeroPanel : public QDialog {
    Q_OBJECT

public:
    // `player` is borrowed and must outlive the panel; `root` is the output root the group's
    // files lie below.
    HeroPanel(std::filesystem::path root, const saved::Group& group, Mp3Player& player, QWidget* parent = nullptr);
    ~HeroPanel() override;

    QTreeWidget* Voices() const { return voices_; }
    QTabWidget* Pages() const { return pages_; }
    QString History() const;
    QString Story() const;
    // What the panel last said about a voice line it could not play; empty when none.
    QString Status() const;
    // A line's play button, or a skin's "全部播放".
    QAbstractButton* Button(QTreeWidgetItem* item) const;
    // The line playing now, or null.
    QTreeWidgetItem* Playing() const { return playing_; }
    bool Loaded() const { return loaded_; }

    // A line plays (or stops, when it is the one playing); a skin plays all its lines.
    void Toggle(QTreeWidgetItem* item);
    void Stop();

signals:
    // The lengths and texts have been read.
    void loaded();
    // A line starts to play.
    void linePlaying(QTreeWidgetItem* line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void StartReading(const saved::Group& group);
    bool PlayLine(QTreeWidgetItem* line);
    void PlayNext();
    void Mark(QTreeWidgetItem* line);
    void OnEnded(bool reachedEnd, const QString& failure);

    std::filesystem::path root_;
    Mp3Player& player_;
    QTabWidget* pages_;
    QTreeWidget* voices_;
    QLabel* status_;
    QPlainTextEdit* history_;
    QPlainTextEdit* story_;
    QTreeWidgetItem* playing_ = nullptr;
    QTreeWidgetItem* allOf_ = nullptr;  // the skin whose lines play one after another
    std::deque<QTreeWidgetItem*> queue_;
    bool loaded_ = false;
};

// A saved history or story for the screen: GBK text as the downloads wrote it, with the
// page's markup left in the history taken out.
QString SavedText(std::string_view gbk);

// A length as the panel shows it: "0:07", "1:02".
QString ShownLength(std::uint64_t milliseconds);

}  // namespace qm::app
