/*
 * Records what the code under test does to a window, in memory and under one mutex, so one thread
 * may write while another reads. InsertRow has to come before SetCell, which fills existing rows
 * only. Questions to the user get fixed answers: no box is ticked, no row is selected, and a
 * notice returns at once.
 */
#include "tests/catalog/recording_window.h"

#include <algorithm>

namespace qm::test {

using platform::Text;

namespace {
constexpr int ColumnCount = 7;
}

void RecordingWindow::SetStatus(const Text& caption)
{
    std::lock_guard lock(mutex_);
    captions_.push_back(caption);
}

void RecordingWindow::SetEnabled(platform::Control control, bool enabled)
{
    std::lock_guard lock(mutex_);
    // Keeps only the latest state of a control, while captions_ keeps the whole sequence.
    enabled_[control] = enabled;
}

bool RecordingWindow::IsChecked(platform::CheckBox) const
{
    return false;
}

int RecordingWindow::InsertRow(platform::ReportList list, int position, const Text& firstCell)
{
    std::lock_guard lock(mutex_);
    auto& rows = lists_[list];
    // Positions outside the list move to its ends: with 2 rows, 5 becomes 2 and appends, and -1
    // becomes 0. The returned index is the row's real place.
    const int row = std::clamp(position, 0, static_cast<int>(rows.size()));
    Row fresh(ColumnCount);
    fresh[0] = firstCell;
    rows.insert(rows.begin() + row, std::move(fresh));
    return row;
}

void RecordingWindow::SetCell(platform::ReportList list, int row, int column, const Text& value)
{
    std::lock_guard lock(mutex_);
    auto& rows = lists_[list];
    if (row >= 0 && row < static_cast<int>(rows.size()) && column >= 0 && column < ColumnCount) {
        rows[row][column] = value;
    }
}

Text RecordingWindow::GetCell(platform::ReportList list, int row, int column) const
{
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would insert a missing list and cannot be called on a const
    // map.
    const auto found = lists_.find(list);
    if (found == lists_.end() || row < 0 || row >= static_cast<int>(found->second.size()) || column < 0
        || column >= ColumnCount) {
        return {};
    }
    return found->second[row][column];
}

int RecordingWindow::SelectedRow(platform::ReportList) const
{
    return -1;
}

int RecordingWindow::ShowNotice(const Text&, const Text&, const Text&, platform::NoticeIcon, const Text&)
{
    return 1;
}

int RecordingWindow::RowCount(platform::ReportList list) const
{
    std::lock_guard lock(mutex_);
    const auto found = lists_.find(list);
    return found == lists_.end() ? 0 : static_cast<int>(found->second.size());
}

std::vector<Text> RecordingWindow::Captions() const
{
    std::lock_guard lock(mutex_);
    return captions_;
}

}  // namespace qm::test
