// The thread's message queue: posted messages, input, the quit message, paint and timer
// messages, in the order in which Windows hands them out.
#include "platform/backend/backend.h"
#include "platform/kernel/kernel.h"
#include "platform/mm/mm.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/trace.h"
#include "platform/user/input.h"
#include "platform/user/input_state.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unistd.h>

namespace win {

void activate_window(HWND hwnd, WPARAM how);  // focus.cpp

namespace {

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    uint32_t due;
    TIMERPROC proc;
};

struct RawInput {
    enum Kind { move, button, key, character, focus } kind;
    int a = 0;  // x, button, virtual key, character, focus gained (1) or lost (0)
    int b = 0;  // y
    bool down = false;
    // A key down whose characters the desktop's layout typed, and those characters.
    bool typed = false;
    std::string text;
};

std::deque<MSG> posted;
std::deque<RawInput> raw_input;
std::deque<MSG> input_messages;  // routed input, waiting to be taken
// The window that was active when the program lost the focus; it is active again when the
// program gets the focus back.
HWND active_before_focus_lost = nullptr;
bool quit_posted = false;
int quit_code = 0;
std::vector<Timer> timers;
std::atomic<bool> end_session_requested{false};
int modal_loops = 0;
DWORD message_time = 0;
POINT message_pos{0, 0};
POINT mouse{0, 0};
// Counts every message queued (input, posted, the quit message): a wait wakes for new ones.
uint32_t queued_serial = 0;

// The last button press, for double clicks.
struct LastPress {
    HWND hwnd = nullptr;
    int button = -1;
    uint32_t time = 0;
    POINT pt{0, 0};
} last_press;

bool in_range(UINT message, UINT min, UINT max) {
    if (min == 0 && max == 0) return true;
    return message >= min && message <= max;
}

bool is_child_of(HWND child, HWND parent) {
    for (wm::Window* w = wm::get(child); w; w = wm::get(w->parent))
        if (w->self == parent) return true;
    return false;
}

bool matches(const MSG& m, HWND filter, UINT min, UINT max) {
    if (filter && m.hwnd != filter && !is_child_of(m.hwnd, filter)) return false;
    return in_range(m.message, min, max);
}

bool disabled_chain(HWND hwnd) {
    for (wm::Window* w = wm::get(hwnd); w; w = wm::get(w->parent))
        if (w->style & WS_DISABLED) return true;
    return false;
}

HWND top_level_of(HWND hwnd) {
    wm::Window* w = wm::get(hwnd);
    while (w && w->parent) w = wm::get(w->parent);
    return w ? w->self : nullptr;
}

// The keys down as of the input routed last: the messages a key makes say what was held
// when it came, while GetAsyncKeyState follows the keys as they arrive.
bool routed_down[256];

WPARAM mouse_key_flags() {
    WPARAM f = 0;
    if (input::async_down(VK_LBUTTON)) f |= MK_LBUTTON;
    if (input::async_down(VK_RBUTTON)) f |= MK_RBUTTON;
    if (input::async_down(VK_MBUTTON)) f |= MK_MBUTTON;
    if (routed_down[VK_SHIFT]) f |= MK_SHIFT;
    if (routed_down[VK_CONTROL]) f |= MK_CONTROL;
    return f;
}

void push_input(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{hwnd, message, wParam, lParam, GetTickCount(), mouse};
    // Consecutive moves to one window collapse into the last.
    if (message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE)
        if (!input_messages.empty() && input_messages.back().message == message && input_messages.back().hwnd == hwnd) {
            input_messages.back() = m;
            ++queued_serial;
            return;
        }
    input_messages.push_back(m);
    ++queued_serial;
}

void route_mouse(const RawInput& in) {
    static const UINT down_messages[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT vk_of[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    UINT client_message = WM_MOUSEMOVE;
    if (in.kind == RawInput::button) {
        client_message = down_messages[in.a] + (in.down ? 0 : 1);
        input::async_key(vk_of[in.a], in.down);
    } else {
        POINT to = wm::clip_cursor_point(POINT{in.a, in.b});
        if (to.x != mouse.x || to.y != mouse.y) ++screen().cursor_serial;
        mouse = to;
    }
    HWND capture = GetCapture();
    if (capture) {
        POINT p = mouse;
        ScreenToClient(capture, &p);
        push_input(capture, client_message, mouse_key_flags(), MAKELPARAM(p.x, p.y));
        return;
    }
    // A window that answers HTTRANSPARENT lets the mouse through to the one beneath it.
    std::vector<HWND> transparent;
    HWND target = nullptr;
    LRESULT hit = HTNOWHERE;
    for (;;) {
        target = wm::window_at(mouse, transparent);
        if (!target) return;
        if (disabled_chain(target)) return;
        hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(mouse.x, mouse.y));
        if (!IsWindow(target)) return;
        if (hit != HTTRANSPARENT) break;
        transparent.push_back(target);
    }
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<int>(hit), static_cast<int>(client_message)));
    if (!IsWindow(target)) return;
    UINT message = client_message;
    if (in.kind == RawInput::button && in.down) {
        HWND top = top_level_of(target);
        if (top && GetActiveWindow() != top) {
            LRESULT r = SendMessageA(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                     MAKELPARAM(static_cast<int>(hit), static_cast<int>(message)));
            if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) activate_window(top, WA_CLICKACTIVE);
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return;
            if (!IsWindow(target)) return;
        }
        wm::Window* w = wm::get(target);
        uint32_t now = GetTickCount();
        bool dbl = last_press.hwnd == target && last_press.button == in.a &&
                   now - last_press.time <= GetDoubleClickTime() &&
                   std::abs(mouse.x - last_press.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                   std::abs(mouse.y - last_press.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        bool dbl_class = hit != HTCLIENT || (w->cls->style & CS_DBLCLKS);
        if (dbl && dbl_class) {
            message += 2;  // ...BUTTONDBLCLK
            last_press = {};
        } else {
            last_press = {target, in.a, now, mouse};
        }
    }
    if (hit == HTCLIENT) {
        POINT p = mouse;
        ScreenToClient(target, &p);
        push_input(target, message, mouse_key_flags(), MAKELPARAM(p.x, p.y));
    } else if (hit != HTNOWHERE && hit != HTERROR) {
        push_input(target, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
                   MAKELPARAM(mouse.x, mouse.y));
    }
}

// The characters of the key down routed last that the desktop's layout typed: it is the
// only input message waiting when it is taken.
std::string routed_text;

void route_key(const RawInput& in) {
    int vk = in.a;
    const bool was_down = routed_down[vk];
    routed_down[vk] = in.down;
    HWND target = GetFocus();
    bool alt = routed_down[VK_MENU];
    bool sys = !target || (alt && !routed_down[VK_CONTROL]) || vk == VK_F10 || vk == VK_MENU;
    if (!target) target = GetActiveWindow();
    if (!target) return;
    LPARAM l = 1 | (static_cast<LPARAM>(input::scan_code(vk)) << 16);
    if (alt) l |= 1 << 29;
    if (in.down ? was_down : true) l |= 1 << 30;
    if (!in.down) l |= static_cast<LPARAM>(1u << 31);
    if (in.typed) {
        l |= input::KEY_TYPED_BY_DESKTOP;
        routed_text = in.text;
    }
    UINT message = sys ? (in.down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (in.down ? WM_KEYDOWN : WM_KEYUP);
    push_input(target, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(static_cast<DWORD>(l)));
}

bool only_moves_waiting() {
    return std::all_of(input_messages.begin(), input_messages.end(),
                       [](const MSG& m) { return m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE; });
}

// Input is routed one event at a time, when what came before it was taken: a key typed
// after a click goes to the window that the click gave the focus to. Waiting mouse moves
// hold back no further mouse input (they change no focus): as on the desktop, a loop that
// only peeks at the queue while the button is held sees it come up.
void route_pending_input() {
    while (!raw_input.empty()) {
        const bool mouse_event = raw_input.front().kind == RawInput::move || raw_input.front().kind == RawInput::button;
        if (!input_messages.empty() && !(mouse_event && only_moves_waiting())) break;
        RawInput in = raw_input.front();
        raw_input.pop_front();
        switch (in.kind) {
        case RawInput::move:
        case RawInput::button: route_mouse(in); break;
        case RawInput::key: route_key(in); break;
        case RawInput::character: {
            HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
            if (target) push_input(target, WM_CHAR, static_cast<WPARAM>(in.a), 1);
            break;
        }
        case RawInput::focus:
            if (!in.a) {
                if (HWND active = GetActiveWindow()) active_before_focus_lost = active;
                activate_window(nullptr, WA_INACTIVE);
            } else if (!GetActiveWindow()) {
                HWND back = IsWindow(active_before_focus_lost) ? active_before_focus_lost : wm::main_window();
                if (back) activate_window(back, WA_ACTIVE);
            }
            break;
        }
    }
}

void take_input_message(const MSG& m) {
    // GetKeyState follows the messages as they are taken.
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
        int vk = static_cast<int>(m.wParam);
        input::sync_key(vk, down);
        if (down) input::sync_typed(vk, (m.lParam & input::KEY_TYPED_BY_DESKTOP) ? &routed_text : nullptr);
        if (vk == VK_SHIFT) input::sync_key(VK_LSHIFT, down);
        if (vk == VK_CONTROL) input::sync_key(VK_LCONTROL, down);
        if (vk == VK_MENU) input::sync_key(VK_LMENU, down);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: input::sync_key(VK_LBUTTON, true); break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: input::sync_key(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK: input::sync_key(VK_RBUTTON, true); break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP: input::sync_key(VK_RBUTTON, false); break;
    default: break;
    }
}

// The first window of the list, or of their visible children, that waits to be painted.
// The walk goes down only through visible windows: a window whose parent is the one it
// came down through (none at the top) is visible when its own style says so, and only
// another has its parents looked up.
HWND find_paint(const std::vector<HWND>& list, HWND filter, HWND shown_parent = nullptr) {
    for (HWND h : list) {
        wm::Window* w = wm::get(h);
        if (!w || w->destroying || !(w->style & WS_VISIBLE)) continue;
        if (w->parent != shown_parent && !IsWindowVisible(h)) continue;
        if (w->has_update && (!filter || h == filter || is_child_of(h, filter))) return h;
        if (HWND c = find_paint(w->children, filter, h)) return c;
    }
    return nullptr;
}

void deliver_end_session() {
    platform_trace("session ends: WM_QUERYENDSESSION and WM_ENDSESSION to every top-level window");
    std::vector<HWND> list = wm::top_levels();
    for (HWND h : list)
        if (IsWindow(h)) SendMessageA(h, WM_QUERYENDSESSION, 0, 0);
    for (HWND h : list)
        if (IsWindow(h)) SendMessageA(h, WM_ENDSESSION, TRUE, 0);
}

std::atomic<int> session_wake_fd{-1};
// True from the moment the signals are caught until the platform has started (the
// display's start-up included): nothing of the session exists yet that an ordered end
// would close or keep, and the start may take seconds in the display's libraries.
std::atomic<bool> platform_starting{false};

void on_signal(int) {
    // Ending at once is the ordered end while nothing has started.
    if (platform_starting) _exit(0);
    end_session_requested = true;
    int fd = session_wake_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        ssize_t written = write(fd, &byte, 1);
        (void)written;
    }
}

bool fetch(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    audio_service();
    for (auto it = posted.begin(); it != posted.end(); ++it)
        if (matches(*it, filter, min, max)) {
            *out = *it;
            if (remove) posted.erase(it);
            return true;
        }
    route_pending_input();
    for (auto it = input_messages.begin(); it != input_messages.end(); ++it)
        if (matches(*it, filter, min, max)) {
            *out = *it;
            if (remove) {
                take_input_message(*it);
                input_messages.erase(it);
            }
            return true;
        }
    if (quit_posted && in_range(WM_QUIT, min, max)) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quit_code), 0, GetTickCount(), mouse};
        if (remove) quit_posted = false;
        return true;
    }
    if (in_range(WM_PAINT, min, max)) {
        wm::compose();
        if (HWND h = find_paint(wm::top_levels(), filter)) {
            *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), mouse};
            return true;
        }
    }
    uint32_t now = GetTickCount();
    if (in_range(WM_TIMER, min, max)) {
        Timer* best = nullptr;
        for (Timer& t : timers)
            if (static_cast<int32_t>(now - t.due) >= 0 && (!filter || t.hwnd == filter || is_child_of(t.hwnd, filter)) &&
                (!best || static_cast<int32_t>(t.due - best->due) < 0))
                best = &t;
        if (best) {
            *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), now, mouse};
            if (remove) best->due = now + best->elapse;
            return true;
        }
    }
    return false;
}

// The next time a timer falls due; with `after`, only timers falling due after that time.
std::optional<uint32_t> next_deadline(std::optional<uint32_t> after = std::nullopt) {
    std::optional<uint32_t> d;
    for (const Timer& t : timers)
        if ((!after || static_cast<int32_t>(t.due - *after) > 0) && (!d || static_cast<int32_t>(t.due - *d) < 0))
            d = t.due;
    return d;
}

} // namespace

void queue_window_destroyed(HWND hwnd) {
    auto drop = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
    posted.erase(std::remove_if(posted.begin(), posted.end(), drop), posted.end());
    input_messages.erase(std::remove_if(input_messages.begin(), input_messages.end(), drop), input_messages.end());
    if (last_press.hwnd == hwnd) last_press = {};
}

void timers_window_destroyed(HWND hwnd) {
    timers.erase(std::remove_if(timers.begin(), timers.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
}

// Queues a message that TranslateMessage made: it is the next one taken.
void post_translated(const MSG& m) {
    posted.push_front(m);
    ++queued_serial;
}


BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
    backend::current().poll();
    MSG m;
    if (!fetch(&m, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0)) return FALSE;
    if (remove & PM_REMOVE) {
        message_time = m.time;
        message_pos = m.pt;
    }
    if (msg) *msg = m;
    return TRUE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    for (;;) {
        backend::current().poll();
        MSG m;
        if (end_session_requested) {
            // A modal loop ends as for the quit message and leaves the end of the session
            // pending; the outermost loop delivers it, with nothing on the stack that the
            // shut-down could free under it, and then ends as well.
            if (modal_loops == 0) {
                end_session_requested = false;
                deliver_end_session();
                // The quit that modal loops posted on their way out is the one answered now.
                quit_posted = false;
            }
            m = MSG{nullptr, WM_QUIT, 0, 0, GetTickCount(), mouse};
            if (msg) *msg = m;
            return FALSE;
        }
        if (fetch(&m, hwnd, filter_min, filter_max, true)) {
            message_time = m.time;
            message_pos = m.pt;
            if (msg) *msg = m;
            return m.message != WM_QUIT;
        }
        WaitMessage();
    }
}

BOOL GetInputState() {
    backend::current().busy();
    route_pending_input();
    for (const MSG& m : input_messages)
        if ((m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) || m.message == WM_LBUTTONDOWN ||
            m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN || m.message == WM_NCLBUTTONDOWN)
            return TRUE;
    return FALSE;
}

BOOL IsSessionEnding() { return end_session_requested ? TRUE : FALSE; }

namespace {

std::optional<uint32_t> earlier(std::optional<uint32_t> a, std::optional<uint32_t> b) {
    if (!a) return b;
    if (!b) return a;
    return static_cast<int32_t>(*b - *a) < 0 ? b : a;
}

// One wait of the backend for input or the deadline (and the next timer, of those falling
// due after `timers_after` when given), after showing the screen.
void wait_once(std::optional<uint32_t> deadline, std::optional<uint32_t> timers_after = std::nullopt) {
    wm::compose();
    backend::current().present();
    deadline = earlier(deadline, next_deadline(timers_after));
    // While a sound plays the wait wakes at least every 20 ms to feed it.
    if (audio_busy()) deadline = earlier(deadline, backend::current().now() + 20);
    const bool more = backend::current().wait(deadline);
    audio_service();
    if (!more) {
        std::fprintf(stderr, "quillora-player: waiting for input that can no longer come; ending\n");
        platform_forced_end_cleanup();
        backend::current().finish(2);
        std::exit(2);
    }
}

// Timers due at the time.
size_t timers_due(uint32_t now = GetTickCount()) {
    return static_cast<size_t>(
        std::count_if(timers.begin(), timers.end(), [now](const Timer& t) { return static_cast<int32_t>(now - t.due) >= 0; }));
}

} // namespace

BOOL WaitMessage() {
    wait_once(std::nullopt);
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask) {
    (void)wait_all;
    (void)wake_mask;
    if (count || handles) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // As on the desktop, messages that waited already when the call began (a loop that
    // peeks without removing keeps seeing them) do not wake it: only new ones do.
    backend::current().poll();
    route_pending_input();
    const uint32_t serial = queued_serial;
    // Timers due already wait to be taken: they neither wake the wait nor end it at once,
    // which would hold a virtual clock still for ever.
    const uint32_t began = GetTickCount();
    const size_t due = timers_due(began);
    std::optional<uint32_t> deadline;
    if (milliseconds != INFINITE) deadline = backend::current().now() + milliseconds;
    for (;;) {
        if (deadline && static_cast<int32_t>(backend::current().now() - *deadline) >= 0) return WAIT_TIMEOUT;
        wait_once(deadline, began);
        backend::current().poll();
        route_pending_input();
        if (queued_serial != serial || timers_due() > due) return WAIT_OBJECT_0;
    }
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), mouse});
    ++queued_serial;
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    wm::Window* w = wm::get(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return w->proc(hwnd, message, wParam, lParam);
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exit_code) {
    quit_posted = true;
    ++queued_serial;
    quit_code = exit_code;
}

DWORD GetMessageTime() { return message_time; }
DWORD GetMessagePos() { return static_cast<DWORD>(MAKELPARAM(message_pos.x, message_pos.y)); }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (elapse < 10) elapse = 10;  // the shortest period Windows allows
    if (!hwnd) {
        // Thread timers get an id of their own.
        UINT_PTR next = 1;
        for (const Timer& t : timers)
            if (!t.hwnd && t.id >= next) next = t.id + 1;
        id = next;
    }
    for (Timer& t : timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.due = GetTickCount() + elapse;
            t.proc = proc;
            return hwnd ? 1 : id;
        }
    timers.push_back(Timer{hwnd, id, elapse, GetTickCount() + elapse, proc});
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = mouse;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    input::mouse_move(x, y);
    return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

namespace queue {


bool end_session_pending() { return end_session_requested; }

ModalLoop::ModalLoop() { ++modal_loops; }
ModalLoop::~ModalLoop() { --modal_loops; }

void install_session_signals() {
    platform_starting = true;
    std::signal(SIGTERM, on_signal);
    std::signal(SIGHUP, on_signal);
    // A write to a connection whose other end has gone (the window system's server that
    // ended, a print server) fails with EPIPE, which its caller handles, instead of ending
    // the program before the session can end in order. Programs the player starts get the
    // default back (shell/exec.cpp).
    std::signal(SIGPIPE, SIG_IGN);
}

void platform_started() { platform_starting = false; }

void set_session_wake_fd(int fd) { session_wake_fd.store(fd); }

void reset() {
    posted.clear();
    raw_input.clear();
    input_messages.clear();
    active_before_focus_lost = nullptr;
    quit_posted = false;
    quit_code = 0;
    timers.clear();
    last_press = {};
    end_session_requested = false;
    modal_loops = 0;
}
const ResetAtStart reset_at_start(reset);

} // namespace queue

namespace input {

void mouse_move(int x, int y) { raw_input.push_back({RawInput::move, x, y, false, false, {}}); }
void mouse_button(int button, bool down) {
    if (button < 0 || button > 2) return;
    raw_input.push_back({RawInput::button, button, 0, down, false, {}});
}
void key(int virtual_key, bool down) {
    if (virtual_key <= 0 || virtual_key > 0xFE) return;
    // The keyboard's state is the keys' as they come, however long their messages wait to
    // be routed: a busy program that takes its input in sees a key held at once (Ctrl+Break
    // while a search runs). The generic key also stands for its left-hand key.
    async_key(virtual_key, down);
    if (virtual_key == VK_SHIFT || virtual_key == VK_CONTROL || virtual_key == VK_MENU)
        async_key(virtual_key == VK_SHIFT ? VK_LSHIFT : virtual_key == VK_CONTROL ? VK_LCONTROL : VK_LMENU, down);
    raw_input.push_back({RawInput::key, virtual_key, 0, down, false, {}});
}
void typed_key(int virtual_key, const std::string& ansi) {
    if (virtual_key <= 0 || virtual_key > 0xFE) return;
    async_key(virtual_key, true);
    raw_input.push_back({RawInput::key, virtual_key, 0, true, true, ansi});
}
void character(unsigned char ch) { raw_input.push_back({RawInput::character, ch, 0, false, false, {}}); }
void focus(bool gained) { raw_input.push_back({RawInput::focus, gained ? 1 : 0, 0, false, false, {}}); }
void close_main() {
    if (HWND main = wm::main_window()) PostMessageA(main, WM_CLOSE, 0, 0);
}
void end_session() { end_session_requested = true; }
POINT cursor() { return mouse; }
bool pending() { return !raw_input.empty() || !input_messages.empty(); }

} // namespace input

} // namespace win
