#pragma once

#include "text/types.h"

namespace qm::platform {

using text::Text;

// The controls that the catalogue and download code enables and disables.
enum class Control { 按钮_Hero, 按钮_Item, 按钮_Ming, 选择夹1 };

// The nine check boxes of the hero page, named like the folders they fill.
enum class CheckBox { HeroHead, HeroSkill, HeroAudio, SkinBig, SkinHead, SkinMobile, HeroHistory, HeroStory, HeroCard };

enum class ReportList { 超级列表框_Hero, 超级列表框_Item, 超级列表框_Ming };

// Notice icons: a shield on a blue, red or green banner.
enum class NoticeIcon : int { Start = -5, Refusal = -7, Done = -8 };

// Everything catalog/ and download/ need of the window. The window implements it with
// widgets; tests implement it with a recorder.
//
// Threads: SetStatus, SetEnabled, InsertRow and SetCell may be called from any thread;
// the window applies them on its own thread in the order they were made. IsChecked,
// GetCell, SelectedRow and ShowNotice are for the window's thread only: a run reads
// what it needs before its worker starts, and the worker never shows a notice.
class WindowInterface {
public:
    virtual ~WindowInterface() = default;

    // The caption is the progress line; it keeps the last text until the next.
    virtual void SetStatus(const Text& caption) = 0;
    virtual void SetEnabled(Control control, bool enabled) = 0;
    virtual bool IsChecked(CheckBox box) const = 0;

    // Inserts a row before `position` (the row count appends) with `firstCell` in the
    // hidden column 0; returns the new row's index.
    virtual int InsertRow(ReportList list, int position, const Text& firstCell) = 0;
    virtual void SetCell(ReportList list, int row, int column, const Text& value) = 0;
    // Empty text for a row that does not exist (row -1 included).
    virtual Text GetCell(ReportList list, int row, int column) const = 0;
    // -1 when nothing is selected.
    virtual int SelectedRow(ReportList list) const = 0;

    // A modal notice with an OK button; `details` (may be empty) is shown in an
    // expandable area. Returns the button pressed, -1 when it could not be shown.
    virtual int ShowNotice(const Text& mainInstruction, const Text& windowTitle, const Text& content, NoticeIcon icon,
                           const Text& details = {}) = 0;
};

}  // namespace qm::platform
