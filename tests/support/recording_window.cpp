/*
 * Stands in for the real window by writing calls down instead of drawing them. Calls from a run go
 * into an event list, with captions, notices and control states also kept in a form of their own,
 * while ticks and the selected row are plain values a test sets and a run reads. One mutex guards
 * all of it, so a test may look while a run on another thread is still recording.
 */
#include "tests/support/recording_window.h"

#include "text/codepage.h"

namespace qm::test {

using present::Control;
using present::NoticeIcon;
using text::Text;

namespace {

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
    // Reached just for a value that is none of the enumerators.
    return "?";
}

}  // namespace

void WindowRecorder::SetStatus(const Text& caption)
{
    // Converted before taking the lock, to hold it briefly. The caption list keeps real line
    // breaks; the event line has them escaped. Both are added under one lock, so their order
    // agrees.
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

// Does not block: the answer is OK straight away. The event line leaves out the details and the
// offer, so a test that cares about those must look at Notices.
int WindowRecorder::ShowNotice(const Text& mainInstruction, const Text& windowTitle, const Text& content,
                               NoticeIcon icon, const Text& details, present::NoticeOffer offer)
{
    const std::string line = "notice " + std::to_string(static_cast<int>(icon)) + " " + OneLine(windowTitle) + " | "
                             + OneLine(mainInstruction) + " | " + OneLine(content);
    std::lock_guard lock(mutex_);
    notices_.push_back({mainInstruction, windowTitle, content, icon, details, offer});
    events_.push_back(line);
    return 1;  // OK
}

// Returns a copy made under the lock, a snapshot that later calls do not change.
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
    // Looked up without inserting, so asking about an untouched control leaves no entry behind.
    return found == enabled_.end() || found->second;
}

// A test's input, not a call from the run, so it adds no event. Ticking a kind twice is the same
// as once, and clearing an unticked one does nothing.
void WindowRecorder::SetChecked(download::Kind kind, bool checked)
{
    std::lock_guard lock(mutex_);
    if (checked) {
        ticked_.insert(kind);
    } else {
        ticked_.erase(kind);
    }
}

download::KindSet WindowRecorder::Ticked() const
{
    std::lock_guard lock(mutex_);
    download::KindSet set;
    for (const download::Kind kind : ticked_) {
        set.Add(kind);
    }
    return set;
}

void WindowRecorder::Select(int row)
{
    std::lock_guard lock(mutex_);
    selected_ = row;
}

int WindowRecorder::SelectedRow() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

}  // namespace qm::test
