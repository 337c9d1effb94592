// The dialog manager: dialogs made from templates, modal and modeless, the default
// dialog procedure and the keyboard interface of dialogs.
#include "platform/kernel/kernel.h"
#include "platform/screen.h"
#include "platform/user/controls.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win {

namespace {

// One control as the template stores it. Position and size are in dialog units relative to the
// dialog's client area; create_dialog turns them into pixels once the font is known.
struct ItemTemplate {
    DWORD style = 0, ex_style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::string cls, text;
};

// The dialog's own fields, also in dialog units. An empty cls selects the standard class "#32770",
// and a point_size of 0 or an empty face selects the shared dialog font. The order of items is the
// order of creation and so the tab order.
struct DialogTemplate {
    DWORD style = 0, ex_style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string cls, caption;
    int point_size = 0;
    std::string face;
    std::vector<ItemTemplate> items;
};

// Reads a template field by field; false when it is cut short or malformed.
class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // Numbers are little-endian and read byte by byte, so the data needs no alignment. The length
    // is tested before the bytes are touched, and a failed read leaves the position where it was.
    bool u16(uint32_t* v) {
        if (pos_ + 2 > n_) return false;
        *v = p_[pos_] | (p_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    // The 16 bits are sign-extended, so 0xFFFF reads as -1 and a template may hold negative
    // coordinates.
    bool i16(int* v) {
        uint32_t u;
        if (!u16(&u)) return false;
        *v = static_cast<int16_t>(u);
        return true;
    }
    bool u32(DWORD* v) {
        uint32_t lo, hi;
        if (!u16(&lo) || !u16(&hi)) return false;
        *v = lo | (hi << 16);
        return true;
    }
    // Strings end with a zero byte, which is consumed but not stored. Running out of data before
    // that byte is a failure, even if some text was read.
    bool str(std::string* s) {
        s->clear();
        while (pos_ < n_) {
            char c = static_cast<char>(p_[pos_++]);
            if (!c) return true;
            *s += c;
        }
        return false;
    }

  private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// Fills t in the exact order in which the fields are stored, so the sequence of reads is the
// format itself. On failure t may be partly filled and must not be used. Bytes after the last item
// are ignored.
bool parse_template(const void* data, DWORD size, DialogTemplate* t) {
    if (!data) return false;
    Reader r(static_cast<const uint8_t*>(data), size);
    uint32_t count, points;
    if (!r.u32(&t->style) || !r.u32(&t->ex_style) || !r.u16(&count) || !r.i16(&t->x) || !r.i16(&t->y) ||
        !r.i16(&t->cx) || !r.i16(&t->cy) || !r.str(&t->cls) || !r.str(&t->caption) || !r.u16(&points) ||
        !r.str(&t->face))
        return false;
    t->point_size = static_cast<int>(points);
    for (uint32_t i = 0; i < count; ++i) {
        ItemTemplate it;
        uint32_t id;
        if (!r.u32(&it.style) || !r.u32(&it.ex_style) || !r.i16(&it.x) || !r.i16(&it.y) || !r.i16(&it.cx) ||
            !r.i16(&it.cy) || !r.u16(&id) || !r.str(&it.cls) || !r.str(&it.text))
            return false;
        it.id = static_cast<int>(id);
        t->items.push_back(std::move(it));
    }
    return true;
}

// The state kept for a dialog window from its first message to WM_NCDESTROY. run_modal polls ended
// and result; saved_focus is the control that gets the focus back when the dialog is activated
// again.
struct Dialog {
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    HFONT font = nullptr;
    // True only for a font made from the template. The shared font from ctl::dialog_font must not
    // be deleted with the dialog.
    bool own_font = false;
    SIZE base{6, 13};
    int def_id = IDOK;
    HWND saved_focus = nullptr;
};

// Owns the records. Their addresses stay fixed while other dialogs come and go, so a Dialog
// pointer remains valid until its own window is destroyed.
std::map<HWND, std::unique_ptr<Dialog>> dialogs;
std::unique_ptr<Dialog> creating;  // adopted by the dialog window's first message

// Finds the record of a window, or adopts the waiting one. CreateWindowExA sends messages before
// it returns the handle, so the first lookup for an unlisted live window while creating is set
// ties the two together. During that span a lookup for another unlisted window would take the
// record instead.
Dialog* dialog_of(HWND hwnd) {
    auto it = dialogs.find(hwnd);
    if (it != dialogs.end()) return it->second.get();
    if (creating && IsWindow(hwnd)) {
        Dialog* d = creating.get();
        dialogs[hwnd] = std::move(creating);
        return d;
    }
    return nullptr;
}

// Measures the average character width and the height of a font, the two scales for dialog units.
// The 52 letters are averaged with rounding: a width of 312 gives 312 / 26 = 12, then (12 + 1) / 2
// = 6. If measuring yields nothing, 6 by 13 is used, so the units are never zero.
SIZE base_units(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE s{0, 0};
    GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &s);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The old font goes back before the context is released, because a font that is still selected
    // cannot be properly deleted later.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    SIZE out{(s.cx / 26 + 1) / 2, tm.tmHeight};
    if (out.cx <= 0) out.cx = 6;
    if (out.cy <= 0) out.cy = 13;
    return out;
}

// A horizontal unit is a quarter of the base width, a vertical unit an eighth of the base height.
// The edges are scaled, not the sizes, so rectangles that touch in units also touch in pixels.
// With a base width of 6, x = 7 and cx = 50 give left 10 and right 85.
RECT map_rect(SIZE base, int x, int y, int cx, int cy) {
    return RECT{x * base.cx / 4, y * base.cy / 8, (x + cx) * base.cx / 4, (y + cy) * base.cy / 8};
}

// The controls of a dialog in tab order (the order of creation).
std::vector<HWND> controls(HWND dialog) {
    std::vector<HWND> list;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) list.push_back(c);
    std::reverse(list.begin(), list.end());
    return list;
}

// The test both navigation functions use to skip controls that cannot take the focus.
bool usable(HWND c) { return IsWindowVisible(c) && IsWindowEnabled(c); }

LONG style_of(HWND h) { return GetWindowLongA(h, GWL_STYLE); }

HWND push_button_of(HWND dialog, int id) {
    HWND b = GetDlgItem(dialog, id);
    return b && ctl::is_class(b, "BUTTON") ? b : nullptr;
}

// Narrower than a class test: check boxes, radio buttons and group boxes are also of class BUTTON,
// and only the type bits of the style tell them apart.
bool is_push(HWND h) {
    if (!h || !ctl::is_class(h, "BUTTON")) return false;
    DWORD t = static_cast<DWORD>(style_of(h)) & BS_TYPEMASK;
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

// Does nothing when the type already matches, which spares a redraw on each focus change, and
// leaves buttons that are not push buttons alone.
void set_push_style(HWND b, DWORD type) {
    if (!is_push(b) || (static_cast<DWORD>(style_of(b)) & BS_TYPEMASK) == type) return;
    SendMessageA(b, BM_SETSTYLE, type, TRUE);
}

// The default push button is drawn so: the focused push button, else the default id's.
void show_default(HWND dialog, HWND focus) {
    Dialog* d = dialog_of(dialog);
    if (!d) return;
    // With the focus in an edit field the default id's button gets the heavy border; with the
    // focus on another push button that one gets it, matching what Enter would press. def_id
    // itself is not changed here.
    HWND def = is_push(focus) ? focus : push_button_of(dialog, d->def_id);
    for (HWND c : controls(dialog))
        if (is_push(c)) set_push_style(c, c == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

HWND first_tab_item(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

void focus_control(HWND dialog, HWND c) {
    if (!c) return;
    SetFocus(c);
    // An edit field shows its whole text selected when Tab reaches it.
    if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(c, EM_SETSEL, 0, -1);
    (void)dialog;
}

// A radio button that Tab reaches stands for its group: the group's checked button.
HWND checked_in_group(HWND dialog, HWND c) {
    if (!(SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) return c;
    for (HWND h = c;;) {
        if (SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED && usable(h)) return h;
        h = GetNextDlgGroupItem(dialog, h, FALSE);
        if (!h || h == c) return c;
    }
}

// Builds the window hidden, then its controls, then calls the procedure with WM_INITDIALOG, and
// only then shows it. Returns null if the template is malformed, a window cannot be made, or the
// procedure destroys the dialog during WM_INITDIALOG.
HWND create_dialog(HINSTANCE instance, const void* data, DWORD size, HWND owner, DLGPROC proc, LPARAM param,
                   bool modal) {
    ctl::register_system_classes();
    DialogTemplate t;
    if (!parse_template(data, size, &t)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto d = std::make_unique<Dialog>();
    d->proc = proc;
    if (t.point_size > 0 && !t.face.empty()) {
        // Converts points to pixels at 96 per inch, rounded to nearest: 8 points give -(768 + 36)
        // / 72 = -11. The negative sign asks for character height rather than cell height.
        d->font = CreateFontA(-(t.point_size * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                              t.face.c_str());
        d->own_font = d->font != nullptr;
    }
    if (!d->font) d->font = ctl::dialog_font();
    d->base = base_units(d->font);
    // Copied now because d is moved into creating before the controls are laid out.
    SIZE base = d->base;
    HFONT font = d->font;

    DWORD style = t.style;
    DWORD ex = t.ex_style;
    if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
    // The dialog's face is not painted over its controls' borders.
    style |= WS_CLIPCHILDREN;
    if (!(style & WS_CHILD)) style |= WS_CLIPSIBLINGS;
    // The template gives the size of the client area, so the frame and caption insets are added to
    // get the window size.
    RECT client = map_rect(base, t.x, t.y, t.cx, t.cy);
    RECT in = wm::client_insets(style, ex);
    int width = client.right - client.left + in.left + in.right;
    int height = client.bottom - client.top + in.top + in.bottom;
    int x = client.left, y = client.top;
    // Placement is relative to a top-level window, so a child passed as owner is replaced by the
    // first ancestor that is not a child.
    HWND top_owner = owner;
    while (top_owner && (style_of(top_owner) & WS_CHILD)) top_owner = GetParent(top_owner);
    // Centres over the owner if it is visible, else on the screen. On an 800 pixel wide screen a
    // 300 pixel dialog starts at x = 250.
    if (style & DS_CENTER) {
        RECT area{0, 0, screen().width, screen().height};
        if (top_owner && IsWindowVisible(top_owner)) GetWindowRect(top_owner, &area);
        x = area.left + (area.right - area.left - width) / 2;
        y = area.top + (area.bottom - area.top - height) / 2;
    } else if (!(style & WS_CHILD) && !(style & DS_ABSALIGN) && top_owner) {
        // Without DS_ABSALIGN the template position counts from the owner's client area, so that
        // area's screen origin is added.
        POINT o{0, 0};
        ClientToScreen(top_owner, &o);
        x += o.x;
        y += o.y;
    }
    if (!(style & WS_CHILD)) {
        // The upper limit is applied first and zero last, so a dialog larger than the screen keeps
        // its top left corner, and with it the caption, in view.
        x = std::max(0, std::min(x, static_cast<int>(screen().width) - width));
        y = std::max(0, std::min(y, static_cast<int>(screen().height) - height));
    }
    // WS_VISIBLE is held back at creation so that the user does not see the dialog before its
    // controls exist and WM_INITDIALOG has run.
    bool visible = (style & WS_VISIBLE) != 0;
    // Must be set immediately before CreateWindowExA, whose first message to DefDlgProcA claims
    // the record through dialog_of.
    creating = std::move(d);
    HWND hwnd = CreateWindowExA(ex, t.cls.empty() ? "#32770" : t.cls.c_str(), t.caption.c_str(), style & ~WS_VISIBLE,
                                x, y, width, height, owner, nullptr, instance, nullptr);
    if (creating) {
        // The window never reached the dialog procedure.
        if (creating->own_font) DeleteObject(creating->font);
        creating.reset();
        if (hwnd) DestroyWindow(hwnd);
        return nullptr;
    }
    if (!hwnd) return nullptr;
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const ItemTemplate& it : t.items) {
        RECT r = map_rect(base, it.x, it.y, it.cx, it.cy);
        HWND c = CreateWindowExA(it.ex_style, it.cls.c_str(), it.text.c_str(), it.style | WS_CHILD, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, hwnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), instance, nullptr);
        // One missing control fails the whole dialog. Destroying the window brings WM_NCDESTROY,
        // which frees the record and its font.
        if (!c) {
            DestroyWindow(hwnd);
            return nullptr;
        }
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // The template's default push button sets the default id, replacing IDOK. If several items
        // have that style, the last one wins.
        if (is_push(c) && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) dialog_of(hwnd)->def_id = it.id;
    }
    HWND first = first_tab_item(hwnd);
    Dialog* dlg = dialog_of(hwnd);
    if (dlg && dlg->proc) {
        // The procedure is called directly, so its return value is taken as it is. Nonzero accepts
        // the first tab stop as the initial focus; zero means it has chosen the focus itself.
        INT_PTR set_focus = dlg->proc(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
        // The procedure may have destroyed the window, and then dlg is gone too.
        if (!IsWindow(hwnd)) return nullptr;
        if (set_focus && first) dlg->saved_focus = first;
    } else {
        dlg->saved_focus = first;
    }
    // Focus that is already on a direct child takes precedence over the first tab stop, so a
    // SetFocus made during WM_INITDIALOG is kept.
    if (GetFocus() && GetParent(GetFocus()) == hwnd) dlg->saved_focus = GetFocus();
    // A modal dialog is shown even when its template lacks WS_VISIBLE, since the user must be able
    // to end it.
    if (visible || modal) ShowWindow(hwnd, SW_SHOWNORMAL);
    // Showing the window may already have set the focus through WM_ACTIVATE; focus_control is
    // still needed to select the text of an edit field.
    if (dlg->saved_focus && IsWindow(dlg->saved_focus) && GetActiveWindow() == hwnd) focus_control(hwnd, dlg->saved_focus);
    return hwnd;
}

// Pumps messages until the dialog ends, then restores the owner. Returns the value given to
// EndDialog, or -1 if the window was destroyed without it. owner is null when there is nothing to
// enable again.
INT_PTR run_modal(HWND dialog, HWND owner) {
    queue::ModalLoop modal;
    Dialog* d = dialog_of(dialog);
    // If EndDialog was called during WM_INITDIALOG, ended is already set and the loop is not
    // entered.
    while (d && !d->ended) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            // The quit message ends the dialog and goes on to the caller's loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (!IsDialogMessageA(dialog, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        // Looked up again after each message, because a handler may have destroyed the dialog and
        // freed its record.
        d = IsWindow(dialog) ? dialog_of(dialog) : nullptr;
    }
    // Read before DestroyWindow, which frees the record.
    INT_PTR result = d ? d->result : -1;
    // The owner is enabled before the dialog is destroyed. A disabled owner could not take the
    // activation, and another window might come to the front.
    if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (owner && IsWindow(owner) && IsWindowVisible(owner)) SetActiveWindow(owner);
    return result;
}

INT_PTR modal(HINSTANCE instance, const void* data, DWORD size, HWND owner, DLGPROC proc, LPARAM param) {
    while (owner && (style_of(owner) & WS_CHILD)) owner = GetParent(owner);
    // An owner that was already disabled is left so afterwards: run_modal then receives null. This
    // keeps nested modal dialogs from enabling a window that an outer one has disabled.
    bool disable_owner = owner && IsWindowEnabled(owner);
    HWND dialog = create_dialog(instance, data, size, owner, proc, param, true);
    if (!dialog) return -1;
    // Disabled only after creation has succeeded, so a failed dialog does not leave the owner
    // locked.
    if (disable_owner) EnableWindow(owner, FALSE);
    return run_modal(dialog, disable_owner ? owner : nullptr);
}

bool find_template(HINSTANCE instance, LPCSTR name, const void** data, DWORD* size) {
    HRSRC res = FindResourceA(instance, name, MAKEINTRESOURCEA(RT_DIALOG));
    if (!res) return false;
    HGLOBAL g = LoadResource(instance, res);
    *data = LockResource(g);
    *size = SizeofResource(instance, res);
    return *data != nullptr;
}

} // namespace

namespace ctl {

bool is_dialog(HWND hwnd) { return hwnd && dialogs.count(hwnd) != 0; }

void dialog_focus_changed(HWND focus) {
    HWND parent = GetParent(focus);
    // GetParent also returns the owner of a popup, so the style test admits real children only.
    // The inner edit of a combo box has the combo as its parent and is passed over here.
    if (!is_dialog(parent) || (style_of(focus) & WS_CHILD) == 0) return;
    show_default(parent, focus);
}

} // namespace ctl

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param) {
    const void* data;
    DWORD size;
    // A missing template returns -1, the same value as a dialog that could not be created.
    if (!find_template(instance, template_name, &data, &size)) return -1;
    return modal(instance, data, size, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const void* data, DWORD size, HWND owner, DLGPROC proc,
                                LPARAM param) {
    return modal(instance, data, size, owner, proc, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc, LPARAM param) {
    const void* data;
    DWORD size;
    if (!find_template(instance, template_name, &data, &size)) return nullptr;
    return create_dialog(instance, data, size, owner, proc, param, false);
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, const void* data, DWORD size, HWND owner, DLGPROC proc,
                                LPARAM param) {
    return create_dialog(instance, data, size, owner, proc, param, false);
}

// Only records the result and hides the window. For a modal dialog run_modal sees the flag once
// the current message is done and destroys the window; a modeless dialog stays hidden until its
// program destroys it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Dialog* d = dialog_of(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    d->ended = true;
    d->result = result;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// Window procedure of dialogs. The dialog procedure sees each message first; a nonzero return
// means it was handled, and zero leads to the default treatment below.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* d = dialog_of(dialog);
    if (d && d->proc) {
        // Cleared first, so a procedure that returns nonzero without setting a result answers 0
        // rather than the value left by an earlier message.
        SetWindowLongA(dialog, DWL_MSGRESULT, 0);
        INT_PTR r = d->proc(dialog, message, wParam, lParam);
        // The procedure may have destroyed the dialog, and d would then point to freed memory.
        if (!IsWindow(dialog)) return 0;
        d = dialog_of(dialog);
        // Colour messages and WM_INITDIALOG answer the procedure's value itself.
        if (r) return (ctl::is_ctlcolor(message) || message == WM_INITDIALOG) ? r : GetWindowLongA(dialog, DWL_MSGRESULT);
    }
    if (ctl::is_ctlcolor(message)) return reinterpret_cast<LRESULT>(ctl::default_colors(reinterpret_cast<HDC>(wParam), message));
    switch (message) {
    case WM_SETFONT: return 0;  // the dialog keeps the font of its template
    case WM_GETFONT: return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    // Closing is turned into a Cancel command, so the program ends the dialog in its own way
    // instead of having DefWindowProcA destroy it. A disabled Cancel button blocks closing;
    // without such a button the command is still posted, with a null handle.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    // Remembers the focused control when the dialog loses activation and gives it back on return.
    // If that control no longer exists, the first tab stop is used, and failing that the dialog
    // itself.
    case WM_ACTIVATE:
        if (!d) break;
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND f = GetFocus();
            if (f && GetParent(f) == dialog) d->saved_focus = f;
        } else {
            HWND f = d->saved_focus && IsWindow(d->saved_focus) ? d->saved_focus : first_tab_item(dialog);
            if (f) SetFocus(f);
            else SetFocus(dialog);
        }
        return 0;
    // The focus is passed on to a control, because the dialog window itself has no use for
    // keystrokes.
    case WM_SETFOCUS:
        if (d) {
            HWND f = d->saved_focus && IsWindow(d->saved_focus) ? d->saved_focus : first_tab_item(dialog);
            if (f) SetFocus(f);
        }
        return 0;
    // The low word of lParam chooses the meaning of wParam: nonzero makes it a control handle,
    // zero makes it a direction, where nonzero wParam means the previous tab stop.
    case WM_NEXTDLGCTL: {
        HWND target = LOWORD(static_cast<uintptr_t>(lParam))
                          ? reinterpret_cast<HWND>(wParam)
                          : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (target) focus_control(dialog, target);
        return 0;
    }
    case DM_GETDEFID: return d ? MAKELPARAM(d->def_id, 0x534B) : 0;
    case DM_SETDEFID:
        if (d) {
            d->def_id = static_cast<int>(wParam);
            // Redraws at once, so the heavy border moves to the new default button unless a push
            // button has the focus.
            show_default(dialog, GetFocus());
        }
        return TRUE;
    // The end of the record's life. The dialog procedure was still called for this message above;
    // after the erase dialog_of finds nothing and d must not be used.
    case WM_NCDESTROY: {
        auto it = dialogs.find(dialog);
        if (it != dialogs.end()) {
            if (it->second->own_font) DeleteObject(it->second->font);
            dialogs.erase(it);
        }
        return DefWindowProcA(dialog, message, wParam, lParam);
    }
    default: break;
    }
    return DefWindowProcA(dialog, message, wParam, lParam);
}

// Returns TRUE when the message has been dealt with, including by dispatching it here, so the
// caller must not dispatch it again. FALSE means it belongs to another window.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    if (!msg || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !(msg->hwnd && GetParent(msg->hwnd) == dialog)) {
        // Controls inside controls (the edit of a combo box) belong to the dialog too.
        bool inside = false;
        // The climb stops at the first window that is not a child, so messages for a popup owned
        // by the dialog are not claimed.
        for (HWND h = msg->hwnd; h; h = (style_of(h) & WS_CHILD) ? GetParent(h) : nullptr)
            if (h == dialog) inside = true;
        if (!inside) return FALSE;
    }
    if (msg->message == WM_KEYDOWN) {
        int vk = static_cast<int>(msg->wParam);
        // The target control says which keys it wants for itself. Where it wants the key, the
        // break below leaves the switch and the message is dispatched normally.
        LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        // Inside a control made of controls (a combo box's edit field) the control itself
        // is the dialog's item.
        HWND focus = GetFocus();
        while (focus && GetParent(focus) != dialog && (style_of(focus) & WS_CHILD)) focus = GetParent(focus);
        switch (vk) {
        case VK_TAB:
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
            // GetKeyState is negative while Shift is held, which reverses the direction. Landing
            // on a radio button moves on to the checked one of its group.
            if (HWND next = GetNextDlgTabItem(dialog, focus, GetKeyState(VK_SHIFT) < 0))
                focus_control(dialog, checked_in_group(dialog, next));
            return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) break;
            if (HWND next = GetNextDlgGroupItem(dialog, focus, vk == VK_LEFT || vk == VK_UP)) {
                focus_control(dialog, next);
                LRESULT ncode = SendMessageA(next, WM_GETDLGCODE, 0, 0);
                // An automatic radio button is clicked as the arrow reaches it, so selection
                // follows the focus. Other controls only receive the focus.
                if ((ncode & DLGC_RADIOBUTTON) && (static_cast<DWORD>(style_of(next)) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    SendMessageA(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS) break;
            int id;
            HWND button;
            // Enter presses the focused push button if there is one, else the default button, the
            // same choice that show_default draws.
            if (is_push(focus) && GetParent(focus) == dialog) {
                button = focus;
                id = GetDlgCtrlID(focus);
            } else {
                // Asked through a message so that the dialog procedure can answer for itself. The
                // id is in the low word.
                id = LOWORD(static_cast<uintptr_t>(SendMessageA(dialog, DM_GETDEFID, 0, 0)));
                button = GetDlgItem(dialog, id);
            }
            // A disabled button swallows the key. If no control has the id, the command is still
            // sent with a null handle.
            if (button && !IsWindowEnabled(button)) return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return TRUE;
        }
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS) break;
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        default: break;
        }
    }
    // Keys handled above never get here, so no WM_CHAR is generated for them; a Tab that moved the
    // focus does not also type a tab character.
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    if (!IsWindow(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Searches direct children from the top of the z-order, the reverse of tab order, and the
    // first match wins if ids repeat.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongA(control, GWL_ID)); }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        // A missing control leaves an empty string, so the caller can read the buffer either way.
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    // The longest text, "-2147483648", needs 12 bytes with its terminator.
    char text[16];
    if (is_signed) std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

// Parses the whole text as a decimal number, with spaces allowed at both ends. Failure returns 0
// just as the text "0" does; only translated tells them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    char text[32];
    if (translated) *translated = FALSE;
    UINT n = GetDlgItemTextA(dialog, id, text, sizeof text);
    // Text that fills the buffer may have been cut off, so 31 characters or more are rejected
    // instead of being converted in part.
    if (n == 0 || n >= sizeof text - 1) return 0;
    const char* p = text;
    while (*p == ' ') ++p;
    bool negative = false;
    if (is_signed && *p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Tested after every digit, so v stays far below the 64-bit limit however many digits
        // follow. The signed bound admits 2147483648 because that is valid after a minus sign.
        if (v > (is_signed ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
    }
    while (*p == ' ') ++p;
    if (*p) return 0;
    // Without the minus sign 2147483648 does not fit a signed int and is refused here.
    if (is_signed && !negative && v > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    // A negative value comes back as its two's complement: "-5" gives 0xFFFFFFFB, which the caller
    // casts to int.
    return negative ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageA(c, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

// Both ends of the id range are included and ids without a control are skipped. A check_id outside
// the range clears the whole group.
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
    for (int id = first_id; id <= last_id; ++id)
        if (HWND c = GetDlgItem(dialog, id)) SendMessageA(c, BM_SETCHECK, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

// Converts in place with the dialog's own font. For a base of 6 by 13, {0, 0, 40, 8} becomes {0,
// 0, 60, 13}.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    Dialog* d = dialog_of(dialog);
    if (!d || !rect) return FALSE;
    *rect = map_rect(d->base, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return TRUE;
}

// These are the units of the shared dialog font, width in the low word and height in the high
// word. A dialog with its own font needs MapDialogRect.
LONG GetDialogBaseUnits() {
    SIZE b = base_units(ctl::dialog_font());
    return static_cast<LONG>(MAKELPARAM(b.cx, b.cy));
}

// Searches in a ring starting after control. Of four controls, starting from index 1, it tries 2,
// 3, 0 and then 1. A control that is null or not in the list starts the search at the beginning,
// or at the end when previous is set. If nothing qualifies, control is returned.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> list = controls(dialog);
    if (list.empty()) return nullptr;
    if (previous) std::reverse(list.begin(), list.end());
    size_t start = 0;
    auto it = std::find(list.begin(), list.end(), control);
    if (it != list.end()) start = static_cast<size_t>(it - list.begin()) + 1;
    for (size_t k = 0; k < list.size(); ++k) {
        HWND c = list[(start + k) % list.size()];
        if ((style_of(c) & static_cast<LONG>(WS_TABSTOP)) && usable(c)) return c;
    }
    return control;
}

// Moves within one group and wraps at its ends. A control not in the dialog yields the first
// child, or null if there are none; if no member is usable, control is returned.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> list = controls(dialog);
    auto it = std::find(list.begin(), list.end(), control);
    if (it == list.end()) return list.empty() ? nullptr : list.front();
    // The group runs from the WS_GROUP control at or before `control` to the next one.
    size_t at = static_cast<size_t>(it - list.begin());
    size_t first = at;
    while (first > 0 && !(style_of(list[first]) & static_cast<LONG>(WS_GROUP))) --first;
    size_t last = at + 1;
    while (last < list.size() && !(style_of(list[last]) & static_cast<LONG>(WS_GROUP))) ++last;
    size_t n = last - first;
    for (size_t k = 1; k <= n; ++k) {
        // Adding n before subtracting k keeps the unsigned value from going below zero. For a
        // group at indexes 2 to 5, going back from 2 gives 2 + (0 + 4 - 1) % 4 = 5, and going on
        // from 5 gives 2 + (3 + 1) % 4 = 2.
        size_t i = previous ? first + (at - first + n - k) % n : first + (at - first + k) % n;
        if (usable(list[i])) return list[i];
    }
    return control;
}

} // namespace win
