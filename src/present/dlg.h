// The player's dialogs: the window classes "QLModalDialog" and "QLWoidDialog", whose
// windows turn messages into numbered dialog events for a handler chosen by the dialog's
// id; the default handling of the events, per-dialog data, wrappers of the controls; and
// the ordinary modal dialogs run over the main window.
#pragma once

#include "base/mem.h"
#include "platform/win.h"

#include <cstdint>

constexpr char DLG_MODAL_CLASS[] = "QLModalDialog";
constexpr char DLG_WOID_CLASS[] = "QLWoidDialog";

// Registers both classes once (double clicks, DLGWINDOWEXTRA + 4 extra window bytes,
// arrow cursor, window-colour background, the standard dialog procedure underneath).
// 1, or 0 when a class cannot be registered.
int dlg_register_classes();

// Runs dialog `template_id` modally over `owner` (none: the main window) with the
// procedure and parameter; answers what the dialog ended with, -1 when it could not be
// made.
win::INT_PTR dlg_run_modal(int template_id, win::HWND owner, win::DLGPROC proc, win::LPARAM param);

// The handling every modal dialog procedure gives each message first: WM_INITDIALOG
// records the dialog in the window list under the template id that dlg_run_modal
// remembered, with the parameter as its data; WM_DESTROY removes it. Answers 0.
win::INT_PTR dlg_modal_common_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);


// --- event-driven dialogs ------------------------------------------------------------------
// Dialog events.
enum : int {
    DLG_EV_PLACE = 0, DLG_EV_PLACE_DEFAULT = 1, DLG_EV_MAY_OPEN = 2, DLG_EV_MAY_CANCEL = 3, DLG_EV_GOING = 4,
    DLG_EV_INIT_DONE = 5, DLG_EV_CLOSED = 9, DLG_EV_ITEM = 10, DLG_EV_SHOWN = 22, DLG_EV_RESIZED = 23,
    DLG_EV_MIN_TRACK = 24, DLG_EV_MOVED = 25, DLG_EV_KEEP_ENABLED = 26, DLG_EV_DEFAULT_BUTTON = 27,
    DLG_EV_MAX_SIZE = 30, DLG_EV_CLOSE_BOX = 32, DLG_EV_CUT = 40, DLG_EV_SELECT_ALL = 45, DLG_EV_PRIVATE_SIZE = 47,
    DLG_EV_WOID_ACTIVE = 51, DLG_EV_MAY_CREATE = 53,
};
// Codes of event 10.
enum : int {
    DLG_CODE_PRESSED = 2, DLG_CODE_DOUBLE_CLICK = 3, DLG_CODE_CHANGED = 4, DLG_CODE_FOCUS = 5, DLG_CODE_FOCUS_LOST = 6,
    DLG_CODE_MEASURE = 8, DLG_CODE_DRAW = 9,
};
// Sub-messages of message template 9.
constexpr int DLG_MESSAGE = 9;
enum : int { DLG_MSG_CANNOT_CREATE = 1, DLG_MSG_CANNOT_INIT = 2, DLG_MSG_CANNOT_CANCEL = 3 };

// Built afresh for each event.
struct DialogEvent {
    int16_t dialog_id;
    win::HWND window;
    void* data;
    int32_t x, y;
    int32_t item;
    int32_t reserved;
    int32_t code;
    intptr_t pointer;  // a pointer or a value
    int32_t value;
};

// The drawing block of event 10 with code 9.
struct DialogDrawItem {
    int32_t item;  // 1-based
    win::HDC dc;
    int32_t whole;
    int32_t selected;
    win::RECT rect;
    intptr_t item_data;
    int32_t text_length;  // 0 for texts over 255 characters
    char text[256];
};

// Answers the event; dlg_default_event gives the default answers.
using DialogHandler = intptr_t (*)(int event, DialogEvent* e);
// The handler of a dialog id (null removes it).
void dlg_register_handler(int dialog_id, DialogHandler handler);
// The handler of the event's dialog id; 0 for an id without one.
intptr_t dlg_send_event(int event, DialogEvent* e);
intptr_t dlg_default_event(int event, DialogEvent* e);

// Creates, initialises and shows a dialog, at `position` (main window client coordinates)
// or at its default place, and just above the window `above` when one is given (only the
// windows behind it are then disabled, and it is shown without being activated); none when
// it could not be opened (template 9 was shown) or its handler refused.
win::HWND dlg_open(int dialog_id, void* data, const win::POINT* position, win::HWND above = nullptr);
// The closing events (10 code 6 for an edit control with the focus, 9, 4), then destroys
// the window.
void dlg_close(win::HWND dialog, int ending_item);
// CreateDialogParam over the main window; ids 100-102 use the templates 3100-3102.
win::HWND dlg_create_window(int dialog_id);
// The "QLWoidDialog" dialog that is active; none when none is.
win::HWND dlg_active_woid_dialog();
// The private area of a dialog (its size answered to event 47); none when the size is 0.
void* dlg_get_private_data(win::HWND dialog);
// The per-dialog block, made at initialisation and freed at closing.
MemHandle dlg_get_block(win::HWND dialog);

// Wrappers of a dialog's controls, by control id.
void dlg_item_enable(win::HWND dialog, int id, bool enable);
// In the dialog's client coordinates; empty when the control is missing.
win::RECT dlg_item_rect(win::HWND dialog, int id);
void dlg_item_set_rect(win::HWND dialog, int id, const win::RECT& rect);
void dlg_item_set_text(win::HWND dialog, int id, const char* text);
int dlg_item_get_text(win::HWND dialog, int id, char* out, int size);
void dlg_item_select_text(win::HWND dialog, int id, int start, int end);
bool dlg_item_is_list_box(win::HWND dialog, int id);
// List and combo boxes (list-box messages for "listbox", combo-box messages otherwise);
// entries count from 1.
int dlg_list_add(win::HWND dialog, int id, const char* text, intptr_t item_data);
intptr_t dlg_list_item_data(win::HWND dialog, int id, int entry);
int dlg_list_selected(win::HWND dialog, int id);
void dlg_list_select(win::HWND dialog, int id, int entry);
void dlg_list_clear(win::HWND dialog, int id);
