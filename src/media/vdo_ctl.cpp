// The Controller: a floating window of nine buttons that play, step and stop the video
// player of the current Video icon.
#include "media/vdo.h"

#include "base/app.h"
#include "base/bytes.h"
#include "present/btn_ctl.h"
#include "present/font.h"
#include "present/scr.h"
#include "present/wnd.h"
#include "present/woid.h"
#include "store/nd.h"

#include <algorithm>
#include <string>

namespace {

constexpr char CLASS_NAME[] = "vdo_wind_class";
constexpr unsigned STR_TITLE = 6716;
constexpr int WINDOW_KIND = 222;
constexpr int STOCK_FONT = 7;
constexpr uint16_t ITEM_POSITION = 8;
constexpr int BUTTON_SIZE = 28;
constexpr int FIRST_BUTTON = 11;
constexpr int LAST_BUTTON = 19;
// The button numbers of ids 11-19: fast, normal and slow backwards, step back, stop, step
// forward, slow, normal and fast forwards.
constexpr int BUTTON_NUMBERS[] = {14, 16, 15, 17, 18, 19, 22, 20, 21};

// Commands sent straight to the player; playing itself goes through vdo_play_to.
enum : uint16_t { STEP_FORWARD = 6, STEP_BACK = 7, STOP = 8, SPEED = 9 };

// Null while there is no Controller. vdo_create_controller does nothing when this is set, so a
// second window cannot appear.
win::HWND controller = nullptr;
win::HFONT controller_font = nullptr;

// The speed is stored before vdo_play_to runs, since that call plays at the stored speed; the
// player is also told it directly.
void play_at(int16_t speed, int32_t frame, bool backwards) {
    vdo_set_speed(speed);
    vdo_player(SPEED, speed);
    vdo_play_to(frame, backwards);
}

win::LRESULT controller_proc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    switch (message) {
    // A button click arrives with the button's id in the low word. The focus then goes back to the
    // presentation window, so that keys keep reaching it.
    case win::WM_COMMAND:
        vdo_controller_command(win::LOWORD(wParam));
        if (scr_get_window()) win::SetFocus(scr_get_window());
        return 0;
    case win::WM_LBUTTONDOWN:
        if (scr_get_window()) win::SetFocus(scr_get_window());
        return 0;
    case win::WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 still
        // counts as SC_CLOSE, 0xF060. Answering 0 keeps the default handling from destroying the
        // window and leaves that to vdo_destroy_controller, which also unregisters it.
        if ((wParam & 0xFFF0) == win::SC_CLOSE) {
            vdo_forget_current();
            vdo_destroy_controller();
            return 0;
        }
        break;
    case win::WM_DESTROY:
        // vdo_destroy_controller has already cleared the handle when this arrives, so the test
        // holds for a window destroyed another way, such as together with its owner, the main
        // window. A stale handle would block the next Controller.
        if (window == controller) {
            controller = nullptr;
            controller_font = nullptr;
        }
        break;
    default: break;
    }
    return woid_default_proc(window, message, wParam, lParam);
}

bool register_class() {
    win::WNDCLASSA wc{};
    // Registering a class name twice fails, so a class left from an earlier Controller counts as
    // success.
    if (win::GetClassInfoA(app_instance(), CLASS_NAME, &wc)) return true;
    wc.style = win::CS_DBLCLKS;
    wc.lpfnWndProc = controller_proc;
    wc.hInstance = app_instance();
    wc.hCursor = win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_ARROW));
    // Windows accepts a system colour index plus one in place of a brush.
    wc.hbrBackground = reinterpret_cast<win::HBRUSH>(static_cast<intptr_t>(win::COLOR_WINDOW + 1));
    wc.lpszClassName = CLASS_NAME;
    return win::RegisterClassA(&wc) != 0;
}

// The icon's saved position, or the bottom-left corner inside the presentation window;
// either is shifted to lie on the screen.
win::POINT place_for(int32_t icon, int width, int height) {
    win::POINT at{0, 0};
    uint16_t length = 0;
    const uint8_t* item = icon ? nd_group_item_find(static_cast<NodeId>(icon), ITEM_POSITION, &length) : nullptr;
    // The item holds two little-endian 16-bit coordinates, x then y. The signed cast keeps
    // negative positions: bytes F6 FF read as -10, which the clamp below turns into 0. A shorter
    // item is ignored.
    if (item && length >= 4) {
        at = {static_cast<int16_t>(get_le16(item)), static_cast<int16_t>(get_le16(item + 2))};
    } else if (win::HWND p = scr_get_window()) {
        win::RECT r{};
        win::GetClientRect(p, &r);
        win::POINT corner{r.left, r.bottom};
        win::ClientToScreen(p, &corner);
        at = {corner.x, corner.y - height};
    }
    const int screen_w = win::GetSystemMetrics(win::SM_CXSCREEN);
    const int screen_h = win::GetSystemMetrics(win::SM_CYSCREEN);
    // std::clamp needs an upper bound no lower than its lower one, so a window wider than the
    // screen gets 0. On a 1920 pixel screen a window 250 wide starts at 1670 at most.
    at.x = std::clamp(static_cast<int>(at.x), 0, std::max(0, screen_w - width));
    at.y = std::clamp(static_cast<int>(at.y), 0, std::max(0, screen_h - height));
    return at;
}

} // namespace

void vdo_create_controller(int32_t icon) {
    if (controller) return;
    if (!register_class() || !btn_register_custbutt_class()) return;
    char title[64];
    if (win::LoadStringA(nullptr, STR_TITLE, title, sizeof title) <= 0) title[0] = 0;
    const int width = 2 * woid_get_frame_width() + 241;
    const int height = woid_get_caption_height() + woid_get_frame_bottom() + 25;
    // Created without WS_VISIBLE at a provisional 100, 100: it stays hidden until its buttons are
    // in and place_for has found its position.
    controller = win::CreateWindowExA(win::WS_EX_WINDOWEDGE | win::WS_EX_TOOLWINDOW | win::WS_EX_TOPMOST, CLASS_NAME,
                                      title, win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::WS_DLGFRAME, 100,
                                      100, width, height, app_main_window(), nullptr, app_instance(), nullptr);
    if (!controller) return;
    controller_font = font_stock_handle(STOCK_FONT);
    for (int id = FIRST_BUTTON; id <= LAST_BUTTON; ++id) {
        // Buttons 28 pixels wide stand 27 apart, so neighbours overlap by one pixel: id 11 starts
        // at -1 and its last column is 26, where id 12 starts.
        const int x = id == LAST_BUTTON ? 215 : 27 * (id - FIRST_BUTTON) - 1;
        win::HWND b = win::CreateWindowExA(0, BTN_CUSTBUTT_CLASS, "", win::WS_CHILD | win::WS_VISIBLE, x, -1, BUTTON_SIZE,
                                           BUTTON_SIZE, controller, reinterpret_cast<win::HMENU>(static_cast<intptr_t>(id)),
                                           app_instance(), nullptr);
        if (!b) continue;
        win::SendMessageA(b, BTN_CB_SET_NUMBER, static_cast<win::WPARAM>(BUTTON_NUMBERS[id - FIRST_BUTTON]), 0);
        win::SendMessageA(b, win::WM_SETFONT, reinterpret_cast<win::WPARAM>(controller_font), 0);
    }
    wnd_register(controller, WINDOW_KIND, 0);
    scr_refresh();
    const win::POINT at = place_for(icon, width, height);
    win::SetWindowPos(controller, nullptr, at.x, at.y, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    win::ShowWindow(controller, win::SW_SHOWNOACTIVATE);
    if (scr_get_window()) win::SetFocus(scr_get_window());
}

// Does nothing without a Controller. The globals are cleared before DestroyWindow because
// WM_DESTROY comes back into controller_proc during that call.
void vdo_destroy_controller() {
    if (!controller) return;
    win::HWND window = controller;
    controller = nullptr;
    controller_font = nullptr;
    wnd_unregister(window);
    win::DestroyWindow(window);
}

win::HWND vdo_controller() { return controller; }

// The start frame may lie past the length, so the two are sorted: start 500 and length 100 give
// the range 100 to 500. An unknown length comes as 0xFFFF and becomes the upper end.
void vdo_controller_command(int id) {
    const int32_t start = vdo_start_frame(vdo_current_icon());
    const int32_t length = std::max(vdo_length(), 0);
    const int32_t lo = std::min(start, length);
    const int32_t hi = std::max(start, length);
    switch (id) {
    case 11: play_at(5, lo, true); break;
    case 12: play_at(3, lo, true); break;
    case 13: play_at(1, lo, true); break;
    case 14:
        // Stepping stops at the ends of the range: with lo at 100 the player steps back from 101
        // but not from 100.
        if (vdo_frame() > lo) vdo_player(STEP_BACK);
        break;
    case 15: vdo_player(STOP); break;
    case 16:
        if (vdo_frame() < hi) vdo_player(STEP_FORWARD);
        break;
    case 17: play_at(1, hi, false); break;
    case 18: play_at(3, hi, false); break;
    case 19: play_at(5, hi, false); break;
    default: break;
    }
}
