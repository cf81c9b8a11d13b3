/*
 * Holds the rows of a report list as a flat table and shows them in a tree view with a fixed
 * header. Callers insert a row with its first cell, then fill the others by row and column; every
 * change goes out through Qt's model signals, so the view keeps up. A cell carries two texts: the
 * shown one reaches the view through data(), the GBK one goes back to callers through Cell().
 * Type-ahead in the view asks a supplied callback for a row's searchable texts instead of reading
 * the cells.
 */
#include "app/window/report_list.h"

#include <QApplication>
#include <QHeaderView>

#include <algorithm>
#include <utility>

namespace qm::app {

ReportListModel::ReportListModel(QStringList headings, QObject* parent)
    : QAbstractTableModel(parent)
    , headings_(std::move(headings))
{
}

int ReportListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children; answering 0 keeps the table flat
    // inside a tree view.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())].shown;
    }
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    }
    if (role == Qt::DecorationRole) {
        const QIcon& icon = rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())].icon;
        // An invalid QVariant means no decoration at all, so the delegate leaves no gap before the
        // text of a cell without a picture.
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    return {};
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The bound is the number of headings, not ColumnCount, so with a shorter list the columns
    // past its end have no title.
    if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return headings_[section];
    }
    if (role == Qt::TextAlignmentRole) {
        return section == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    }
    return {};
}

int ReportListModel::InsertRow(int position, const text::Text& firstCell, const QString& shown)
{
    // With 3 rows, position 10 becomes 3 and appends, while -1 becomes 0.
    const int row = std::clamp(position, 0, rowCount());
    // Views must be told before rows_ changes and again after it, or their idea of the rows no
    // longer matches. The other six cells stay empty until SetCell fills them.
    beginInsertRows({}, row, row);
    std::array<CellText, ColumnCount> cells{};
    cells[0].gbk = firstCell;
    cells[0].shown = shown;
    rows_.insert(rows_.begin() + row, std::move(cells));
    endInsertRows();
    return row;
}

void ReportListModel::SetCell(int row, int column, const text::Text& value, const QString& shown)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount) {
        return;
    }
    auto& cell = rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    cell.gbk = value;
    cell.shown = shown;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void ReportListModel::SetIcon(int row, int column, const QIcon& icon)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount) {
        return;
    }
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].icon = icon;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DecorationRole});
}

void ReportListModel::ClearIcons()
{
    for (auto& cells : rows_) {
        for (CellText& cell : cells) {
            cell.icon = QIcon();
        }
    }
    // Without rows, rowCount() - 1 would be -1 and give no valid corner; otherwise one signal
    // covers the whole table.
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::DecorationRole});
    }
}

text::Text ReportListModel::Cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= ColumnCount) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].gbk;
}

ReportListView::ReportListView(QStringList headings, const std::array<int, ReportListModel::ColumnCount>& widths,
                               QWidget* parent)
    : QTreeView(parent)
    , model_(new ReportListModel(std::move(headings), this))
{
    // The model has to be set first: until then the header has no sections to resize or hide.
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // keeps ten thousand rows cheap to lay out
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A tree view stretches its last section by default, which would override the width given for
    // it.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    for (int column = 0; column < ReportListModel::ColumnCount; ++column) {
        header()->resizeSection(column, widths[static_cast<std::size_t>(column)]);
    }
    // Column 0 only carries the row number for the program itself.
    header()->hideSection(0);
}

int ReportListView::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ReportListView::SetTypeAhead(std::function<QStringList(int row)> texts)
{
    typeAheadTexts_ = std::move(texts);
}

void ReportListView::keyboardSearch(const QString& search)
{
    const int rows = model_->rowCount();
    if (!typeAheadTexts_ || search.isEmpty() || rows == 0) {
        return;
    }
    // Keys typed in quick succession spell one word; a pause starts another.
    const bool sameWord = lastTyped_.isValid() && lastTyped_.elapsed() < QApplication::keyboardInputInterval();
    // "l" and then "i" typed quickly search for "li"; after a pause the "i" stands alone.
    typed_ = sameWord ? typed_ + search : search;
    lastTyped_.start();
    // A word being spelt may still match the current row; a new one looks past it, so that
    // a first letter typed again after a pause steps to the next row it begins.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    // With row 4 current, a word being continued starts at 4 and a new one at 5; with no current
    // row both start at 0.
    const int first = sameWord && current >= 0 ? current : current + 1;
    for (int k = 0; k < rows; ++k) {
        // The search wraps and tries each row once: with 10 rows and first 8 it goes 8, 9, 0 and
        // on to 7. From the last row a new word gives first 10, which wraps to 0.
        const int row = (first + k) % rows;
        const QStringList texts = typeAheadTexts_(row);
        for (const QString& text : texts) {
            if (text.startsWith(typed_, Qt::CaseInsensitive)) {
                // Column 1 is the first visible one, as column 0 is hidden.
                setCurrentIndex(model_->index(row, 1));
                scrollTo(currentIndex());
                return;
            }
        }
    }
}

}  // namespace qm::app
