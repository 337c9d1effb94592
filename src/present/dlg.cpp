// The player's dialog classes, their events, and its ordinary modal dialogs.
#include "present/dlg.h"

#include "base/app.h"
#include "base/key.h"
#include "base/util.h"
#include "platform/platform.h"
#include "present/msg.h"
#include "present/woid.h"
#include "present/wnd.h"

#include <cctype>
#include <cstring>
#include <map>
#include <vector>

using namespace win;

namespace {

// The template id of the modal dialog being started, taken by its WM_INITDIALOG.
int starting_template_id = 0;

// Where a dialog window keeps its DialogData: right after the system's dialog bytes.
constexpr int DATA_SLOT = DLGWINDOWEXTRA;
constexpr WPARAM WM_UNDO_MESSAGE = 0x0304;
constexpr UINT EM_SCROLLCARET_MESSAGE = 0x00B7;

// One per dialog window, in a movable block.
struct DialogData {
    // Handle of the block holding this struct. WM_NCDESTROY needs it to unlock and free the
    // memory, because the window keeps only the locked pointer.
    MemHandle self;
    // Bytes of the handler's private area, which starts right after this struct; 0 means there is
    // none.
    int32_t private_size;
    int16_t dialog_id;
    void* data;
    int32_t reserved;
    MemHandle block;  // made at initialisation, freed at closing
    // Lets the clipboard events reach a control while the focus is outside the dialog, and lets
    // dlg_close send a last focus-lost event.
    HWND focus;       // the control that last took the focus
    // Set while a WM_MOVE or WM_SIZE event is with the handler, so that moves and sizes the
    // handler makes itself raise no further events.
    int32_t in_move_or_size;
    int32_t create_answer;
    // the private area follows
};

// The table is built on first use, so a handler can be registered during static initialisation
// whatever the order of the source files.
std::map<int, DialogHandler>& handlers() {
    static std::map<int, DialogHandler> table;
    return table;
}

// The window being created and the id it is created for: WM_CREATE comes before the
// window is known by its handle.
int creating_id = 0;
// Set together with creating_id by dlg_open and cleared as soon as the window exists; WM_CREATE
// copies both into the DialogData.
void* creating_data = nullptr;
HWND active_woid_dialog = nullptr;

namespace {
// Puts the file's plain variables back to their first values. The handler table is not touched
// here.
void reset_process_state() {
    starting_template_id = 0;
    creating_id = 0;
    creating_data = nullptr;
    active_woid_dialog = nullptr;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Null until WM_CREATE has stored the pointer, for a dialog not made through dlg_open, and after
// WM_NCDESTROY. Callers test for it.
DialogData* data_of(HWND dialog) {
    return reinterpret_cast<DialogData*>(GetWindowLongPtrA(dialog, DATA_SLOT));
}

// A window without data gives an event with dialog id 0 and null data. Code that needs x, y, item,
// code or value fills them in afterwards.
DialogEvent event_for(HWND dialog) {
    DialogEvent e{};
    e.window = dialog;
    if (const DialogData* d = data_of(dialog)) {
        e.dialog_id = d->dialog_id;
        e.data = d->data;
    }
    return e;
}

intptr_t send(int event, HWND dialog) {
    DialogEvent e = event_for(dialog);
    return dlg_send_event(event, &e);
}

// The class name in lower case, so that comparisons must use lower-case literals: "QLModalDialog"
// is matched as "qlmodaldialog". Names over 63 characters are cut.
std::string class_of(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 may have.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Expects a name from class_of, already in lower case.
bool is_edit_class(const std::string& c) { return c == "edit" || c == "calcedit" || c == "sedit"; }

// The code of event 10 for a command from a control of a class; 0 for none.
int item_code(const std::string& c, UINT note) {
    // The same notification number means different things in different classes, so the class is
    // settled first.
    if (is_edit_class(c)) {
        if (note == EN_CHANGE) return DLG_CODE_CHANGED;
        if (note == EN_SETFOCUS) return DLG_CODE_FOCUS;
        if (note == EN_KILLFOCUS) return DLG_CODE_FOCUS_LOST;
        if (c == "sedit" && note == 97) return DLG_CODE_PRESSED;
        return 0;
    }
    if (c == "combobox") return note == CBN_SELCHANGE ? DLG_CODE_CHANGED : note == CBN_DBLCLK ? DLG_CODE_DOUBLE_CLICK : 0;
    if (c == "listbox") {
        switch (note) {
        case LBN_SELCHANGE: return DLG_CODE_CHANGED;
        case LBN_DBLCLK: return DLG_CODE_DOUBLE_CLICK;
        case 4: return DLG_CODE_FOCUS;
        case 5: return DLG_CODE_FOCUS_LOST;
        default: return 0;
        }
    }
    if (c == "cusbit" || c == "o_cusbit")
        return note == 1 ? DLG_CODE_CHANGED : note == 3 ? DLG_CODE_DOUBLE_CLICK : note == 2 ? DLG_CODE_PRESSED : 0;
    return 0;
}

// A 16-bit word of a control's extra window bytes.
uint16_t word_of(HWND control, int offset) {
    // Reads the aligned 32-bit long that contains the word, then picks a half. Offset 2 reads the
    // long at 0 and takes its upper half; offset 4 reads the long at 4 and takes its lower half. A
    // long of 0x00140005 at 0 gives 5 for offset 0 and 20 for offset 2.
    const auto long_at = static_cast<uint32_t>(GetWindowLongA(control, offset & ~3));
    return static_cast<uint16_t>((offset & 2) ? long_at >> 16 : long_at & 0xFFFF);
}

// Check boxes, radio buttons and owner-drawn buttons are of class "button" too, but answer false
// here, so press does not ask event 27 for them.
bool is_push_button(HWND control) {
    const DWORD type = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Event 10 with code 2 for a pressed button, when event 27 lets a push button act.
void press(HWND dialog, HWND control, int item) {
    // An answer of 0 to event 27 swallows the press. An id without a handler also answers 0.
    if (is_push_button(control) && !send(DLG_EV_DEFAULT_BUTTON, dialog)) return;
    DialogEvent e = event_for(dialog);
    e.item = item;
    e.code = DLG_CODE_PRESSED;
    dlg_send_event(DLG_EV_ITEM, &e);
}

// Turns a control's notification into event 10. The control's class decides how the notification
// number is read, and a notification without a meaning here sends nothing. The result is 0 in each
// case, since WM_COMMAND needs no answer.
LRESULT on_command(HWND dialog, WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT note = HIWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (!control) {
        // The Enter key: the default push button acts, unless it is OK itself.
        if (id != IDOK || note != 0) return 0;
        // Children are searched in z-order and the search ends at the first default push button,
        // whether or not it is pressed.
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            const DWORD style = static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE));
            if (class_of(c) != "button" || (style & BS_TYPEMASK) != BS_DEFPUSHBUTTON) continue;
            const int default_id = GetDlgCtrlID(c);
            if (default_id != IDOK) press(dialog, c, default_id);
            return 0;
        }
        return 0;
    }
    const std::string c = class_of(control);
    // The focus is noted before the event goes out, so the handler already finds it up to date.
    // Buttons are left out: clicking one keeps the last edit, list or combo box as the target of
    // the clipboard events.
    if ((is_edit_class(c) && note == EN_SETFOCUS) || (c == "listbox" && note == 4) || (c == "combobox" && note == 3))
        if (DialogData* d = data_of(dialog)) d->focus = control;
    if (c == "button") {
        // A button with id 99 is reported as item 1, the same as IDOK, so both run the same
        // handler code.
        if (note == BN_CLICKED) press(dialog, control, id == 99 ? 1 : id);
        return 0;
    }
    DialogEvent e = event_for(dialog);
    e.item = id;
    if (c == "custbutt") {
        if (note != 1) return 0;
        e.code = DLG_CODE_PRESSED;
    } else if (c == "cussel") {
        switch (note) {
        case 1025: e.code = 11; break;
        case 1026: e.code = 10; break;
        case 1027: e.code = 12; break;
        case 1031: e.code = DLG_CODE_FOCUS; break;
        case 1032: e.code = DLG_CODE_FOCUS_LOST; break;
        case 1029:
            e.code = 13;
            // This notification alone carries a value: the third word of the control's extra
            // bytes, after the two that give x and y.
            e.value = static_cast<int32_t>(word_of(control, 4));
            break;
        default: return 0;
        }
        // The words are read as signed: 0xFFFF gives -1, not 65535.
        e.x = static_cast<int16_t>(word_of(control, 0));
        e.y = static_cast<int16_t>(word_of(control, 2));
    } else {
        e.code = item_code(c, note);
        if (!e.code) return 0;
    }
    dlg_send_event(DLG_EV_ITEM, &e);
    return 0;
}

LRESULT on_draw_item(HWND dialog, const DRAWITEMSTRUCT* d) {
    // Other owner-drawn types answer 0, that is, not handled. on_draw_item draws no content
    // itself; the handler does so through the block passed in the event.
    if (d->CtlType != ODT_LISTBOX && d->CtlType != ODT_BUTTON) return 0;
    // A change of focus alone does not ask the handler to draw; only the focus rectangle below is
    // handled then.
    if (d->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
        DialogDrawItem block{};
        // Items count from 1 for handlers. An empty list box that gets the focus reports itemID
        // -1, which becomes item 0 with no text.
        block.item = static_cast<int32_t>(d->itemID) + 1;
        block.dc = d->hDC;
        block.whole = (d->itemAction & ODA_DRAWENTIRE) != 0;
        block.selected = (d->itemState & ODS_SELECTED) != 0;
        block.rect = d->rcItem;
        block.item_data = static_cast<intptr_t>(d->itemData);
        if (d->CtlType == ODT_LISTBOX) {
            const LRESULT length = SendMessageA(d->hwndItem, LB_GETTEXTLEN, d->itemID, 0);
            // The text buffer has 256 bytes and LB_GETTEXT adds a terminating zero, so 255
            // characters is the longest that fits. A longer text, or LB_ERR for a missing item,
            // leaves the text empty and its length 0.
            if (length >= 0 && length <= 255) {
                SendMessageA(d->hwndItem, LB_GETTEXT, d->itemID, reinterpret_cast<LPARAM>(block.text));
                block.text_length = static_cast<int32_t>(length);
            }
        }
        DialogEvent e = event_for(dialog);
        e.item = static_cast<int32_t>(d->CtlID);
        e.code = DLG_CODE_DRAW;
        // The block lives on this stack frame, so the pointer is good only until the handler
        // returns.
        e.pointer = reinterpret_cast<intptr_t>(&block);
        dlg_send_event(DLG_EV_ITEM, &e);
    }
    // DrawFocusRect inverts pixels, so a second call on the same rectangle removes it. That is why
    // a focus action draws both when the focus comes and when it goes.
    if (d->CtlType == ODT_LISTBOX && ((d->itemAction & ODA_FOCUS) || (d->itemState & ODS_FOCUS))) {
        RECT r = d->rcItem;
        DrawFocusRect(d->hDC, &r);
    }
    return 1;
}

// The event procedure of both classes; answers whether it took the message.
bool dialog_event(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    DialogData* d = data_of(dialog);
    switch (message) {
    case WM_CREATE: {
        // Only the event-driven dialogs get their data: a modal dialog has a dialog
        // procedure of its own.
        if (!creating_id) return false;
        // The event is filled by hand because the window has no DialogData yet, so event_for would
        // give id 0.
        DialogEvent e{};
        e.dialog_id = static_cast<int16_t>(creating_id);
        e.window = dialog;
        e.data = creating_data;
        // A nonzero answer refuses only when the handler leaves value at 0; with value set,
        // creation goes on. Answering -1 to WM_CREATE makes the system abandon the window, and
        // dlg_open then reports that it could not be created.
        const intptr_t refused = dlg_send_event(DLG_EV_MAY_CREATE, &e);
        if (refused && e.value == 0) {
            *result = -1;
            return true;
        }
        // A handler that does not know this event answers 0 and gets no private area. Negative
        // answers are raised to 0, so the allocation is never smaller than the struct.
        const int32_t size = std::max<int32_t>(0, static_cast<int32_t>(dlg_send_event(DLG_EV_PRIVATE_SIZE, &e)));
        MemHandle self = mem_new_block(static_cast<uint32_t>(sizeof(DialogData) + size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        // The block stays locked until WM_NCDESTROY. The raw pointer in the window's extra bytes,
        // and those handed out by dlg_get_private_data, rely on it not moving.
        auto* made = self ? static_cast<DialogData*>(GlobalLock(self)) : nullptr;
        if (!made) {
            if (self) mem_free(self);
            *result = -1;
            return true;
        }
        made->self = self;
        made->private_size = size;
        made->dialog_id = static_cast<int16_t>(creating_id);
        made->data = creating_data;
        made->create_answer = static_cast<int32_t>(refused);
        SetWindowLongPtrA(dialog, DATA_SLOT, reinterpret_cast<LONG_PTR>(made));
        // Not marked as taken, so that the standard dialog procedure sees WM_CREATE too.
        return false;
    }
    // The last message a window gets, so data stays reachable through WM_DESTROY and the
    // destruction of the child controls. It also frees the block of a dialog that failed to open
    // and never went through dlg_close.
    case WM_NCDESTROY:
        if (dialog == active_woid_dialog) active_woid_dialog = nullptr;
        if (d) {
            SetWindowLongPtrA(dialog, DATA_SLOT, 0);
            if (d->block) mem_free(d->block);
            // The handle is copied out first because d lies inside the block, and cannot be read
            // once that is unlocked and freed.
            MemHandle self = d->self;
            GlobalUnlock(self);
            mem_free(self);
        }
        return false;
    default: break;
    }
    // Messages that arrive before WM_CREATE, such as WM_GETMINMAXINFO, and dialogs without data go
    // straight to the standard handling.
    if (!d) return false;
    switch (message) {
    case WM_MOVE:
    case WM_SIZE: {
        // A handler that resizes the dialog during this event causes a nested WM_SIZE; it stops
        // here instead of recursing.
        if (d->in_move_or_size) return false;
        d->in_move_or_size = 1;
        DialogEvent e = event_for(dialog);
        if (message == WM_MOVE) {
            RECT r;
            GetWindowRect(dialog, &r);
            POINT top_left{r.left, r.top};
            // Handlers get the position in the main window's client coordinates, the same system
            // dlg_open takes. Without a main window it stays in screen coordinates.
            if (HWND main = app_main_window()) ScreenToClient(main, &top_left);
            e.x = top_left.x;
            e.y = top_left.y;
            dlg_send_event(DLG_EV_MOVED, &e);
        } else {
            e.x = LOWORD(lParam);
            e.y = HIWORD(lParam);
            e.value = wParam == SIZE_MAXIMIZED ? 1 : 0;
            dlg_send_event(DLG_EV_RESIZED, &e);
        }
        // The handler may have closed the dialog, which frees the data, so the pointer is fetched
        // again before the flag is cleared.
        if ((d = data_of(dialog))) d->in_move_or_size = 0;
        return false;
    }
    // The window is not destroyed here. The handler decides, and the default handling turns the
    // event into a press of OK or Cancel.
    case WM_CLOSE:
        send(DLG_EV_CLOSE_BOX, dialog);
        *result = 0;
        return true;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        DialogEvent e = event_for(dialog);
        // The handler gets the address of the system's own POINT and changes it in place; if it
        // does nothing, the system's values stand.
        e.pointer = reinterpret_cast<intptr_t>(&info->ptMaxSize);
        dlg_send_event(DLG_EV_MAX_SIZE, &e);
        e.pointer = reinterpret_cast<intptr_t>(&info->ptMinTrackSize);
        dlg_send_event(DLG_EV_MIN_TRACK, &e);
        *result = 0;
        return true;
    }
    case WM_DRAWITEM: *result = on_draw_item(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return true;
    case WM_MEASUREITEM: {
        auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (m->CtlType != ODT_LISTBOX) return false;
        DialogEvent e = event_for(dialog);
        e.item = static_cast<int32_t>(m->itemID) + 1;
        e.code = DLG_CODE_MEASURE;
        const intptr_t height = dlg_send_event(DLG_EV_ITEM, &e);
        // An answer of 0 or less keeps the item height the system proposed.
        if (height > 0) m->itemHeight = static_cast<UINT>(height);
        *result = 1;
        return true;
    }
    case WM_COMMAND: *result = on_command(dialog, wParam, lParam); return true;
    default: return false;
    }
}

LRESULT dialog_face_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT woid_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // The windoid's handling of activation and of its frame first.
    switch (message) {
    // These two skip the dialog events and the standard dialog procedure altogether; the other
    // messages go on to dialog_face_proc.
    case WM_NCACTIVATE:
    case WM_ACTIVATEAPP: return woid_default_proc(dialog, message, wParam, lParam);
    case WM_NCCREATE:
    case WM_NCDESTROY:
    case WM_SHOWWINDOW: woid_keep_properties(dialog, message, wParam); break;
    case WM_ACTIVATE: {
        const bool on = LOWORD(wParam) != WA_INACTIVE;
        if (on) active_woid_dialog = dialog;
        else if (active_woid_dialog == dialog) active_woid_dialog = nullptr;
        DialogEvent e = event_for(dialog);
        e.value = on ? 1 : 0;
        dlg_send_event(DLG_EV_WOID_ACTIVE, &e);
        break;
    }
    default: break;
    }
    return dialog_face_proc(dialog, message, wParam, lParam);
}

LRESULT modal_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return dialog_face_proc(dialog, message, wParam, lParam);
}

// Under both classes: the dialog's events, then the standard dialog procedure, with the
// dialog's face painted in the brush its WM_CTLCOLORDLG answers, as dialogs are, rather
// than the class background.
LRESULT dialog_face_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT taken = 0;
    if (dialog_event(dialog, message, wParam, lParam, &taken)) return taken;
    if (message == WM_ERASEBKGND) {
        // The DC given is BeginPaint's; without one the face is painted through a DC of its own.
        HDC given = reinterpret_cast<HDC>(wParam);
        HDC dc = given ? given : GetDC(dialog);
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageA(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
        RECT r;
        GetClientRect(dialog, &r);
        int done = brush ? FillRect(dc, &r, brush) : 0;
        // Only a DC obtained here is released; the one passed in belongs to the sender.
        if (dc != given) ReleaseDC(dialog, dc);
        // With no brush or a failed fill, the message goes on to the standard procedure, so the
        // background is still dealt with.
        if (done) return 1;
    }
    return DefDlgProcA(dialog, message, wParam, lParam);
}

} // namespace

int dlg_register_classes() {
    const std::pair<const char*, WNDPROC> classes[] = {{DLG_MODAL_CLASS, modal_dialog_proc},
                                                       {DLG_WOID_CLASS, woid_dialog_proc}};
    for (auto [name, proc] : classes) {
        WNDCLASSA wc{};
        // A class that is already registered is skipped, so calling this again does no harm.
        if (GetClassInfoA(app_instance(), name, &wc)) continue;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = proc;
        // The DialogData pointer follows the system's dialog bytes.
        wc.cbWndExtra = DLGWINDOWEXTRA + static_cast<int>(sizeof(LONG_PTR));
        wc.hInstance = app_instance();
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = name;
        if (!RegisterClassA(&wc)) return 0;
    }
    return 1;
}

INT_PTR dlg_run_modal(int template_id, HWND owner, DLGPROC proc, LPARAM param) {
    if (!owner) owner = app_main_window();
    // The previous id is kept on the stack because modal dialogs can nest: one started from inside
    // another puts the outer id back when it ends.
    int outer = starting_template_id;
    starting_template_id = template_id;
    INT_PTR result = DialogBoxParamA(app_instance(), MAKEINTRESOURCEA(template_id), owner, proc, param);
    starting_template_id = outer;
    return result;
}

INT_PTR dlg_modal_common_proc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    // Relies on dlg_run_modal having set the template id just before; DialogBoxParam sends
    // WM_INITDIALOG before it starts its message loop.
    if (message == WM_INITDIALOG) wnd_register(dialog, starting_template_id, static_cast<int32_t>(lParam));
    else if (message == WM_DESTROY) wnd_unregister(dialog);
    return 0;
}

void dlg_register_handler(int dialog_id, DialogHandler handler) {
    if (handler) handlers()[dialog_id] = handler;
    else handlers().erase(dialog_id);
}

intptr_t dlg_send_event(int event, DialogEvent* e) {
    // An id without a handler answers 0 to every event. For event 53 that means creation may go
    // ahead, but for event 2 it means that dlg_open refuses.
    auto it = handlers().find(e->dialog_id);
    return it == handlers().end() ? 0 : it->second(event, e);
}

namespace {

// Only WM_INITDIALOG is taken: the events do the rest.
INT_PTR accept_init(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

bool player_dialog(int id) { return id >= 100 && id <= 102; }

// The player's event-driven dialogs: those whose id has a handler (100-102 in the program).
bool event_dialog(int id) { return handlers().count(id) != 0; }

// The windows after the dialog are disabled, but the player's dialogs whose handler keeps
// them enabled beside it; answers the windows it disabled.
std::vector<HWND> disable_others(HWND dialog) {
    std::vector<HWND> disabled;
    // A nonzero answer from the new dialog leaves all the other windows as they are, and the empty
    // list means there is nothing to undo.
    if (send(DLG_EV_KEEP_ENABLED, dialog)) return disabled;
    for (HWND w = GetWindow(dialog, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
        const int kind = wnd_get_kind(w);
        // Only an answer of exactly 2 keeps an open dialog usable beside the new one; 1 is not
        // enough. The kind is the id given to wnd_register.
        if (event_dialog(kind) && data_of(w) && send(DLG_EV_KEEP_ENABLED, w) == 2) continue;
        // A window that was already disabled is not recorded, so undoing a failed opening does not
        // enable it by mistake.
        if (!IsWindowEnabled(w)) continue;
        EnableWindow(w, FALSE);
        disabled.push_back(w);
    }
    return disabled;
}

void enable_others(HWND dialog) {
    for (HWND w = GetWindow(dialog, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) EnableWindow(w, TRUE);
}

void fail(HWND dialog, const std::vector<HWND>& disabled, int sub_message) {
    // The windows are enabled before the dialog goes, so that the system has one to activate, and
    // before the message is shown.
    for (HWND w : disabled) EnableWindow(w, TRUE);
    wnd_unregister(dialog);
    DestroyWindow(dialog);
    msg_show(DLG_MESSAGE, sub_message);
}

} // namespace

HWND dlg_create_window(int dialog_id) {
    // For example, dialog 101 uses template 3101 under the new shell and 101 otherwise. The dialog
    // id itself stays 101, so the handler is the same.
    const int template_id = player_dialog(dialog_id) && util_is_new_shell() ? dialog_id + 3000 : dialog_id;
    return CreateDialogParamA(app_instance(), MAKEINTRESOURCEA(template_id), app_main_window(), accept_init, 0);
}

// The order matters: create, register, place in the z-order, disable the windows behind, make the
// block, position, ask whether it may open, initialise, show. Each failure after creation must
// enable the disabled windows again, unregister the dialog and destroy it.
HWND dlg_open(int dialog_id, void* data, const POINT* position, HWND above) {
    creating_id = dialog_id;
    creating_data = data;
    HWND dialog = dlg_create_window(dialog_id);
    // Cleared at once, so that a dialog created later by another route does not pick up this id
    // and data in its WM_CREATE.
    creating_id = 0;
    creating_data = nullptr;
    if (!dialog) {
        msg_show(DLG_MESSAGE, DLG_MSG_CANNOT_CREATE);
        return nullptr;
    }
    wnd_register(dialog, dialog_id, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
    const bool placed = above && IsWindow(above) && above != dialog;
    if (placed) {
        // The window directly in front of the given one. Going behind it puts the dialog between
        // the two; if it is the dialog itself, the order is already right.
        const HWND before = GetWindow(above, GW_HWNDPREV);
        if (before != dialog) wnd_place_behind(dialog, before);
    }
    // This must follow the placing, because the windows to disable are those behind the dialog at
    // this moment.
    const std::vector<HWND> disabled = disable_others(dialog);
    DialogData* d = data_of(dialog);
    if (d) {
        d->data = data;
        d->block = mem_new_block(0, GMEM_MOVEABLE | GMEM_ZEROINIT);
    }
    if (!d || !d->block) {
        fail(dialog, disabled, DLG_MSG_CANNOT_INIT);
        return nullptr;
    }
    DialogEvent e = event_for(dialog);
    if (position) {
        e.x = position->x;
        e.y = position->y;
    }
    dlg_send_event(position ? DLG_EV_PLACE : DLG_EV_PLACE_DEFAULT, &e);
    // From here on a failure also sends event 4, so the handler can let go of what it set up.
    if (!send(DLG_EV_MAY_OPEN, dialog)) {
        // Refused: nothing is shown and nothing is said.
        send(DLG_EV_GOING, dialog);
        for (HWND w : disabled) EnableWindow(w, TRUE);
        wnd_unregister(dialog);
        DestroyWindow(dialog);
        return nullptr;
    }
    if (!send(DLG_EV_INIT_DONE, dialog)) {
        send(DLG_EV_GOING, dialog);
        fail(dialog, disabled, DLG_MSG_CANNOT_INIT);
        return nullptr;
    }
    // Sent before ShowWindow, so the handler's last changes are made while the dialog is not yet
    // shown by this function.
    send(DLG_EV_SHOWN, dialog);
    // Placed among the windows, it is shown where it stands, without being activated.
    ShowWindow(dialog, placed ? SW_SHOWNA : SW_SHOW);
    return dialog;
}

void dlg_close(HWND dialog, int ending_item) {
    DialogData* d = data_of(dialog);
    if (!d) return;
    // The edit control with the last focus gets its focus-lost event now, so the handler can take
    // over a pending text while the controls still exist.
    if (d->focus && IsWindow(d->focus) && is_edit_class(class_of(d->focus))) {
        DialogEvent e = event_for(dialog);
        e.item = GetDlgCtrlID(d->focus);
        e.code = DLG_CODE_FOCUS_LOST;
        dlg_send_event(DLG_EV_ITEM, &e);
    }
    DialogEvent closed = event_for(dialog);
    closed.item = ending_item;
    dlg_send_event(DLG_EV_CLOSED, &closed);
    send(DLG_EV_GOING, dialog);
    // The data is fetched again because the handlers just called may have destroyed the window.
    // Clearing the pointer keeps WM_NCDESTROY from freeing the block twice.
    if ((d = data_of(dialog)) && d->block) {
        mem_free(d->block);
        d->block = nullptr;
    }
    DialogEvent ask = event_for(dialog);
    // Null data sets this question apart from the one asked at opening, which carries the dialog's
    // own data.
    ask.data = nullptr;
    // This runs before the window is destroyed because enable_others starts from the dialog's
    // place in the z-order.
    if (!dlg_send_event(DLG_EV_KEEP_ENABLED, &ask)) enable_others(dialog);
    wnd_destroy(dialog);
}

namespace {

void end_with(HWND dialog, int item) {
    // A modal dialog has to end through EndDialog, which stops its message loop and gives the item
    // as the result of dlg_run_modal.
    if (class_of(dialog) == "qlmodaldialog") {
        EndDialog(dialog, item);
        return;
    }
    dlg_close(dialog, item);
}

} // namespace

// Handlers pass on the events they do not treat themselves. Follow-up events go through
// dlg_send_event rather than being handled directly, so the dialog's own handler can still step
// in.
intptr_t dlg_default_event(int event, DialogEvent* e) {
    HWND dialog = e->window;
    switch (event) {
    case DLG_EV_PLACE: {
        POINT p{e->x, e->y};
        // The position goes from the main window's client area to the screen, then into the
        // parent's client area if there is a parent.
        wnd_client_to_screen(&p, 1);
        if (HWND parent = wnd_get_parent(dialog)) ScreenToClient(parent, &p);
        wnd_move(dialog, p.x, p.y);
        return 0;
    }
    case DLG_EV_PLACE_DEFAULT: {
        HWND main = app_main_window();
        if (!main) return 0;
        const RECT client = wnd_get_client_rect(main);
        const RECT own = wnd_get_rect(dialog);
        DialogEvent place = *e;
        // Puts the dialog in the top right corner with a margin of 4. With client.right 800 and a
        // dialog 200 wide, x is 800 - 4 - 200 = 596.
        place.x = client.right - 4 - (own.right - own.left);
        place.y = client.top + 4;
        return dlg_send_event(DLG_EV_PLACE, &place);
    }
    // These questions default to yes. A handler that answers 0 instead of passing them on refuses.
    case DLG_EV_MAY_OPEN:
    case DLG_EV_MAY_CANCEL:
    case DLG_EV_INIT_DONE:
    case 11:
    case DLG_EV_DEFAULT_BUTTON: return 1;
    case DLG_EV_ITEM:
        if (e->item == IDOK) {
            end_with(dialog, IDOK);
        } else if (e->item == IDCANCEL) {
            if (!dlg_send_event(DLG_EV_MAY_CANCEL, e)) msg_show(DLG_MESSAGE, DLG_MSG_CANNOT_CANCEL);
            else end_with(dialog, IDCANCEL);
        }
        return 0;
    case DLG_EV_CLOSE_BOX: {
        DialogEvent item = *e;
        item.code = DLG_CODE_PRESSED;
        HWND ok = GetDlgItem(dialog, IDOK);
        // The close box acts as OK when there is an enabled OK button and event 27 allows it, and
        // as Cancel otherwise.
        item.item = ok && IsWindowEnabled(ok) && dlg_send_event(DLG_EV_DEFAULT_BUTTON, e) ? IDOK : IDCANCEL;
        return dlg_send_event(DLG_EV_ITEM, &item);
    }
    default: break;
    }
    // Answers 1 unless the dialog answers 2 to event 26, the same value that keeps it enabled
    // beside a newly opened dialog.
    if (event >= 12 && event <= 21) return dlg_send_event(DLG_EV_KEEP_ENABLED, e) != 2;
    if (event >= DLG_EV_CUT && event <= DLG_EV_SELECT_ALL) {
        HWND focus = GetFocus();
        bool inside = false;
        // Walks up from the focused window; the focus counts as inside when the dialog is the
        // window itself or one of its ancestors.
        for (HWND w = focus; w; w = GetParent(w)) inside |= w == dialog;
        if (!inside) {
            const DialogData* d = data_of(dialog);
            // With the focus elsewhere, the control that last had it in this dialog is used, if
            // there was one.
            focus = d ? d->focus : nullptr;
        }
        if (!focus) return 0;
        static const UINT clipboard[] = {WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO_MESSAGE};
        if (event < DLG_EV_SELECT_ALL) {
            // Events 40 to 44 index the table from 0 to 4, so its order must follow the event
            // numbers.
            SendMessageA(focus, clipboard[event - DLG_EV_CUT], 0, 0);
        } else if (is_edit_class(class_of(focus))) {
            // A range from 0 to -1 selects the whole text.
            SendMessageA(focus, EM_SETSEL, 0, -1);
            SendMessageA(focus, EM_SCROLLCARET_MESSAGE, 0, 0);
        }
        return 0;
    }
    return 0;
}

HWND dlg_active_woid_dialog() { return active_woid_dialog; }

void* dlg_get_private_data(HWND dialog) {
    DialogData* d = data_of(dialog);
    // The pointer goes into the dialog's own block: it must not be freed by the caller and ends
    // with the window.
    return d && d->private_size > 0 ? reinterpret_cast<uint8_t*>(d) + sizeof(DialogData) : nullptr;
}

MemHandle dlg_get_block(HWND dialog) {
    const DialogData* d = data_of(dialog);
    return d ? d->block : nullptr;
}

void dlg_item_enable(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

RECT dlg_item_rect(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? wnd_get_rect(item) : RECT{0, 0, 0, 0};
}

void dlg_item_set_rect(HWND dialog, int id, const RECT& r) {
    SetWindowPos(GetDlgItem(dialog, id), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void dlg_item_set_text(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }

int dlg_item_get_text(HWND dialog, int id, char* out, int size) {
    return static_cast<int>(GetDlgItemTextA(dialog, id, out, size));
}

void dlg_item_select_text(HWND dialog, int id, int start, int end) {
    HWND item = GetDlgItem(dialog, id);
    SendMessageA(item, EM_SETSEL, static_cast<WPARAM>(start), end);
    SendMessageA(item, EM_SCROLLCARET_MESSAGE, 0, 0);
}

bool dlg_item_is_list_box(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item && class_of(item) == "listbox";
}

namespace {

struct ListMessages {
    UINT add, set_data, get_data, get_selection, set_selection, reset;
};
// Picks the message set by class, so the functions below can serve both kinds of control. Whatever
// is not a list box, a missing control included, gets the combo-box set.
ListMessages list_messages(HWND dialog, int id) {
    if (dlg_item_is_list_box(dialog, id))
        return {LB_ADDSTRING, LB_SETITEMDATA, LB_GETITEMDATA, LB_GETCURSEL, LB_SETCURSEL, LB_RESETCONTENT};
    return {CB_ADDSTRING, CB_SETITEMDATA, CB_GETITEMDATA, CB_GETCURSEL, CB_SETCURSEL, CB_RESETCONTENT};
}

} // namespace

int dlg_list_add(HWND dialog, int id, const char* text, intptr_t item_data) {
    const ListMessages m = list_messages(dialog, id);
    const LRESULT at = SendDlgItemMessageA(dialog, id, m.add, 0, reinterpret_cast<LPARAM>(text));
    // Both kinds of box report failure with negative numbers, so 0 is free to mean "not added" and
    // entries can count from 1.
    if (at < 0) return 0;
    // The data is set at the index the box answered, since a sorted box may not put the text at
    // the end.
    SendDlgItemMessageA(dialog, id, m.set_data, static_cast<WPARAM>(at), item_data);
    return static_cast<int>(at) + 1;
}

intptr_t dlg_list_item_data(HWND dialog, int id, int entry) {
    if (entry < 1) return 0;
    const LRESULT data = SendDlgItemMessageA(dialog, id, list_messages(dialog, id).get_data, static_cast<WPARAM>(entry - 1), 0);
    // CB_ERR has the same value as LB_ERR, -1, so one test serves both. An entry whose stored data
    // is -1 also reads as 0.
    return data == LB_ERR ? 0 : data;
}

int dlg_list_selected(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    const DWORD style = static_cast<DWORD>(GetWindowLongA(item, GWL_STYLE));
    // The class is tested first because these style bits mean something else on a combo box. For a
    // multiple-selection list, LB_GETCURSEL gives the item with the focus, not the selected one,
    // so it needs its own way.
    if (dlg_item_is_list_box(dialog, id) && (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
        // With none or several selected there is no single answer, so the result is 0.
        if (SendMessageA(item, LB_GETSELCOUNT, 0, 0) != 1) return 0;
        const LRESULT count = SendMessageA(item, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i)
            if (SendMessageA(item, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) return static_cast<int>(i) + 1;
        return 0;
    }
    const LRESULT at = SendMessageA(item, list_messages(dialog, id).get_selection, 0, 0);
    return at < 0 ? 0 : static_cast<int>(at) + 1;
}

void dlg_list_select(HWND dialog, int id, int entry) {
    // Entry 0 becomes index -1, which clears the selection of a combo box or a single-selection
    // list box.
    SendDlgItemMessageA(dialog, id, list_messages(dialog, id).set_selection, static_cast<WPARAM>(entry - 1), 0);
}

void dlg_list_clear(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, list_messages(dialog, id).reset, 0, 0); }
