// The player's dialogs: the window classes "QLModalDialog" and "QLWoidDialog" and the
// ordinary modal dialogs run over the main window.
#pragma once

#include "platform/win.h"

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
// records the dialog under the template id that dlg_run_modal remembered, with the
// parameter as its data; WM_DESTROY forgets it. Answers 0.
win::INT_PTR dlg_modal_common_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

// The modal dialog in front (the one most recently initialised and not yet destroyed):
// its window, template id and data; none when no modal dialog is up.
struct DlgModalEntry {
    win::HWND window;
    int template_id;
    win::LPARAM data;
};
const DlgModalEntry* dlg_front_modal();
