// The player's dialog classes and its ordinary modal dialogs.
#include "present/dlg.h"

#include "base/app.h"

#include <vector>

using namespace win;

namespace {

// The template id of the modal dialog being started, taken by its WM_INITDIALOG.
int starting_template_id = 0;
// The modal dialogs that are up, oldest first (a message box may open over another
// dialog).
std::vector<DlgModalEntry> modal_dialogs;

// The classes' procedure: the standard dialog procedure, with the dialog's face painted
// in the brush its WM_CTLCOLORDLG answers, as dialogs are, rather than the class
// background.
LRESULT dialog_class_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        // The DC given is BeginPaint's; without one the face is painted through a DC of its own.
        HDC given = reinterpret_cast<HDC>(wParam);
        HDC dc = given ? given : GetDC(dialog);
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageA(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
        RECT r;
        GetClientRect(dialog, &r);
        int done = brush ? FillRect(dc, &r, brush) : 0;
        if (dc != given) ReleaseDC(dialog, dc);
        if (done) return 1;
    }
    return DefDlgProcA(dialog, message, wParam, lParam);
}

} // namespace

int dlg_register_classes() {
    for (const char* name : {DLG_MODAL_CLASS, DLG_WOID_CLASS}) {
        WNDCLASSA wc{};
        if (GetClassInfoA(app_instance(), name, &wc)) continue;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = dialog_class_proc;
        wc.cbWndExtra = DLGWINDOWEXTRA + 4;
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
    int outer = starting_template_id;
    starting_template_id = template_id;
    INT_PTR result = DialogBoxParamA(app_instance(), MAKEINTRESOURCEA(template_id), owner, proc, param);
    starting_template_id = outer;
    return result;
}

INT_PTR dlg_modal_common_proc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        modal_dialogs.push_back({dialog, starting_template_id, lParam});
    } else if (message == WM_DESTROY) {
        for (auto it = modal_dialogs.begin(); it != modal_dialogs.end(); ++it)
            if (it->window == dialog) {
                modal_dialogs.erase(it);
                break;
            }
    }
    return 0;
}

const DlgModalEntry* dlg_front_modal() { return modal_dialogs.empty() ? nullptr : &modal_dialogs.back(); }
