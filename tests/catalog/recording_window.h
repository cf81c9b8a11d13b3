#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "app/platform/window_interface.h"

namespace qm::test {

// A window without widgets: it keeps the three lists' cells, the caption and the
// enabled states, so catalogue and download code can be checked cell by cell.
class RecordingWindow : public platform::WindowInterface {
public:
    void SetStatus(const platform::Text& caption) override;
    void SetEnabled(platform::Control control, bool enabled) override;
    bool IsChecked(platform::CheckBox box) const override;
    int InsertRow(platform::ReportList list, int position, const platform::Text& firstCell) override;
    void SetCell(platform::ReportList list, int row, int column, const platform::Text& value) override;
    platform::Text GetCell(platform::ReportList list, int row, int column) const override;
    int SelectedRow(platform::ReportList list) const override;
    int ShowNotice(const platform::Text& mainInstruction, const platform::Text& windowTitle,
                   const platform::Text& content, platform::NoticeIcon icon, const platform::Text& details) override;

    int RowCount(platform::ReportList list) const;
    std::vector<platform::Text> Captions() const;

private:
    using Row = std::vector<platform::Text>;
    mutable std::mutex mutex_;
    std::map<platform::ReportList, std::vector<Row>> lists_;
    std::vector<platform::Text> captions_;
    std::map<platform::Control, bool> enabled_;
};

}  // namespace qm::test
