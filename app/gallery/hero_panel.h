#pragma once

#include <QDialog>

#include "saved/saved_tree.h"

class QTreeWidget;
class QPlainTextEdit;
class QTabWidget;

namespace qm::app {

class Mp3Player;

// A hero's saved voice lines by skin, each played with one click (one at a time, by the
// window's one player), and its saved history and story as text.
class HeroPanel : public QDialog {
    Q_OBJECT

public:
    // `player` is borrowed and must outlive the panel.
    HeroPanel(const saved::Group& group, Mp3Player& player, QWidget* parent = nullptr);

    QTreeWidget* Voices() const { return voices_; }
    QString History() const;
    QString Story() const;
    QTabWidget* Pages() const { return pages_; }

private:
    Mp3Player& player_;
    QTabWidget* pages_;
    QTreeWidget* voices_;
    QPlainTextEdit* history_;
    QPlainTextEdit* story_;
};

// A saved history or story: GBK text as the downloads wrote it, with the page's markup
// left in the history taken out; empty when the file cannot be read.
QString SavedText(const std::filesystem::path& file);

}  // namespace qm::app
