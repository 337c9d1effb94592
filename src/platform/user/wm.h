// Internals of the window manager shared by the files of the user half of the platform
// layer. Not for the system's own code.
#pragma once

#include "platform/types.h"

#include <optional>
#include <string>
#include <vector>

namespace win::wm {

struct WindowClass {
    std::string name;  // as registered
    UINT style = 0;
    WNDPROC proc = nullptr;
    int cls_extra = 0;
    int wnd_extra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menu_name;
    std::vector<uint8_t> extra;
};

// A scroll bar's range, page, position and the part held down while it is tracked.
struct ScrollState {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    int pressed = -1;  // SB_LINEUP ..., SB_THUMBTRACK while the thumb is dragged
    int track_pos = 0;
    int drag_offset = 0;  // where along the thumb it was taken
};

struct Window {
    HWND self = nullptr;
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    std::string text;
    std::string host_text;  // the host's spelling of `text` (UTF-8), when it was set so
    RECT rect{};          // window rectangle in screen coordinates
    RECT normal_rect{};   // the restored rectangle while minimized or maximized
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;   // top-level windows only
    LONG_PTR id = 0;        // a child's id (the hMenu of its creation)
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR user_data = 0;
    std::vector<uint8_t> extra;
    std::vector<HWND> children;  // z-order, topmost first
    bool has_update = false;
    bool erase_pending = false;
    RECT update{};  // client coordinates
    bool destroying = false;
    bool frame_active = false;  // the caption is drawn active
    std::vector<std::pair<std::string, HANDLE>> props;  // SetPropA, names in upper case
    RECT nc{};                  // the client area's offsets inside `rect`, from WM_NCCALCSIZE
    bool nc_valid = false;
    HWND last_active_popup = nullptr;
    ScrollState scroll[2];  // the WS_HSCROLL and WS_VSCROLL bars (SB_HORZ, SB_VERT)
    bool no_redraw = false;  // WM_SETREDRAW FALSE: invalidation is ignored
};

Window* get(HWND hwnd);
// Top-level windows in z-order, topmost first.
const std::vector<HWND>& top_levels();
// The offsets of the client area inside the window rectangle for a style.
RECT client_insets(DWORD style, DWORD ex_style);
// The offsets that the default non-client area takes for the window's styles.
RECT default_insets(const Window& w);
// Asks the window for its client area (WM_NCCALCSIZE) and keeps the answer.
void recalc_frame(HWND hwnd);
// Draws the default non-client area, clipped to `area` (screen coordinates; null or 1:
// all of it).
void nc_paint(HWND hwnd, HRGN area);
// The HT... code of a screen point for the default non-client area.
LRESULT nc_hit_test(Window* w, POINT pt);
// The window's WS_HSCROLL (SB_HORZ) or WS_VSCROLL (SB_VERT) bar in window coordinates;
// false when it has none. Tracking a press on one sends WM_HSCROLL or WM_VSCROLL until
// the button is released.
bool scroll_bar_rect(const Window& w, int bar, RECT* rect);
void track_scroll_bar(HWND hwnd, int bar, POINT screen_pt);
// Menu bars: whether the window has one, drawing it, the hit test inside the window
// (window coordinates), tracking it from a click (screen point), a mnemonic or the
// keyboard, or the system menu instead.
bool has_menu_bar(const Window& w);
// The height of the menu bar (SM_CYMENU a row; 0 without one).
int menu_bar_height(const Window& w);
void paint_menu_bar(HWND hwnd, HDC dc);
LRESULT menu_hit(Window* w, POINT local);
void track_bar(HWND hwnd, POINT* click, unsigned char key_char, bool system);
void menu_window_destroyed(HWND hwnd);
// The client rectangle in screen coordinates.
RECT client_screen_rect(const Window& w);
// The parts of a window (its whole rectangle, or only its client area) that are not
// covered by windows above it or outside its parents, in screen coordinates.
std::vector<RECT> visible_rects(HWND hwnd, bool client_only);
// Marks the screen as needing the frames and the desktop drawn again.
void mark_dirty(const RECT& screen_rect);
// Draws the desktop and the non-client areas where the screen is dirty and invalidates
// the client areas there, so their windows repaint them.
void compose();
// Whether the screen is still to be composed or a shown window still to paint a part of
// itself: what the screen shows now is not yet all drawn.
bool drawing_pending();
// The window under a screen point (the deepest visible child), passing over the windows
// in `skip` (those that answered HTTRANSPARENT) to the ones beneath them.
HWND window_at(POINT pt, const std::vector<HWND>& skip);
// The main window of the program: the first top-level window created that still exists.
HWND main_window();
// Cursors: lays the current cursor over a copy of the screen (rows of 8-bit RGB, top row
// first) at the mouse position while the display count is >= 0; keeps a mouse position
// inside the ClipCursor rectangle; forgets every created cursor and the cursor state.
void cursor_overlay(uint8_t* rgb, int width, int height);
// Video overlays: each window may have one picture (width x height pixels of 0x00RRGGBB,
// top row first) stretched over a screen rectangle, shown wherever the window's visible
// client area there has the key colour. A null or empty rectangle removes it; null bits
// keep the picture given before. Laid over a copy of the screen before the cursor.
BOOL set_video_overlay(HWND window, const RECT* place, COLORREF key, int width, int height, const uint32_t* bits);
void video_overlay(uint8_t* rgb, int width, int height);
// Whether an overlay may show now: one with a picture over a window that is visible,
// whose place meets the window's visible client area.
bool video_overlay_shown();
// The xrgb form covers the screen area `area`: row 0 of `pixels` is its top row.
void video_overlay_xrgb(uint32_t* pixels, size_t pitch, const RECT& area);
// A cursor from the bytes of a cursor resource (null when they are not a monochrome
// cursor of at most 32 x 32).
HCURSOR cursor_from_resource(const uint8_t* data, DWORD size);
POINT clip_cursor_point(POINT pt);
void reset_cursors();
// The sizes a window may take (WM_GETMINMAXINFO asked with the standard ones filled in).
MINMAXINFO min_max_info(HWND hwnd);
// Moves (`sizing` false) or sizes a window until the button is released or Enter or Esc
// is pressed (Esc puts it back). `edge` is the WMSZ_... side that a sizing drag moves (0 with
// the keyboard: the first arrow chooses); `start` is where the mouse was pressed.
void track_size_move(HWND hwnd, bool sizing, int edge, bool by_mouse, POINT start);
// An icon from the bytes of an icon resource (null when they hold no sound 32 x 32 picture).
HICON icon_from_resource(const uint8_t* data, size_t size);
// Draws an icon at 16 x 16 (its small picture, or the large one made smaller).
bool draw_small_icon(HDC hdc, int x, int y, HICON icon);
// The non-client metrics changed: every window's frame is computed and drawn again.
void metrics_changed();
// Puts the non-client metrics back to the standard ones.
void reset_metrics();
// Frees every window and class, forgets the focus and the caret with its blink timer, and
// puts the metrics and the blink time back (tests start from nothing).
void reset_all();

// What a desktop backend shows of the virtual screen, in screen coordinates: the main
// window's client area with its menu bar once the main window is laid out (`main`), its
// caption as the title (UTF-8) and whether it has a caption bar; before that, the client
// area of the other top-level window on top (a message box, the Open dialog), with the
// pop-ups over it, its caption the title: the desktop's frame is the window's only one.
// `window` is the window shown; `centred` says whether it is centred on the screen across
// and down (by its whole rect, or by the part below its caption bar), so that the desktop
// centres its own frame; `full_screen`, whether the main window's frame covers the whole
// screen from beyond its top-left corner (a stage that covers the screen, its caption
// above it). False when nothing is to be shown.
struct HostView {
    RECT area{};
    bool main = false;
    bool decorated = true;
    std::string title;
    HWND window = nullptr;
    bool centred[2] = {false, false};
    bool full_screen = false;
};
bool host_view(HostView* view);
// From now on every other shown top-level window is moved wholly inside the main window's
// area (as far as it fits) whenever the screen is composed.
void keep_windows_inside_main(bool on);
void keep_inside_main();
// The cursor shown now: its size, hot spot and planes (one byte a pixel, 0 or 1); false
// while the cursor is hidden. `serial` changes whenever the cursor shown changes.
struct ShownCursor {
    int width = 0, height = 0;
    POINT hotspot{};
    const std::vector<uint8_t>* and_bits = nullptr;
    const std::vector<uint8_t>* xor_bits = nullptr;
    HCURSOR handle = nullptr;
};
bool shown_cursor(ShownCursor* out);

} // namespace win::wm

namespace win::input {

// The session ends (SIGTERM, SIGHUP): WM_QUERYENDSESSION and WM_ENDSESSION to every
// top-level window, then the quit message, when the outermost loop next asks for a
// message.
void end_session();
POINT cursor();
bool pending();
void reset();

} // namespace win::input

namespace win::queue {

// Held by each modal loop of the platform while it runs (see IsSessionEnding).
class ModalLoop {
  public:
    ModalLoop();
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;
};
// Empties the queue and timers (tests).
void reset();

} // namespace win::queue
