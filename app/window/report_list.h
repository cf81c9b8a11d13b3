#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QIcon>
#include <QStringList>
#include <QTreeView>

#include <array>
#include <functional>
#include <vector>

#include "text/types.h"

namespace qm::app {

// The cells of one report list. Each cell keeps the GBK text it was given, so reading
// it back returns exactly those bytes, and the text shown on screen.
class ReportListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int ColumnCount = 7;

    explicit ReportListModel(QStringList headings, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Inserts before `position`, clamped to 0..rowCount; returns the row.
    int InsertRow(int position, const text::Text& firstCell, const QString& shown);
    // Out-of-range rows and columns are ignored.
    void SetCell(int row, int column, const text::Text& value, const QString& shown);
    // Empty text for a row or column that does not exist.
    text::Text Cell(int row, int column) const;
    // A picture drawn before the cell's text; a null icon removes it.
    void SetIcon(int row, int column, const QIcon& icon);
    void ClearIcons();

private:
    struct CellText {
        text::Text gbk;
        QString shown;
        QIcon icon;
    };
    QStringList headings_;
    std::vector<std::array<CellText, ColumnCount>> rows_;
};

// A report list: a header with fixed column widths, whole-row single selection, the
// hidden column 0 and centred visible columns.
class ReportListView : public QTreeView {
    Q_OBJECT

public:
    ReportListView(QStringList headings, const std::array<int, ReportListModel::ColumnCount>& widths,
                   QWidget* parent = nullptr);

    ReportListModel* Model() const { return model_; }
    // -1 when nothing is selected.
    int SelectedRow() const;
    // What typing a row's first letters finds it by: the row's texts, compared from
    // their start, case aside. Without it typing finds nothing.
    void SetTypeAhead(std::function<QStringList(int row)> texts);
    void keyboardSearch(const QString& search) override;

private:
    ReportListModel* model_;
    std::function<QStringList(int row)> typeAheadTexts_;
    QString typed_;
    QElapsedTimer lastTyped_;
};

}  // namespace qm::app
