// The file dialogs over the system's open and save dialogs.
#include "present/fdlg.h"

#include "base/app.h"
#include "base/ini.h"
#include "base/text.h"
#include "base/trace.h"
#include "base/util.h"
#include "platform/platform.h"
#include "present/dlg.h"
#include "present/msg.h"
#include "present/wnd.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// The filter is built in a heap block of this size because its separators are turned into zeros in
// place, which cannot be done in the caller's text.
constexpr int kFilterSize = 256;
constexpr int kNameSize = 261;
constexpr int kTitleSize = 64;
constexpr int kDialogKind = 228;

// The dialog being run; a dialog started from a hook saves and restores it.
struct Running {
    // These pointers lead to locals of the running fdlg_run_v and to its caller's request, so they
    // hold only until that call puts the previous value back.
    win::OPENFILENAMEA* ofn = nullptr;
    FdlgRequest* request = nullptr;
    char* default_extension = nullptr;  // 4 characters, given to the system as lpstrDefExt
};
Running current;

namespace {
void reset_process_state() {
    current = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// The window the user sees: the system dialog that holds the hook's child dialog.
win::HWND dialog_window(win::HWND dialog) {
    // The Explorer-style dialog gives the hook a child dialog made from the template, while the
    // old style gives it the dialog itself. The child style tells the two apart, so callers can
    // centre, register and query the same outer window in both cases.
    if (win::GetWindowLongA(dialog, win::GWL_STYLE) & static_cast<win::LONG>(win::WS_CHILD))
        if (win::HWND parent = win::GetParent(dialog)) return parent;
    return dialog;
}

// Key 3 loads string 6799. String 6796 itself is the section name, so a key of 0 or less gives an
// empty name instead of that string.
std::string key_name(int key) {
    char name[64] = "";
    if (key > 0) text_load_string(name, sizeof name, FDLG_DIRECTORY_SECTION, static_cast<int32_t>(key));
    return name;
}

std::string section_name() {
    char name[64] = "";
    text_load_string(name, sizeof name, FDLG_DIRECTORY_SECTION, 0);
    return name;
}

// The extension of the n-th type (from 0) of the running dialog's filter.
void type_extension(char* out4, int n) {
    // Emptied first, so that without a running dialog or filter the caller sees "no extension".
    out4[0] = 0;
    if (current.ofn && current.ofn->lpstrFilter) fdlg_filter_extension(out4, current.ofn->lpstrFilter, n);
}

bool last_component_has_extension(const char* name) {
    // Only the part after the last backslash counts: "C:\dir.old\movie" has no extension although
    // its folder has a dot, and "movie." counts as having one.
    const char* last = std::strrchr(name, '\\');
    return std::strchr(last ? last + 1 : name, '.') != nullptr;
}

win::INT_PTR pass_on(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    // The request's hook replaces the default procedure entirely, so a hook that wants the dialog
    // centred, or the default extension to follow the type, has to call fdlg_default_dialog_proc
    // or do that work itself.
    win::DLGPROC proc = current.request && current.request->hook ? current.request->hook : fdlg_default_dialog_proc;
    return proc(dialog, message, wParam, lParam);
}

} // namespace

int fdlg_read_directory(int key, char* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    return ini_read_string(out, size, section_name().c_str(), key_name(key).c_str(), "");
}

void fdlg_write_directory(int key, const char* folder) {
    if (!folder || !folder[0]) return;
    ini_write_string(section_name().c_str(), key_name(key).c_str(), folder);
}

FdlgRequest* fdlg_current_request() { return current.request; }

void fdlg_filter_extension(char* out4, const char* filter, int n) {
    out4[0] = 0;
    if (!filter || n < 0) return;
    const char* p = filter;
    // Description and patterns alternate, so the patterns of type n come after 2n + 1 strings. In
    // "Movies", "*.avi;*.mov", "All", "*.*", type 0 skips one string and yields "avi"; type 1
    // skips three and yields nothing. An empty string on the way is the end of the block, so an n
    // past the last type yields nothing too.
    for (int i = 0; i < 2 * n + 1; ++i) {
        if (!*p) return;
        p += std::strlen(p) + 1;
    }
    const char* dot = std::strchr(p, '.');
    if (!dot || dot[1] == '*' || dot[1] == '?') return;
    int k = 0;
    // Stops at three characters, so "*.html" yields "htm"; out4 needs room for those and the
    // closing zero.
    for (const char* q = dot + 1; k < 3 && *q && *q != ';'; ++q) out4[k++] = *q;
    out4[k] = 0;
}

bool fdlg_add_extension(char* name) {
    // The extension belongs to the running dialog, so outside fdlg_run_v, or while the current
    // type has none, the name stays as it is.
    if (!name || !current.default_extension || !current.default_extension[0] || last_component_has_extension(name))
        return false;
    text_append_bounded(name, ".", kNameSize);
    text_append_bounded(name, current.default_extension, kNameSize);
    return true;
}

win::INT_PTR fdlg_default_dialog_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM) {
    switch (message) {
    case win::WM_INITDIALOG: {
        wnd_centre_on_screen(dialog_window(dialog));
        return win::TRUE;
    }
    case win::WM_COMMAND: {
        const int id = win::LOWORD(wParam), code = win::HIWORD(wParam);
        if (id == win::FDLG_TYPES_COMBO && code == static_cast<int>(win::CBN_SELCHANGE) && current.default_extension) {
            // The type list belongs to the outer system dialog, not to the hook's child. Its
            // selection counts from 0, as type_extension does, and -1 for no selection comes back
            // as an empty extension.
            const win::LRESULT type =
                win::SendDlgItemMessageA(dialog_window(dialog), win::FDLG_TYPES_COMBO, win::CB_GETCURSEL, 0, 0);
            char extension[4];
            type_extension(extension, static_cast<int>(type));
            // Written into the very buffer that lpstrDefExt points at. Four bytes are all it has.
            if (extension[0]) text_copy_bounded(current.default_extension, extension, 4);
        }
        // FALSE also answers the IDOK that fdlg_hook_proc makes from CDN_FILEOK, so this procedure
        // accepts whatever name was chosen.
        return win::FALSE;
    }
    default: return win::FALSE;
    }
}

win::UINT_PTR fdlg_hook_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    // Registered before the message is passed on and unregistered before WM_DESTROY is, both times
    // with the outer window, so the two calls match.
    if (message == win::WM_INITDIALOG && current.request)
        wnd_register(dialog_window(dialog), kDialogKind, current.request->title_index);
    if (message == win::WM_DESTROY) wnd_unregister(dialog_window(dialog));
    // The old-style dialog sends real WM_COMMAND messages, which pass through here unchanged. The
    // Explorer style reports through WM_NOTIFY, and the cases below turn its notices into those
    // same commands, so one dialog procedure serves both.
    if (message != win::WM_NOTIFY) return static_cast<win::UINT_PTR>(pass_on(dialog, message, wParam, lParam));

    const auto* notice = reinterpret_cast<const win::OFNOTIFYA*>(lParam);
    win::HWND box = dialog_window(dialog);
    switch (notice->hdr.code) {
    case win::CDN_FILEOK: {
        const win::INT_PTR refused = pass_on(dialog, win::WM_COMMAND, win::MAKEWPARAM(win::IDOK, win::BN_CLICKED), 0);
        // A dialog procedure answers a notice through DWL_MSGRESULT, and returning TRUE makes the
        // system read it. Nonzero keeps the dialog open, so a hook refuses a name by returning
        // nonzero for IDOK.
        win::SetWindowLongA(dialog, win::DWL_MSGRESULT, refused ? 1 : 0);
        return win::TRUE;
    }
    // The control's handle goes along as lParam, as in a real WM_COMMAND; the folder and name
    // notices below do the same.
    case win::CDN_TYPECHANGE:
        pass_on(dialog, win::WM_COMMAND, win::MAKEWPARAM(win::FDLG_TYPES_COMBO, win::CBN_SELCHANGE),
                reinterpret_cast<win::LPARAM>(win::GetDlgItem(box, win::FDLG_TYPES_COMBO)));
        return win::FALSE;
    case win::CDN_FOLDERCHANGE:
        pass_on(dialog, win::WM_COMMAND, win::MAKEWPARAM(win::FDLG_FOLDERS_LIST, win::LBN_SELCHANGE),
                reinterpret_cast<win::LPARAM>(win::GetDlgItem(box, win::FDLG_FOLDERS_LIST)));
        return win::FALSE;
    case win::CDN_SELCHANGE:
        pass_on(dialog, win::WM_COMMAND, win::MAKEWPARAM(win::FDLG_NAME_EDIT, win::EN_CHANGE),
                reinterpret_cast<win::LPARAM>(win::GetDlgItem(box, win::FDLG_NAME_EDIT)));
        return win::FALSE;
    default: return static_cast<win::UINT_PTR>(pass_on(dialog, message, wParam, lParam));
    }
}

int fdlg_run_v(int mode, FdlgRequest* request, const AprintfArg* args, int count) {
    if (!request) return 0;
    // Cleared before anything can fail, so a return of 0 leaves no old result behind.
    request->result = nullptr;

    std::unique_ptr<char[]> filter(new (std::nothrow) char[kFilterSize]);
    if (!filter) {
        msg_show(DLG_MESSAGE, DLG_MSG_CANNOT_INIT);
        return 0;
    }
    filter[0] = 0;
    if (request->filter_index)
        text_load_string(filter.get(), kFilterSize, FDLG_FILTER_BASE, static_cast<int32_t>(request->filter_index));
    else if (request->filter_text)
        text_copy_bounded(filter.get(), request->filter_text, kFilterSize);
    const size_t filter_length = std::strlen(filter.get());
    if (filter_length > 0) {
        // The last character of the text names its own separator: "Movies|*.avi|" becomes
        // "Movies", zero, "*.avi", zero, and the string's own closing zero then ends the list as
        // the system expects.
        const char separator = filter[filter_length - 1];
        for (size_t i = 0; i < filter_length; ++i)
            if (filter[i] == separator) filter[i] = 0;
    }
    char default_extension[4];
    // Type 0 here is the one that nFilterIndex 1 preselects, since the system counts types from 1.
    fdlg_filter_extension(default_extension, filter.get(), 0);

    char title[kTitleSize] = "";
    char format[kTitleSize * 2] = "";
    // An index takes precedence over a format. With neither, the title stays empty and the null
    // lpstrTitle below leaves the system's own title.
    if (request->title_index)
        text_load_string(format, sizeof format, FDLG_TITLE_BASE, static_cast<int32_t>(request->title_index));
    else if (request->title_format)
        text_copy_bounded(format, request->title_format, sizeof format);
    if (format[0]) aprintf_v(title, sizeof title, format, args, count);

    win::OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = app_main_window();
    ofn.hInstance = app_instance();
    ofn.lpstrFilter = filter.get();
    ofn.nFilterIndex = 1;
    ofn.lpstrTitle = title[0] ? title : nullptr;
    ofn.Flags = mode == FDLG_SAVE ? win::OFN_OVERWRITEPROMPT | win::OFN_HIDEREADONLY
                                  : win::OFN_HIDEREADONLY | win::OFN_PATHMUSTEXIST | win::OFN_FILEMUSTEXIST;
    ofn.Flags |= win::OFN_ENABLEHOOK | win::OFN_ENABLETEMPLATE;
    int template_id = request->template_id ? request->template_id : 1000;
    // The Explorer style adds a child template to the system's dialog, while the old style
    // replaces the whole dialog, so each needs its own resource: the library question uses 1001 on
    // the old shell and 2001 on the new one.
    if (util_is_new_shell()) {
        ofn.Flags |= win::OFN_EXPLORER;
        template_id += 1000;
    }
    ofn.lpTemplateName = win::MAKEINTRESOURCEA(template_id);
    ofn.lpfnHook = fdlg_hook_proc;
    ofn.lpstrDefExt = default_extension;
    char name[kNameSize] = "";
    if (request->initial_name) text_copy_bounded(name, request->initial_name, sizeof name);
    // Both the suggestion and the answer. After a refused name the loop opens the dialog again
    // with that name still in it.
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    char folder[kNameSize] = "";
    if (request->folder_key) fdlg_read_directory(request->folder_key, folder, sizeof folder);
    ofn.lpstrInitialDir = folder[0] ? folder : nullptr;

    trace(TraceChannel::present, "file dialog: %s", title);
    const Running previous = current;
    // From here on the hook finds this call's locals through current, so every way out must pass
    // the line that restores previous; a return inside the loop would leave it pointing at dead
    // stack.
    current = Running{&ofn, request, default_extension};
    int result = 0;
    // Another round comes only after a name that does not fit its volume. Cancelling, a failed
    // dialog and a path that gives no file spec all end the loop with 0.
    for (;;) {
        const win::BOOL chosen = mode == FDLG_SAVE ? win::GetSaveFileNameA(&ofn) : win::GetOpenFileNameA(&ofn);
        if (!chosen) {
            const win::DWORD error = win::CommDlgExtendedError();
            trace(TraceChannel::present, "file dialog: none chosen (error %u)", static_cast<unsigned>(error));
            // An error of 0 means the user cancelled. CDERR_DIALOGFAILURE on NT is traced but not
            // shown.
            if (error && !(error == win::CDERR_DIALOGFAILURE && util_is_nt()))
                msg_show(FDLG_MSG_FAILED, static_cast<int32_t>(error));
        }
        // Relies on the system dialog moving the current directory to the folder last shown. It
        // runs before chosen is tested, so the folder is remembered after a cancel too.
        if (request->folder_key) {
            char here[kNameSize] = "";
            win::GetCurrentDirectoryA(sizeof here, here);
            fdlg_write_directory(request->folder_key, here);
        }
        if (!chosen) break;
        Fsp spec = nullptr;
        if (fsp_new_from_path(name, &spec) != 0 || !spec) break;
        if (fsp_name_fits_volume(spec)) {
            trace(TraceChannel::present, "file dialog: chose %s", name);
            request->result = spec;
            result = 1;
            break;
        }
        char reason[MSG_TEXT_SIZE];
        text_load_string(reason, sizeof reason, FDLG_BAD_NAME_STRING, 0);
        msg_show(FDLG_MSG_BAD_NAME, 2, reason);
        // The next round starts with a new spec, so the refused one is freed here; an accepted one
        // passes to the request and its caller.
        fsp_free(spec);
    }
    current = previous;
    return result;
}
