// Message boxes: a modal dialog with an icon, the text and one to three buttons, laid
// out from the text's size.
#include "platform/mm/mm.h"
#include "platform/screen.h"
#include "platform/user/controls.h"
#include "platform/user/template_writer.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <string>
#include <vector>

namespace win {

namespace {

// Both are written by MessageBeep alone and read back through system::beep_count and
// system::last_beep. Each message box adds one beep.
unsigned beeps = 0;
UINT last_type = 0;

struct Button {
    int id;
    const char* text;
};

// Lives on MessageBoxA's stack and reaches box_proc by address through lParam. default_index is a
// valid index into buttons by the time the dialog starts.
struct Layout {
    std::vector<Button> buttons;
    int default_index = 0;
    UINT type = 0;
};

// The order is left to right on screen and is what the MB_DEFBUTTON flags count. Unlisted types
// fall back to OK, so the list is never empty and index 0 is valid.
std::vector<Button> buttons_for(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
    }
}

int icon_for(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return 0;
    }
}

constexpr int kIconId = 20, kTextId = 0xFFFF;

INT_PTR box_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const Layout* layout = reinterpret_cast<const Layout*>(lParam);
        // WM_COMMAND needs the type later and gets no Layout pointer, so the type is kept in the
        // window itself.
        SetWindowLongPtrA(hwnd, DWL_USER, static_cast<LONG_PTR>(layout->type));
        if (int icon = icon_for(layout->type))
            SendDlgItemMessageA(hwnd, kIconId, STM_SETICON,
                                reinterpret_cast<WPARAM>(LoadIconA(nullptr, MAKEINTRESOURCEA(icon))), 0);
        HWND def = GetDlgItem(hwnd, layout->buttons[static_cast<size_t>(layout->default_index)].id);
        SendMessageA(hwnd, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(def)), 0);
        SetFocus(def);
        // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first
        // tab stop.
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        UINT type = static_cast<UINT>(GetWindowLongPtrA(hwnd, DWL_USER));
        if (id == IDCANCEL && !GetDlgItem(hwnd, IDCANCEL)) {
            // Esc and the close box answer a lone OK button; boxes without Cancel ignore them.
            if ((type & MB_TYPEMASK) == MB_OK) EndDialog(hwnd, IDOK);
            return TRUE;
        }
        // The id becomes the box's answer, so it must lie in the button range and belong to a
        // button this box has. The icon and text ids fall outside that range.
        if (id >= IDOK && id <= IDNO && GetDlgItem(hwnd, id)) EndDialog(hwnd, id);
        return TRUE;
    }
    default: return FALSE;
    }
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    ctl::register_system_classes();
    Layout layout;
    layout.type = type;
    layout.buttons = buttons_for(type);
    // MB_DEFBUTTON2 (0x100) gives index 1. MB_DEFBUTTON3 on a two-button box gives 2, which is out
    // of range, so the first button is the default.
    int def = static_cast<int>((type & MB_DEFMASK) >> 8);
    layout.default_index = def < static_cast<int>(layout.buttons.size()) ? def : 0;
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";

    // Measure in pixels with the dialog font, then turn pixels into dialog units.
    HFONT font = ctl::dialog_font();
    LONG units = GetDialogBaseUnits();
    int bx = LOWORD(static_cast<uintptr_t>(units)), by = HIWORD(static_cast<uintptr_t>(units));
    // Both conversions round up so that text is not clipped: with a base width of 8, 33 pixels
    // give (132 + 7) / 8 = 17 units, or 34 pixels.
    auto dlu_x = [bx](int px) { return (px * 4 + bx - 1) / bx; };
    auto dlu_y = [by](int py) { return (py * 8 + by - 1) / by; };
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT tr{0, 0, screen().width * 5 / 8, 0};
    // DT_CALCRECT draws nothing and only sizes tr. DT_NOPREFIX matches SS_NOPREFIX on the text
    // control, so an ampersand measures as it is shown.
    DrawTextA(dc, body.c_str(), -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SIZE cap{0, 0};
    GetTextExtentPoint32A(dc, title.c_str(), static_cast<int>(title.size()), &cap);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);

    int icon = icon_for(type);
    const int margin = 7, gap = 4, button_cx = 50, button_cy = 14;
    int icon_cx = icon ? dlu_x(32) : 0, icon_cy = icon ? dlu_y(32) : 0;
    int text_cx = dlu_x(tr.right - tr.left) + 1, text_cy = std::max(dlu_y(tr.bottom - tr.top), 8);
    int text_x = margin + (icon ? icon_cx + margin : 0);
    int top_cy = std::max(icon_cy, text_cy);
    // Icon and text are each centred in the taller one's height: an icon 20 units high beside text
    // of 8 puts the text at 7 + 6 = 13.
    int text_y = margin + (top_cy - text_cy) / 2;
    int n = static_cast<int>(layout.buttons.size());
    int buttons_cx = n * button_cx + (n - 1) * gap;
    // The widest of the text row, the button row and the caption wins. Three buttons need 3 * 50 +
    // 2 * 4 = 158 units, 172 with margins.
    int cx = std::max({text_x + text_cx + margin, buttons_cx + 2 * margin, dlu_x(static_cast<int>(cap.cx)) + 30});
    int cy = margin + top_cy + margin + button_cy + margin;

    TemplateWriter w;
    w.u32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
    w.u32((type & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0);
    // The count must equal the number of item calls below: the buttons, the text and, if present,
    // the icon.
    w.u16(static_cast<uint32_t>(n + 1 + (icon ? 1 : 0)));
    for (int v : {0, 0, cx, cy}) w.u16(static_cast<uint32_t>(v));
    w.str("");
    w.str(title);
    w.u16(0);
    w.str("");
    if (icon) w.item(WS_VISIBLE | SS_ICON, margin, margin + (top_cy - icon_cy) / 2, icon_cx, icon_cy, kIconId, "STATIC", "");
    w.item(WS_VISIBLE | SS_LEFT | SS_NOPREFIX, text_x, text_y, text_cx, text_cy, kTextId, "STATIC", body);
    int x = (cx - buttons_cx) / 2, y = cy - margin - button_cy;
    for (int i = 0; i < n; ++i) {
        const Button& b = layout.buttons[static_cast<size_t>(i)];
        DWORD style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                      (i == layout.default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        w.item(style, x, y, button_cx, button_cy, b.id, "BUTTON", b.text);
        x += button_cx + gap;
    }

    // A task-modal box with no owner holds off every window of the program.
    std::vector<HWND> disabled;
    if (!owner && (type & MB_TASKMODAL))
        for (HWND t : std::vector<HWND>(wm::top_levels()))
            if (IsWindowVisible(t) && IsWindowEnabled(t)) {
                // Only windows that were enabled are recorded, so one the program had already
                // disabled stays disabled afterwards.
                EnableWindow(t, FALSE);
                disabled.push_back(t);
            }
    MessageBeep(type & MB_ICONMASK);
    INT_PTR r = DialogBoxIndirectParamA(nullptr, w.bytes.data(), static_cast<DWORD>(w.bytes.size()), owner, box_proc,
                                        reinterpret_cast<LPARAM>(&layout));
    // Messages run while the box is up, so a recorded window may be gone by now.
    for (HWND t : disabled)
        if (IsWindow(t)) EnableWindow(t, TRUE);
    if (!disabled.empty() && IsWindow(disabled.front())) SetActiveWindow(disabled.front());
    // A negative result means the dialog failed to start; callers of MessageBoxA expect 0 for
    // that.
    return r < 0 ? 0 : static_cast<int>(r);
}

// The type is only recorded; audio_beep is called the same way whatever it is.
BOOL MessageBeep(UINT type) {
    ++beeps;
    last_type = type;
    audio_beep();
    return TRUE;
}

namespace system {

unsigned beep_count() { return beeps; }
UINT last_beep() { return last_type; }

} // namespace system

} // namespace win
