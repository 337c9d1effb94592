/*
 * Takes the presentation window's messages and turns them into engine work: paints become invalid
 * rects for scr, keys become input events for exkey, mouse messages go to exwind_mouse, and show,
 * activation and session messages become broadcasts or host calls. A mouse message forwarded by
 * another window is sent on to the presentation window, so it comes back through the same handler
 * as a direct one. The records folder is shared state: exw_init_records_location must have run
 * before exw_records_spec can build a spec from it. Quitting follows a fixed order that ends with
 * the window's destruction.
 */
#include "engine/exw.h"

#include "base/app.h"
#include "base/check.h"
#include "base/ini.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "engine/exk.h"
#include "engine/exkey.h"
#include "engine/post.h"
#include "engine/exrec.h"
#include "engine/exwind.h"
#include "platform/platform.h"
#include "present/scr.h"

#include <cstring>
#include <string>

namespace {

using namespace win;

std::string records_folder;
// WM_CREATE came and the window has not been shown since.
bool first_shown_pending = false;

namespace {
void reset_process_state() {
    records_folder.clear();
    first_shown_pending = false;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace
const char cover_class_name[] = "QKV_COVER";

bool is_mouse_message(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }
bool is_key_message(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR || message == WM_SYSKEYDOWN ||
           message == WM_SYSKEYUP;
}

// The paint request only marks the area as invalid; the drawing itself is done by scr_refresh.
// BeginPaint validates the update region, without which Windows would keep sending WM_PAINT. The
// refresh comes after EndPaint, so it does not draw through the paint DC, which is clipped to the
// dirty area.
void paint(HWND window) {
    PAINTSTRUCT ps{};
    BeginPaint(window, &ps);
    RECT dirty = ps.rcPaint;
    scr_offset_rect(&dirty);
    scr_invalidate_rect(&dirty, SCR_LAYER_SCREEN);
    scr_set_redraw_pending();
    EndPaint(window, &ps);
    scr_refresh();
}

// The record names its window by the low 16 bits of the handle, as 16-bit records do:
// the top-level window of the player whose handle has them.
HWND window_of_short_handle(uint16_t value) {
    struct Search {
        uint16_t value;
        HWND found;
    } search{value, nullptr};
    if (value == 0) return nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            // Returning FALSE ends the enumeration at the first match, returning TRUE goes on. A
            // handle 0x00051234 matches the short value 0x1234.
            if ((reinterpret_cast<uintptr_t>(hwnd) & 0xFFFF) != s->value) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A mouse message that another window of the player saw over the presentation.
void forwarded_mouse(const COPYDATASTRUCT* data) {
    // The size is checked before the layout reads its ten bytes; a longer block is accepted and
    // the rest of it ignored.
    if (!data || data->dwData != EXW_FORWARDED_MOUSE || !data->lpData || data->cbData < EXW_FORWARDED_MOUSE_SIZE)
        return;
    const ForwardedMouse record = EXW_FORWARDED_MOUSE_LAYOUT.read(static_cast<const uint8_t*>(data->lpData));
    const UINT message = record.message;
    HWND sender = window_of_short_handle(record.sender);
    if (!sender || !is_mouse_message(message)) return;
    HWND presentation = scr_get_window();
    if (!presentation) return;
    // The sender is told before the message is delivered, and both sends wait for their receiver
    // to finish.
    SendMessageA(sender, EXW_MSG_MOUSE_FORWARDED, 0, 0);
    POINT point{record.x, record.y};
    ScreenToClient(presentation, &point);
    // Packs the client point the way Windows does, y in the high word and x in the low one. The
    // masks keep negative values intact: x = -5, y = 10 gives 0x000AFFFB, and the casts to int16_t
    // in exw_handle_message turn 0xFFFB back into -5.
    const LPARAM at = static_cast<LPARAM>((static_cast<uint32_t>(point.y & 0xFFFF) << 16) | (point.x & 0xFFFF));
    SendMessageA(presentation, message, record.wparam, at);
}

void post_key(UINT message, WPARAM wparam, LPARAM lparam) {
    // The system key messages count as key down and key up.
    if (message == WM_SYSKEYDOWN) message = WM_KEYDOWN;
    if (message == WM_SYSKEYUP) message = WM_KEYUP;
    InputEvent event{};
    key_event_make(message, wparam, lparam, &event);
    exkey_post_event(&event);
}

// Validating without drawing stops further WM_PAINT messages and leaves what is on the screen in
// place. The 0 for WM_NCHITTEST is HTNOWHERE, so no part of the cover counts as hit.
LRESULT cover_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT: ValidateRect(window, nullptr); return 0;
    case WM_ERASEBKGND:
    case WM_NCHITTEST:
    case WM_NCPAINT: return 0;
    default: return DefWindowProcA(window, message, wparam, lparam);
    }
}

std::string load_string(unsigned id) {
    char text[261];
    win::LoadStringA(nullptr, id, text, sizeof text);
    return text;
}

std::string with_backslash(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

} // namespace

void exw_init_records_location(Fsp piece) {
    const std::string key = load_string(736);
    char value[261] = "";
    if (piece) {
        char base[261] = "";
        if (fsp_get_base_name(piece, base, sizeof base) == 0 && base[0])
            ini_read_string(value, sizeof value, base, key.c_str(), "");
    }
    // An empty string counts as not set, so a piece without its own entry falls through to the
    // general section, and from there to the Windows folder.
    if (!value[0]) ini_read_string(value, sizeof value, load_string(6796).c_str(), key.c_str(), "");
    if (value[0]) {
        records_folder = with_backslash(value);
    } else {
        char windows[261] = "";
        win::GetWindowsDirectoryA(windows, sizeof windows);
        std::string dir = with_backslash(windows);
        std::string data = load_string(1507);
        // The data folder is added only while the path fits a 261 byte buffer with its end zero;
        // otherwise the Windows folder alone is used.
        if (dir.size() + data.size() < 261) dir += data;
        records_folder = dir;
    }
    trace(TraceChannel::engine, "records folder %s", records_folder.c_str());
}

const char* exw_records_folder() { return records_folder.c_str(); }

int exw_records_spec(Fsp piece, Fsp* out) {
    *out = nullptr;
    char base[261] = "";
    if (!piece || fsp_get_base_name(piece, base, sizeof base) != 0 || !base[0]) return 8004;
    Fsp spec = nullptr;
    int rc = fsp_new_from_dir(records_folder.c_str(), &spec);
    if (rc == 0) rc = fsp_set_name(spec, base);
    if (rc == 0) rc = exrec_set_file_type(spec);
    // On failure the half-built spec is freed here and *out stays null, so the caller has
    // something to free only after a 0.
    if (rc != 0) {
        fsp_free(spec);
        return rc;
    }
    *out = spec;
    return 0;
}

// The order matters: the state is saved while the modules still run, they hear of the quit before
// they are stopped, and scr lets go of the window before it is destroyed.
void exw_destroy_window(win::HWND window) {
    // A save that fails is shown to the user by ex_save_state itself; the window closes either way.
    ignore_result(ex_save_state(0));
    ex_broadcast(EX_MSG_QUIT);
    ex_stop_modules();
    ex_shell_hooks().close_piece();
    scr_detach_window();
    if (window) win::DestroyWindow(window);
}

int exw_handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    *result = 0;
    // Posted requests are answered first and go no further, so they neither wake a waiting key nor
    // reach the cases below.
    if (post_dispatch_request(window, message, wparam, lparam, result)) return 1;
    // Any message may change who takes a key that was put back.
    exkey_wake();
    switch (message) {
    case WM_CREATE: first_shown_pending = true; return 0;
    case WM_MOVE: ex_window_moved(); return 0;
    case WM_SIZE: scr_update_client_rect(window); return 0;
    case WM_PAINT: paint(window); return 0;
    // Only the quit flag is set. The 1 keeps the message from default handling, which would
    // destroy the window at once, before the state is saved.
    case WM_CLOSE: ex_shell_hooks().set_quit_flag(); return 1;
    case WM_ERASEBKGND: *result = 1; return 1;
    case WM_ENDSESSION:
        // wParam is zero when the session does not end after all. When it does end, Windows may
        // terminate the process once this message returns, so the whole shutdown runs here.
        if (wparam) {
            ex_host().leave_resume_file();
            exw_destroy_window(window);
        }
        return 0;
    case WM_SHOWWINDOW:
        // Hiding the window and showing it again does not repeat the broadcast; another WM_CREATE
        // is needed for that.
        if (first_shown_pending) {
            ex_broadcast(EX_MSG_FIRST_SHOWN);
            first_shown_pending = false;
        }
        return 0;
    case WM_COPYDATA: forwarded_mouse(reinterpret_cast<const COPYDATASTRUCT*>(lparam)); return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command for itself, so they are masked off before
        // comparing.
        if ((wparam & 0xFFF0) == SC_CLOSE) ex_host().leave_resume_file();
        return 0;
    case EXW_MSG_APP_ACTIVATE:
        if (!exk_paused()) ex_broadcast(wparam ? EX_MSG_ACTIVATED : EX_MSG_DEACTIVATED);
        return 0;
    default: break;
    }
    if (is_key_message(message)) {
        // A key down that belongs to a pending dead key is not posted, but its key up and
        // character messages still are.
        const bool dead_key = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && ex_shell_hooks().dead_key_pending();
        if (!dead_key && !exk_paused() && exw_is_active()) post_key(message, wparam, lparam);
        return scr_get_window() ? 0 : 1;
    }
    if (is_mouse_message(message)) {
        if (!exk_paused())
            exwind_mouse(wparam, message, static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF));
        return scr_get_window() ? 0 : 1;
    }
    return 0;
}

int exw_is_active() {
    HWND presentation = scr_get_window();
    return presentation && GetActiveWindow() == presentation ? 1 : 0;
}

// Messages are taken off the queue without being dispatched, so no handler sees them. The two
// flags can be combined.
void exw_flush_input(int which) {
    HWND presentation = scr_get_window();
    if (!presentation) return;
    MSG msg;
    if (which & EXW_FLUSH_MOUSE)
        while (PeekMessageA(&msg, presentation, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        }
    if (which & EXW_FLUSH_KEYS)
        while (PeekMessageA(&msg, presentation, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
        }
}

HWND exw_create_cover_window(HWND window) {
    WNDCLASSA wc{};
    // The class is registered by the first cover and found again by later ones, since registering
    // a name twice fails.
    if (!GetClassInfoA(app_instance(), cover_class_name, &wc)) {
        wc.lpfnWndProc = cover_proc;
        wc.hInstance = app_instance();
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        wc.lpszClassName = cover_class_name;
        if (!RegisterClassA(&wc)) return nullptr;
    }
    RECT r{};
    if (!GetWindowRect(window, &r)) return nullptr;
    HWND cover = CreateWindowExA(0, cover_class_name, "", WS_POPUP, r.left, r.top, r.right - r.left + 1,
                                 r.bottom - r.top + 1, nullptr, nullptr, app_instance(), nullptr);
    if (cover) ShowWindow(cover, SW_SHOWNOACTIVATE);
    return cover;
}
