// Internals shared by the dialog manager and the standard controls. Not for the
// system's own code.
#pragma once

#include "platform/user/dialog.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <string>

namespace win::ctl {

// Registers the classes of the dialogs and standard controls when they are missing.
void register_system_classes();

LRESULT button_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT static_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT edit_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT listbox_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT scrollbar_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT combobox_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A list box that serves as a combo box's dropped-down list; the combo box closes it,
// taking the list's selection (accept) or going back to the one it had.
void listbox_attach_combo(HWND list, HWND combo);
// Shows an item of a list box by the host's spelling (UTF-8) of its text, which names a
// host file: its text stays what the list answers.
void listbox_set_host_text(HWND list, int index, const std::string& utf8);
void combo_close_up(HWND combo, bool accept);

// The font a control was given with WM_SETFONT (the standard dialog font otherwise).
HFONT font_of(HWND hwnd);
// Handles WM_SETFONT and WM_GETFONT for a control whose class keeps the font in its
// first extra bytes; false for other messages.
bool font_message(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The standard dialog font: MS Sans Serif at 8 points.
HFONT dialog_font();
// The height of a line in the control's font (13 when the font gives none).
int font_height(HWND hwnd);
// Answers WM_PAINT by drawing through BeginPaint's DC.
template <class F> LRESULT paint_message(HWND hwnd, F draw) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    draw(dc);
    EndPaint(hwnd, &ps);
    return 0;
}
// The standard colours of a WM_CTLCOLOR... message set on `hdc`, and its brush.
HBRUSH default_colors(HDC hdc, UINT message);
inline bool is_ctlcolor(UINT message) { return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC; }
// WM_COMMAND with a notification code to the control's parent.
void notify(HWND hwnd, UINT code);
// Asks the parent for the colours of a control (WM_CTLCOLOR...) and sets them on `hdc`;
// answers the background brush.
HBRUSH colors(HWND hwnd, HDC hdc, UINT message);
void fill(HDC hdc, const RECT& r, COLORREF color);
// The class of a control in lower-case letters-only comparison: true when `hwnd` is of
// the class named.
bool is_class(HWND hwnd, const char* name);

// Scroll bars, as controls and in windows' frames: where the arrows and the thumb lie
// along a bar, drawing one, which part a point is on (SB_LINEUP ..., SB_THUMBTRACK, or -1),
// the position a thumb dragged to a point stands for, and the largest position.
struct ScrollParts {
    int length;    // along the bar
    int arrow;     // the size of each arrow button
    int thumb_at;  // the thumb's start along the bar
    int thumb;     // the thumb's length
};
ScrollParts scroll_parts(const RECT& bar, bool vertical, const wm::ScrollState& s, int pos);
void draw_scroll_bar(HDC dc, const RECT& bar, bool vertical, const wm::ScrollState& s, bool enabled);
int scroll_part_at(const RECT& bar, bool vertical, const wm::ScrollState& s, POINT p);
int scroll_drag_pos(const RECT& bar, bool vertical, const wm::ScrollState& s, POINT p);
int scroll_max_pos(const wm::ScrollState& s);
bool scroll_active(const wm::ScrollState& s);

// Called when the focus moved, so a dialog can show which push button Enter presses.
void dialog_focus_changed(HWND focus);
bool is_dialog(HWND hwnd);

} // namespace win::ctl
