#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/window_interface.h"

namespace qm::test {

// A window without widgets for the catalogue and download tests: every call is kept in order, ticks,
// list cells and the selected row are set by the test, and notices answer OK at once.
class WindowRecorder : public platform::WindowInterface {
public:
    struct Notice {
        platform::Text mainInstruction;
        platform::Text windowTitle;
        platform::Text content;
        platform::NoticeIcon icon = platform::NoticeIcon::Start;
        platform::Text details;
    };

    void SetStatus(const platform::Text& caption) override;
    void SetEnabled(platform::Control control, bool enabled) override;
    bool IsChecked(platform::CheckBox box) const override;
    int InsertRow(platform::ReportList list, int position, const platform::Text& firstCell) override;
    void SetCell(platform::ReportList list, int row, int column, const platform::Text& value) override;
    platform::Text GetCell(platform::ReportList list, int row, int column) const override;
    int SelectedRow(platform::ReportList list) const override;
    int ShowNotice(const platform::Text& mainInstruction, const platform::Text& windowTitle,
                   const platform::Text& content, platform::NoticeIcon icon, const platform::Text& details) override;

    void SetChecked(platform::CheckBox box, bool checked = true);
    void Select(platform::ReportList list, int row);

    // Every call in order, each as one UTF-8 line: "status <caption>",
    // "enable <control> 0|1", "notice <icon> <title> | <main> | <content>".
    std::vector<std::string> Events() const;
    // The captions alone, in UTF-8.
    std::vector<std::string> Captions() const;
    std::vector<Notice> Notices() const;
    int RowCount(platform::ReportList list) const;
    // The control's last state; true when never touched.
    bool IsEnabled(platform::Control control) const;

private:
    using Row = std::vector<platform::Text>;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> captions_;
    std::vector<Notice> notices_;
    std::set<platform::CheckBox> ticked_;
    std::map<platform::Control, bool> enabled_;
    std::map<platform::ReportList, std::vector<Row>> lists_;
    std::map<platform::ReportList, int> selected_;
};

}  // namespace qm::test
