#pragma once

#include "text/types.h"

namespace qm::present {

using text::Text;

// The controls a run disables while it goes.
enum class Control { 按钮_Hero, 按钮_Item, 按钮_Ming, 选择夹1 };

// Notice icons: a shield on a blue, red or green banner.
enum class NoticeIcon : int { Start = -5, Refusal = -7, Done = -8 };

// What a notice offers beside its OK button.
enum class NoticeOffer { Nothing, OpenOutputFolder };

// What the presenter drives: the caption, the controls and the notices. The window
// implements it with widgets, tests and the headless driver with recorders.
class WindowView {
public:
    virtual ~WindowView() = default;
    // The caption is the progress line; it keeps the last text until the next.
    virtual void SetStatus(const Text& caption) = 0;
    virtual void SetEnabled(Control control, bool enabled) = 0;
    // A modal notice with an OK button and what `offer` adds; `details` (may be empty) is
    // shown in an expandable area. The view carries out an offer the user takes. Returns
    // the button pressed, -1 when it could not be shown.
    virtual int ShowNotice(const Text& mainInstruction, const Text& windowTitle, const Text& content, NoticeIcon icon,
                           const Text& details = {}, NoticeOffer offer = NoticeOffer::Nothing) = 0;
};

}  // namespace qm::present
