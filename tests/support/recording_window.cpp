#include "tests/support/recording_window.h"

#include <algorithm>

#include "text/codepage.h"

namespace qm::test {

using platform::Control;
using platform::Text;

namespace {

constexpr int ColumnCount = 7;

// One event per line: line breaks inside a text are written as \r and \n.
std::string OneLine(const Text& gbk)
{
    std::string line;
    for (const char c : text::GbkToUtf8(gbk)) {
        line += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return line;
}

const char* ControlName(Control control)
{
    switch (control) {
    case Control::按钮_Hero:
        return "按钮_Hero";
    case Control::按钮_Item:
        return "按钮_Item";
    case Control::按钮_Ming:
        return "按钮_Ming";
    case Control::选择夹1:
        return "选择夹1";
    }
    return "?";
}

}  // namespace

void WindowRecorder::SetStatus(const Text& caption)
{
    const std::string utf8 = text::GbkToUtf8(caption);
    const std::string line = "status " + OneLine(caption);
    std::lock_guard lock(mutex_);
    captions_.push_back(utf8);
    events_.push_back(line);
}

void WindowRecorder::SetEnabled(Control control, bool enabled)
{
    std::lock_guard lock(mutex_);
    enabled_[control] = enabled;
    events_.push_back(std::string("enable ") + ControlName(control) + (enabled ? " 1" : " 0"));
}

bool WindowRecorder::IsChecked(platform::CheckBox box) const
{
    std::lock_guard lock(mutex_);
    return ticked_.count(box) != 0;
}

int WindowRecorder::InsertRow(platform::ReportList list, int position, const Text& firstCell)
{
    std::lock_guard lock(mutex_);
    auto& rows = lists_[list];
    const int row = std::clamp(position, 0, static_cast<int>(rows.size()));
    Row fresh(ColumnCount);
    fresh[0] = firstCell;
    rows.insert(rows.begin() + row, std::move(fresh));
    return row;
}

void WindowRecorder::SetCell(platform::ReportList list, int row, int column, const Text& value)
{
    std::lock_guard lock(mutex_);
    auto& rows = lists_[list];
    if (row >= 0 && row < static_cast<int>(rows.size()) && column >= 0 && column < ColumnCount) {
        rows[row][column] = value;
    }
}

Text WindowRecorder::GetCell(platform::ReportList list, int row, int column) const
{
    std::lock_guard lock(mutex_);
    const auto found = lists_.find(list);
    if (found == lists_.end() || row < 0 || row >= static_cast<int>(found->second.size()) || column < 0
        || column >= ColumnCount) {
        return {};
    }
    return found->second[row][column];
}

int WindowRecorder::SelectedRow(platform::ReportList list) const
{
    std::lock_guard lock(mutex_);
    const auto found = selected_.find(list);
    return found == selected_.end() ? -1 : found->second;
}

int WindowRecorder::ShowNotice(const Text& mainInstruction, const Text& windowTitle, const Text& content,
                               platform::NoticeIcon icon, const Text& details)
{
    const std::string line = "notice " + std::to_string(static_cast<int>(icon)) + " " + OneLine(windowTitle) + " | "
                             + OneLine(mainInstruction) + " | " + OneLine(content);
    std::lock_guard lock(mutex_);
    notices_.push_back({mainInstruction, windowTitle, content, icon, details});
    events_.push_back(line);
    return 1;  // OK
}

void WindowRecorder::SetChecked(platform::CheckBox box, bool checked)
{
    std::lock_guard lock(mutex_);
    if (checked) {
        ticked_.insert(box);
    } else {
        ticked_.erase(box);
    }
}

void WindowRecorder::Select(platform::ReportList list, int row)
{
    std::lock_guard lock(mutex_);
    selected_[list] = row;
}

std::vector<std::string> WindowRecorder::Events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> WindowRecorder::Captions() const
{
    std::lock_guard lock(mutex_);
    return captions_;
}

std::vector<WindowRecorder::Notice> WindowRecorder::Notices() const
{
    std::lock_guard lock(mutex_);
    return notices_;
}

bool WindowRecorder::IsEnabled(Control control) const
{
    std::lock_guard lock(mutex_);
    const auto found = enabled_.find(control);
    return found == enabled_.end() || found->second;
}

int WindowRecorder::RowCount(platform::ReportList list) const
{
    std::lock_guard lock(mutex_);
    const auto found = lists_.find(list);
    return found == lists_.end() ? 0 : static_cast<int>(found->second.size());
}

}  // namespace qm::test
