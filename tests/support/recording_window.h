#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/present/window_view.h"
#include "download/run_request.h"

namespace qm::test {

// A window without widgets for the catalogue and download tests: every call is kept in
// order, ticks and the selected row are set by the test, and notices answer OK at once.
class WindowRecorder : public present::WindowView {
public:
    struct Notice {
        text::Text mainInstruction;
        text::Text windowTitle;
        text::Text content;
        present::NoticeIcon icon = present::NoticeIcon::Start;
        text::Text details;
        present::NoticeOffer offer = present::NoticeOffer::Nothing;
    };

    void SetStatus(const text::Text& caption) override;
    void SetEnabled(present::Control control, bool enabled) override;
    int ShowNotice(const text::Text& mainInstruction, const text::Text& windowTitle, const text::Text& content,
                   present::NoticeIcon icon, const text::Text& details, present::NoticeOffer offer) override;

    // The hero page's boxes and the hero list's selection, as a test sets them.
    void SetChecked(download::Kind kind, bool checked = true);
    download::KindSet Ticked() const;
    void Select(int row);
    int SelectedRow() const;  // -1 when nothing is selected

    // Every call in order, each as one UTF-8 line: "status <caption>",
    // "enable <control> 0|1", "notice <icon> <title> | <main> | <content>".
    std::vector<std::string> Events() const;
    // The captions alone, in UTF-8.
    std::vector<std::string> Captions() const;
    std::vector<Notice> Notices() const;
    // The control's last state; true when never touched.
    bool IsEnabled(present::Control control) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> captions_;
    std::vector<Notice> notices_;
    std::set<download::Kind> ticked_;
    std::map<present::Control, bool> enabled_;
    int selected_ = -1;
};

}  // namespace qm::test
