#pragma once

#include <QFont>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace qm::app {

class ReportListView;
class TabControl;

// 黑体 at a character height in pixels.
QFont HeiTi(int pixels);

// The controls of the hero, item and inscription pages, in the order of their lists.
struct CataloguePages {
    std::array<ReportListView*, 3> lists{};
    QGroupBox* groupBox = nullptr;
    std::array<QCheckBox*, 9> checkBoxes{};  // in the order of the hero kinds
    QLabel* label = nullptr;
    std::array<QPushButton*, 3> buttons{};
};

// Adds the three catalogue pages to `tabs`, each control where the window's first size
// puts it, in reading order (so Tab visits them so). A larger window gives the room to the
// lists; the boxes, the label and the buttons stay against the bottom edge.
CataloguePages AddCataloguePages(TabControl& tabs);

}  // namespace qm::app
