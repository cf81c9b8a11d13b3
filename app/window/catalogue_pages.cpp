/*
 * Builds the three catalogue pages and returns pointers to their controls for the main window to
 * connect. AddCataloguePages adds each page to the tab control, gives it a list that takes the
 * spare height and puts controls of fixed height below. The hero page also has a group box, which
 * FillGroup fills from a table of pixel places. The widgets are children of their page or of the
 * group box, so Qt deletes them and CataloguePages merely borrows them.
 */
#include "app/window/catalogue_pages.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/present/captions.h"
#include "app/window/report_list.h"
#include "app/window/tab_control.h"
#include "download/run_request.h"
#include "text/codepage.h"

namespace qm::app {
namespace {

using download::Kind;

// For the UTF-8 literals of this code; the texts from present::BoxText are GBK and go through
// GbkToUtf8 instead.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Where each box sits in its group box, in the order of the hero kinds; two rows.
const QRect CheckBoxPlaces[] = {
    {10, 18, 68, 16},  {86, 18, 68, 16},  {162, 18, 98, 16}, {270, 18, 68, 16}, {346, 18, 68, 16},
    {422, 18, 68, 16}, {498, 18, 68, 16}, {574, 18, 68, 16}, {294, 36, 68, 16},
};
// The heights in the group box add up: 18 above the first row, 16 for it, 2 between the rows, 16
// for the second, 6 down to the label at 58, 16 for the label and 5 below it make 79.
constexpr int LabelTop = 58;
constexpr int LabelHeight = 16;
constexpr int GroupHeight = 79;
constexpr int ButtonHeight = 40;

// The pages' contents keep these distances from the tab control's edges; the lists start
// one pixel further left than the controls below them.
const QMargins PageEdges(3, 24, 4, 4);

// A widget one pixel in from the list's left edge.
QLayout* Indented(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(1, 0, 0, 0);
    row->addWidget(widget);
    return row;
}

// Makes the list but leaves placing it to the caller. nameColumn is 4 on the hero page, where 背景称号
// comes before the name, and 3 on the other two.
ReportListView* AddList(QWidget* page, const char* name, const char* accessibleName, QStringList headings,
                        std::array<int, ReportListModel::ColumnCount> widths, int nameColumn)
{
    auto* list = new ReportListView(std::move(headings), widths, page);
    list->setObjectName(U(name));
    list->setAccessibleName(U(accessibleName));
    list->setFont(HeiTi(16));
    // Typing finds a row by its name, never by the hidden row number.
    list->SetTypeAhead(
        [list, nameColumn](int row) { return QStringList{list->Model()->index(row, nameColumn).data().toString()}; });
    return list;
}

QPushButton* AddButton(QWidget* page, const char* name, const char* caption)
{
    auto* button = new QPushButton(U(caption), page);
    button->setObjectName(U(name));
    button->setAccessibleName(button->text());
    button->setFixedHeight(ButtonHeight);
    return button;
}

// The nine boxes and the label at their places inside the group box. The layout spans
// the whole box, title included, so that those places are the box's own coordinates.
void FillGroup(CataloguePages& pages)
{
    QGroupBox* group = pages.groupBox;
    group->setAttribute(Qt::WA_LayoutOnEntireRect);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, CheckBoxPlaces[0].top(), 0, GroupHeight - LabelTop - LabelHeight);
    column->setSpacing(0);
    QHBoxLayout* row = nullptr;
    int rowTop = 0;
    int right = 0;
    // The table and HeroKinds run in step: place i, box i and pages.checkBoxes[i] belong to
    // HeroKinds[i], and MainWindow::TickedKinds relies on it. A further kind needs a place in the
    // table and a larger array.
    for (std::size_t i = 0; i < download::HeroKinds.size(); ++i) {
        const Kind kind = download::HeroKinds[i];
        const QRect place = CheckBoxPlaces[i];
        // A change of top starts a new row: the last box, at 36, follows one at 18 that is 16
        // high, so the gap is 36 - 18 - 16 = 2. For the first box row is still null, so i - 1 is
        // not used at 0.
        if (!row || place.top() != rowTop) {
            if (row) {
                row->addStretch(1);
                column->addSpacing(place.top() - rowTop - CheckBoxPlaces[i - 1].height());
            }
            row = new QHBoxLayout;
            row->setSpacing(0);
            column->addLayout(row);
            rowTop = place.top();
            right = 0;
        }
        // The spacing is the gap since the previous box. The first box starts at 10 and is 68
        // wide, so right becomes 78 (QRect::right() is left + width - 1, hence the 1 below), and
        // the second, at 86, gets 8.
        row->addSpacing(place.left() - right);
        right = place.right() + 1;
        auto* box = new QCheckBox(QString::fromStdString(text::GbkToUtf8(present::BoxText(kind))), group);
        box->setObjectName(QString::fromUtf8(download::KindName(kind).data()));
        box->setAccessibleName(box->text());
        box->setFixedSize(place.size());
        box->setFont(HeiTi(12));
        box->setChecked(false);
        row->addWidget(box);
        pages.checkBoxes[i] = box;
    }
    row->addStretch(1);
    column->addSpacing(LabelTop - rowTop - CheckBoxPlaces[std::size(CheckBoxPlaces) - 1].height());

    pages.label = new QLabel(U("右击列表框内任意英雄选项可选择仅下载该英雄的资料"), group);
    pages.label->setObjectName(U("标签1"));
    pages.label->setAccessibleName(pages.label->text());
    pages.label->setFont(HeiTi(14));
    pages.label->setTextFormat(Qt::PlainText);
    pages.label->setFixedHeight(LabelHeight);
    // Ignored keeps the long sentence from setting a minimum width for the page; the label takes
    // the width its row has.
    pages.label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(4, 0, 4, 0);
    labelRow->addWidget(pages.label);
    column->addLayout(labelRow);
}

}  // namespace

QFont HeiTi(int pixels)
{
    // Linux has no font of that name: fontconfig and the families after it pick a CJK
    // sans-serif face.
    QFont font;
    font.setFamilies(
        {U("黑体"), QStringLiteral("SimHei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    // Pixels rather than points, so that the text keeps its proportion to the boxes' fixed pixel
    // heights at any font dpi.
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

CataloguePages AddCataloguePages(TabControl& tabs)
{
    CataloguePages pages;

    QWidget* heroPage = tabs.AddPage(U("英雄资料"), PageEdges);
    // Headings and widths go by column number, and MainWindow reads these columns by number as
    // well: 2 for the hero's ID, 4 for the name. Moving a column means changing those readers too.
    pages.lists[0] = AddList(heroPage, "超级列表框_Hero", "英雄列表",
                             {"*", "SID", U("英雄ID"), U("背景称号"), U("英雄名称"), U("英雄定位"), U("上线时间")},
                             {0, 45, 70, 90, 90, 90, 90}, 4);
    pages.lists[0]->setIconSize(QSize(20, 20));
    pages.groupBox = new QGroupBox(U("选择下载内容"), heroPage);
    pages.groupBox->setObjectName(U("分组框1"));
    pages.groupBox->setAccessibleName(pages.groupBox->title());
    pages.groupBox->setFont(HeiTi(12));
    pages.groupBox->setFixedHeight(GroupHeight);
    FillGroup(pages);
    pages.buttons[0] = AddButton(heroPage, "按钮_Hero", "下载英雄资料(共9项可选)");
    pages.buttons[0]->setFont(HeiTi(12));
    auto* heroLayout = new QVBoxLayout(heroPage);
    heroLayout->setSpacing(0);
    heroLayout->addWidget(pages.lists[0], 1);
    heroLayout->addSpacing(1);
    heroLayout->addLayout(Indented(pages.groupBox));
    heroLayout->addSpacing(4);
    heroLayout->addLayout(Indented(pages.buttons[0]));

    struct IconPage {
        const char* title;
        const char* list;
        const char* accessibleName;
        QStringList headings;
        std::array<int, ReportListModel::ColumnCount> widths;
        const char* button;
        const char* caption;
    };
    const IconPage iconPages[] = {
        {"装备资料",
         "超级列表框_Item",
         "装备列表",
         QStringList{"*", "SID", U("装备ID"), U("装备名称"), U("装备类型"), U("装备售价"), U("装备总价")},
         {0, 45, 70, 120, 90, 90, 90},
         "按钮_Item",
         "下载装备资料(1项)"},
        {"铭文资料",
         "超级列表框_Ming",
         "铭文列表",
         QStringList{"*", "SID", U("铭文ID"), U("铭文名称"), U("铭文颜色"), U("铭文等级"), U("铭文属性")},
         {0, 45, 70, 90, 90, 90, 240},
         "按钮_Ming",
         "下载铭文资料(1项)"},
    };
    // Slot 0 is the hero page's, so icon page k goes to slot k + 1: items get lists[1] and
    // buttons[1], inscriptions get slot 2. MainWindow connects the buttons by these slots.
    for (std::size_t k = 0; k < std::size(iconPages); ++k) {
        const IconPage& made = iconPages[k];
        QWidget* page = tabs.AddPage(U(made.title), PageEdges);
        pages.lists[k + 1] = AddList(page, made.list, made.accessibleName, made.headings, made.widths, 3);
        pages.buttons[k + 1] = AddButton(page, made.button, made.caption);
        auto* layout = new QVBoxLayout(page);
        layout->setSpacing(0);
        layout->addWidget(pages.lists[k + 1], 1);
        layout->addSpacing(4);
        layout->addLayout(Indented(pages.buttons[k + 1]));
    }
    return pages;
}

}  // namespace qm::app
