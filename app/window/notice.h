#pragma once

#include <QDialog>

#include <vector>

#include "text/types.h"

namespace qm::app {

// Button flags and the identifiers a pressed button answers with, in the values of the
// task dialogs the notices stand for (every caller passes OkButton, some with
// OpenFolderButton).
inline constexpr int OkButton = 0x01;
inline constexpr int YesButton = 0x02;
inline constexpr int NoButton = 0x04;
inline constexpr int CancelButton = 0x08;
inline constexpr int RetryButton = 0x10;
inline constexpr int CloseButton = 0x20;
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdRetry = 4;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
inline constexpr int IdClose = 8;
// A button of our own beside them: the notice of a run that saved files offers to open
// the output folder. The caller opens it when this button is the answer.
inline constexpr int OpenFolderButton = 0x40;
inline constexpr int IdOpenFolder = 100;

// Icons: -5 a shield on a blue banner, -6 yellow, -7 a red banner with an error mark,
// -8 a green banner with a success mark, -9 grey; -1 warning, -2 error, -3 information
// and -4 a plain shield come without a banner.
inline constexpr int ShieldBlueBanner = -5;
inline constexpr int ShieldErrorRedBanner = -7;
inline constexpr int ShieldSuccessGreenBanner = -8;

struct Notice {
    text::Text mainInstruction;
    text::Text windowTitle;
    text::Text content;  // "\r\n" breaks lines
    int commonButtons = OkButton;
    int icon = 0;
    text::Text details;        // empty: no expandable area
    bool detailsOpen = false;  // the details show at once, for a notice that is mostly its list
};

// The program's notice: modal to `owner` (the main window), it returns the identifier of
// the pressed button, or -1 when it cannot be shown (no application, not the GUI thread).
int ShowNotice(QWidget* owner, const text::Text& mainInstruction, const text::Text& windowTitle,
               const text::Text& content, int commonButtons, int icon, const text::Text& details = {});
int ShowNotice(QWidget* owner, const Notice& notice);

// Test hook: the next ShowNotice returns `answer` at once, without showing anything, and
// keeps what it was asked for TakeAnsweredNotices. Answers queue up in order.
void SetNextNoticeAnswer(int answer);
std::vector<Notice> TakeAnsweredNotices();

// The text in the system's ANSI code page (GBK here) as UTF-16 units with a terminating
// zero unit; empty for empty text.
text::Bytes AnsiToWide(const text::Text& text);

// The dialog itself; tests build it to look at its parts.
class NoticeDialog : public QDialog {
    Q_OBJECT

public:
    NoticeDialog(QWidget* owner, const Notice& notice);

    // The identifier of the button that closed the dialog.
    int Pressed() const { return pressed_; }

    void reject() override;

private:
    int pressed_;
    int rejectAnswer_;
};

}  // namespace qm::app
