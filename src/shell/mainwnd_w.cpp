// The main window: its class and creation, the window procedure, the filter that every
// queued message passes in the main loop, the quit flag, the hooks it gives the engine
// and the answer to message 1036.
#include "base/app.h"
#include "base/key.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "engine/exclock.h"
#include "engine/exk.h"
#include "engine/exkey.h"
#include "engine/exmenu.h"
#include "engine/exw.h"
#include "engine/jmp.h"
#include "expr/ev_system.h"
#include "expr/ucd.h"
#include "media/xmo.h"
#include "expr/var.h"
#include "media/ole.h"
#include "platform/platform.h"
#include "present/dlg.h"
#include "present/dob.h"
#include "present/msg.h"
#include "present/pal.h"
#include "present/font.h"
#include "present/menu.h"
#include "present/prn.h"
#include "present/scr.h"
#include "present/wnd.h"
#include "present/woid.h"
#include "shell/about.h"
#include "shell/open.h"
#include "shell/shell.h"
#include "store/lib.h"

#include <cstring>

using namespace win;

namespace {

const char main_class_name[] = "QKVMainClass";

int quit_flag = 0;
// Set when the session ends while the main window lives.
bool session_ending = false;

// Keyboard filter state: bit 0 a dead-key sequence is pending; bit 1 a key other than
// Shift or Ctrl was pressed since the dead key.
constexpr unsigned pending_bit = 1;
constexpr unsigned other_key_bit = 2;
unsigned filter_state = 0;
unsigned last_dead_key = 0;
// The wParam of the last WM_NCACTIVATE passed on to the player's active window.
WPARAM last_activation_sent = 0;

namespace {
void reset_process_state() {
    quit_flag = 0;
    session_ending = false;
    filter_state = 0;
    last_dead_key = 0;
    last_activation_sent = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

bool is_shift_or_ctrl(WPARAM vk) { return vk == VK_SHIFT || vk == VK_CONTROL; }

// Keys go to the engine's queue while a piece runs and the message is the presentation's.
bool for_running_piece(HWND hwnd) {
    return shell_piece_running() && ex_run_active() && hwnd && hwnd == scr_get_window();
}

// A key down of the running piece typed into another window than the presentation's:
// posted to the engine's queue (true), where the presentation window's would go.
bool piece_key_in_dialog(const MSG* msg) {
    if (!shell_piece_running() || !ex_run_active() || exk_paused() || msg->hwnd == scr_get_window()) return false;
    InputEvent event{};
    key_event_make(WM_KEYDOWN, msg->wParam, msg->lParam, &event);
    if (!exkey_is_piece_key(&event)) return false;
    exkey_post_event(&event);
    return true;
}

LPARAM offset_mouse_point(LPARAM lParam) {
    POINT p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    scr_offset_point(&p);
    return static_cast<LPARAM>((static_cast<uint32_t>(p.y & 0xFFFF) << 16) | static_cast<uint32_t>(p.x & 0xFFFF));
}

} // namespace

void shell_set_quit_flag() { quit_flag = 1; }
void shell_clear_quit_flag() { quit_flag = 0; }
int shell_quit_requested() { return quit_flag; }
int shell_dead_key_pending() { return filter_state == 3 ? 1 : 0; }

void shell_install_engine_hooks() {
    static const ExShellHooks hooks = {shell_close_piece,      shell_set_quit_flag,    shell_quit_requested,
                                       shell_dead_key_pending, shell_pump_one_message,
                                       [] { return shell_open_piece_record()->piece_spec; }};
    ex_set_shell_hooks(&hooks);
    static const JmpShellHooks jumps = {shell_open_piece, shell_close_piece,
                                        [](int force) { shell_save_engine_state(shell_open_piece_record()->world, force); },
                                        [] { return shell_open_piece_record()->piece_spec; },
                                        [] { return shell_open_piece_record()->records_spec; }};
    jmp_set_shell_hooks(&jumps);
    ev_set_run_ending_hook(shell_run_ending);
    lib_set_locate_hook(shell_locate_library);
    lib_set_file_finder(shell_find_file);
    var_set_piece_name_hook([](char* buffer, int size) { shell_piece_display_name(buffer, size); });
    static const UcdHooks user_code = {shell_find_file, msg_show_v};
    ucd_set_hooks(&user_code);
    xmo_set_file_finder(shell_find_file);
    ole_set_file_finder(shell_find_file);
}

int shell_take_ending_input() {
    int quit = 0;
    HWND main = app_main_window();
    MSG msg;
    if (GetInputState()) {
        // Keys are taken in order, so that the key state is the one of each key. Ctrl+Q is
        // the quit command at once; the other keys go to the engine's queue as usual.
        while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
            if (msg.message == WM_KEYDOWN && msg.wParam == 'Q' && GetKeyState(VK_CONTROL) < 0 && ex_run_active()) {
                ex_request_quit(EX_QUIT, 0);
                quit = 1;
                continue;
            }
            shell_dispatch_message(&msg);
        }
        // Of the frame only the close box answers while a calculation runs: moving or
        // sizing would start a loop of its own.
        while (PeekMessageA(&msg, nullptr, WM_NCMOUSEMOVE, WM_NCRBUTTONDBLCLK, PM_REMOVE))
            if (msg.message == WM_NCLBUTTONDOWN && msg.wParam == static_cast<WPARAM>(HTCLOSE)) DispatchMessageA(&msg);
    }
    if (!main) return quit;
    // The close box and Alt+F4 post the close command; the command and the close message
    // set the quit flag.
    while (PeekMessageA(&msg, main, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_NOREMOVE) && (msg.wParam & 0xFFF0) == SC_CLOSE) {
        PeekMessageA(&msg, main, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE);
        DispatchMessageA(&msg);
    }
    while (PeekMessageA(&msg, main, WM_CLOSE, WM_CLOSE, PM_REMOVE)) DispatchMessageA(&msg);
    return quit;
}

int shell_run_ending(int look_at_input) {
    int quit = look_at_input ? shell_take_ending_input() : 0;
    return quit || quit_flag || IsSessionEnding() ? 1 : 0;
}

int shell_startup_hook() { return 1; }

int shell_main_window_register(int show) {
    WNDCLASSA wc{};
    if (!GetClassInfoA(app_instance(), main_class_name, &wc)) {
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = shell_main_wnd_proc;
        wc.hInstance = app_instance();
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_APPWORKSPACE + 1));
        wc.lpszClassName = main_class_name;
        if (!RegisterClassA(&wc)) return 0;
    }
    return shell_main_window_create(show, false);
}

int shell_main_window_create(int show, bool maximize_box) {
    if (app_main_window()) DestroyWindow(app_main_window());
    char title[129];
    LoadStringA(app_instance(), 0, title, sizeof title);
    DWORD style = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (maximize_box) style |= WS_MAXIMIZEBOX;
    HWND hwnd = CreateWindowExA(0, main_class_name, title, style, 0, 0, 0, 0, nullptr, nullptr, app_instance(),
                                nullptr);
    if (!hwnd) return 0;
    app_set_main_window(hwnd);
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    trace(TraceChannel::shell, "main window created");
    return 1;
}

namespace {

// Keyboard and mouse input restarts the inactivity time-out.
bool is_user_input(UINT m) {
    return m == WM_MOUSEACTIVATE || (m >= 160 && m <= 169) || (m >= 256 && m <= 263) || (m >= 512 && m <= 521);
}

} // namespace

void shell_dispatch_message(MSG* msg) {
    if (exclock_timeout_armed() && is_user_input(msg->message)) {
        if (exclock_timeout_running()) exclock_stop_timeout();
        exclock_start_timeout();
    }
    if (shell_key_filter(msg)) {
        TranslateMessage(msg);
        DispatchMessageA(msg);
    }
    if (exclock_timeout_armed() && !exclock_timeout_running()) exclock_start_timeout();
}

int shell_pump_one_message() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 0;
    if (msg.message == WM_SYSCOMMAND) {
        if ((msg.wParam & 0xFFF0) == SC_MAXIMIZE) return 1;
        if ((msg.wParam & 0xFFF0) == SC_CLOSE) return 2;
    }
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    shell_dispatch_message(&msg);
    return 1;
}

LRESULT shell_key_filter(MSG* msg) {
    UINT m = msg->message;
    if (m == WM_KEYDOWN && is_shift_or_ctrl(msg->wParam) && (msg->lParam & (1 << 30))) return 0;
    if (m < WM_KEYFIRST || m > 263) return 1;
    switch (m) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        if (filter_state & pending_bit) {
            if (is_shift_or_ctrl(msg->wParam)) filter_state &= ~other_key_bit;
            else filter_state |= other_key_bit;
            return 1;
        }
        // Translate once as a probe: a dead key is handled now, any other character the
        // probe queued is taken back, since the loop translates the message again.
        TranslateMessage(msg);
        MSG probe;
        if (PeekMessageA(&probe, msg->hwnd, WM_DEADCHAR, WM_DEADCHAR, PM_NOREMOVE) ||
            PeekMessageA(&probe, msg->hwnd, WM_SYSDEADCHAR, WM_SYSDEADCHAR, PM_NOREMOVE)) {
            filter_state = 3;
            DispatchMessageA(msg);
            return 0;
        }
        if (!PeekMessageA(&probe, msg->hwnd, WM_CHAR, WM_CHAR, PM_REMOVE))
            PeekMessageA(&probe, msg->hwnd, WM_SYSCHAR, WM_SYSCHAR, PM_REMOVE);
        // A modeless dialog that is active takes the keys it handles, except those of the
        // running piece (Ctrl+Q, its responses' keys): typed into the dialog, they go to
        // the engine's queue as the presentation window's keys do.
        if (HWND dialog = dlg_active_woid_dialog()) {
            if (piece_key_in_dialog(msg)) return 0;
            if (IsDialogMessageA(dialog, msg)) return 0;
        }
        return 1;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if ((filter_state & pending_bit) && !is_shift_or_ctrl(msg->wParam)) return 0;
        return 1;
    case WM_CHAR:
    case WM_SYSCHAR:
        if (filter_state & pending_bit) {
            if (msg->wParam == last_dead_key) filter_state &= ~other_key_bit;
            else filter_state = 0;
            // The composed character is queued as a key down of its own.
            if (for_running_piece(msg->hwnd)) {
                InputEvent event{};
                event.kind = INPUT_KEY_DOWN;
                event.code = static_cast<int32_t>(msg->wParam & 0xFF);
                event.repeat = (msg->lParam >> 30) & 1;
                exkey_post_event(&event);
            }
        }
        return 1;
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
        filter_state = 3;
        last_dead_key = static_cast<unsigned>(msg->wParam);
        return 1;
    default: return 1;
    }
}

LRESULT shell_main_wnd_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The session ends (SIGTERM, SIGHUP, the desktop logging out): the window that the
    // engine destroys now closes at once, without the closing About box and its wait.
    if (message == WM_ENDSESSION && wParam) session_ending = true;
    // While a piece is shown the engine's window handler sees every message first, mouse
    // points in presentation coordinates.
    if (scr_get_window()) {
        LPARAM engine_lparam = message >= WM_MOUSEFIRST && message <= WM_MOUSELAST ? offset_mouse_point(lParam) : lParam;
        LRESULT result = 0;
        if (exw_handle_message(hwnd, message, wParam, engine_lparam, &result)) return result;
    }
    switch (message) {
    case WM_CREATE:
        session_ending = false;
        wnd_on_create(hwnd);
        return 0;
    case WM_DESTROY:
        if (!session_ending) about_box_show(1);
        PostQuitMessage(0);
        app_set_main_window(nullptr);
        return 0;
    case WM_CLOSE:
        // No piece is shown yet while one opens, and a question of the open (where a
        // library is) may be up in a loop of its own: the window stays under the open,
        // the question is cancelled, and the close quits once the piece is open.
        if (shell_close_while_opening()) {
            if (HWND question = GetLastActivePopup(hwnd); question && question != hwnd && IsWindowVisible(question))
                PostMessageA(question, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_MOVE:
        wnd_on_move(hwnd);
        return 0;
    case WM_SIZE:
        wnd_on_size(hwnd);
        ole_resize_inplace_border();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != 0) fsp_net_list_stale();
        break;
    case WM_SETFOCUS:
        if (ole_focus_inplace_window()) return 0;
        if (HWND active = wnd_active_window()) SetFocus(active);
        return 0;
    case WM_ACTIVATEAPP:
        if (wParam) {
            // A popup that was last active and is hidden since would leave the program
            // active with no window to show it: the main window takes the activation.
            HWND popup = GetLastActivePopup(hwnd);
            if (popup && popup != hwnd && !IsWindowVisible(popup)) SetActiveWindow(hwnd);
        } else {
            pal_on_deactivate();
        }
        dob_update_background_brush();
        return 0;
    case WM_QUERYNEWPALETTE:
        pal_on_query_new_palette();
        return 1;
    case WM_PALETTECHANGED:
        if (ole_is_inplace_active(nullptr)) ole_forward_palette_changed(wParam, lParam);
        pal_on_palette_changed(reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_QUERYENDSESSION: return 1;
    case WM_ENDSESSION:
        if (wParam) shell_shutdown();
        return 0;
    case WM_WININICHANGE:
        // The windoids' caption height and the stock fonts are made again, so that the
        // menu font follows the system's.
        woid_update_caption_height();
        font_settings_changed();
        prn_on_ini_change(reinterpret_cast<const char*>(lParam));
        return 0;
    case WM_GETMINMAXINFO:
        if (app_main_window()) wnd_on_get_min_max_info(reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
    case WM_DISPLAYCHANGE:
        wnd_on_display_change(hwnd);
        return 0;
    case WM_NCACTIVATE: {
        LRESULT kept = 0;
        if (woid_keep_caption_active(hwnd, wParam, lParam, &kept)) return kept;
        // The player's active window follows the main window's activation; without one,
        // the presentation itself is told that the program was activated or deactivated.
        if (wParam != last_activation_sent) {
            last_activation_sent = wParam;
            if (HWND active = wnd_active_window()) {
                SendMessageA(active, WND_MSG_ACTIVATE, wParam, 0);
                SendMessageA(active, WM_NCACTIVATE, wParam, lParam);
            } else {
                SendMessageA(hwnd, WND_MSG_ACTIVATE, wParam, 0);
            }
        }
        break;
    }
    case WM_COMPACTING:
    case 1074: return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F10) return 0;
        break;
    case WM_COMMAND:
    case WM_SYSCOMMAND: {
        WPARAM id = wParam & 0xFFFF;
        if (message == WM_SYSCOMMAND) id = wParam;
        if (menu_is_system_command(id)) {
            WPARAM command = id & 0xFFF0;
            if (command == SC_MAXIMIZE || command == SC_RESTORE) {
                // Only a minimized window is restored, and laid out again.
                if (IsIconic(hwnd)) {
                    DefWindowProcA(hwnd, WM_SYSCOMMAND, id, lParam);
                    wnd_layout_presentation(hwnd, 0, ex_run_paused());
                }
                return 1;
            }
            if (command == SC_KEYMENU) {
                InputEvent alt_up{};
                alt_up.kind = INPUT_KEY_UP;
                alt_up.code = static_cast<int32_t>(key_from_vk(VK_MENU, 0));
                exkey_post_event(&alt_up);
            }
            return DefWindowProcA(hwnd, WM_SYSCOMMAND, id, lParam);
        }
        // Commands of the menu bar go to the piece's menus; those of controls and the
        // system's own ids to the default procedure.
        if (id > 0x7FF0 || (message == WM_COMMAND && LOWORD(lParam) != 0)) break;
        if (id == MENU_ID_ABOUT) {
            about_box_show(0);
            return 0;
        }
        if (exmenu_do_command(static_cast<int>(id))) return 0;
        break;
    }
    case WM_INITMENUPOPUP:
        if (HIWORD(lParam) != 0 || (LOWORD(lParam) == 0 && menu_system_copy_in_use()))
            menu_system_enable_items(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_NCLBUTTONDBLCLK: {
        // A double click on the close box at the menu bar's left end closes the window.
        RECT r;
        GetWindowRect(hwnd, &r);
        const int x = static_cast<int16_t>(LOWORD(lParam));
        if (wParam == HTMENU && x <= r.left + GetSystemMetrics(SM_CXBORDER) + menu_close_box_width()) {
            PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 1;
        }
        [[fallthrough]];
    }
    case WM_NCLBUTTONDOWN:
        if (wnd_is_caption_offscreen() && wParam == HTCAPTION && !IsIconic(hwnd)) return 1;
        break;
    case SHELL_MSG_FILE_IN_USE: {
        char path[261];
        // A question without a readable path is about no file held here.
        if (!GlobalGetAtomNameA(static_cast<ATOM>(wParam), path, sizeof path)) return 2;
        return shell_in_use_answer(path);
    }
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
