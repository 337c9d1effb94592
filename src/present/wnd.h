// The presentation window's layout: the piece's stage (a screen-size setting or a stored
// rect), the window sized and placed for it with or without its title bar, the
// presentation rect, the window's minimum and maximum tracking sizes, the system caption
// metrics that a piece may force, and covering an always-on-top task bar. Also the few
// window geometry steps the layout needs.
#pragma once

#include "base/layout.h"
#include "platform/win.h"
#include "store/nd.h"

#include <cstdint>

// Options of the piece node (node 1).
constexpr NodeSelector WND_OPT_SCREEN_SIZE = 0x020004F0;
constexpr NodeSelector WND_OPT_NO_TITLE_BAR = 0x02000102;
constexpr NodeSelector WND_OPT_MENU_BAR = 0x02000204;
constexpr NodeSelector WND_OPT_MENU_OVERLAY = 0x02010640;
constexpr NodeSelector WND_OPT_CENTRE = 0x02080780;
constexpr NodeSelector WND_OPT_CAPTION_METRICS = 0x020A0204;
// The stored rect: item 21 of the piece node's group, laid out as WND_STORED_RECT_LAYOUT.
constexpr uint16_t WND_STORED_RECT_ITEM = 21;
// The stored rect's value; a negative size counts by its absolute value.
struct WndStoredRect {
    int left, top, width, height;
};
constexpr uint32_t WND_STORED_RECT_SIZE = 8;
inline constexpr auto WND_STORED_RECT_LAYOUT = layout::table<WndStoredRect, WND_STORED_RECT_SIZE>(
    layout::s16("left", 0, &WndStoredRect::left), layout::s16("top", 2, &WndStoredRect::top),
    layout::s16("width", 4, &WndStoredRect::width), layout::s16("height", 6, &WndStoredRect::height));

// The system caption metrics a piece may force.
constexpr int WND_FORCED_CAPTION_HEIGHT = 20;
constexpr int WND_FORCED_MENU_HEIGHT = 17;
constexpr int WND_FORCED_BORDER_WIDTH = 1;
// The smallest size the window may be tracked to.
constexpr int WND_MIN_TRACK_WIDTH = 200;
constexpr int WND_MIN_TRACK_HEIGHT = 50;

// WM_CREATE of the main window: keeps the system's non-client metrics (new shell) and
// parks the window off screen at (-150, -150), 50 x 50, until a piece lays it out.
void wnd_on_create(win::HWND window);
// SM_CYMENU + 1.
int wnd_get_menu_height();
// The stage size of a screen-size setting.
win::SIZE wnd_get_screen_size(int setting);
// The stage of a setting: the stored rect's place (and for setting 2 its size), else
// (0, 0); answers whether the piece has a stored rect.
bool wnd_get_stage_rect(int setting, win::RECT* out);
// The stage as the window is laid out for it.
void wnd_get_layout_rect(win::RECT* out);
// The layout rect less the menu bar where the piece has one.
void wnd_get_presentation_rect(win::RECT* out);
bool wnd_is_full_screen();
bool wnd_is_caption_offscreen();
// Sizes and places the window for the piece; with `only_if_changed` a window that
// already has the place and size is left alone. A full-screen stage is placed for the
// run's paused state, which the caller gives.
void wnd_layout_presentation(win::HWND window, int only_if_changed, bool paused);
// Centres the window on the screen (the part below its caption bar), kept reachable.
void wnd_centre(win::HWND window);
// Centres a window (a dialog) on the screen by its whole rect, without sizing or activating it.
void wnd_centre_on_screen(win::HWND window);
void wnd_on_display_change(win::HWND window);
void wnd_on_get_min_max_info(win::MINMAXINFO* info);
void wnd_on_size(win::HWND window);
void wnd_on_move(win::HWND window);
// Shows or hides the caption bar; the client area stays where it is.
void wnd_show_title_bar(win::HWND window, int show);
// Forces caption height 20, menu height 17 and border width 1 when the piece asks for
// them (new shell), else puts back what it forced.
void wnd_override_caption_metrics();
void wnd_restore_caption_metrics();
// With the no-title-bar option, once: maximizes the window over an always-on-top task bar
// that it would overlap; uncovering shows it normally again.
void wnd_cover_taskbar(win::HWND window);
void wnd_uncover_taskbar(win::HWND window);
// With the flag, client coordinates of the main window to screen coordinates.
void wnd_client_to_screen(win::POINT* point, int flag);
void wnd_client_to_screen(win::RECT* rect, int flag);
// The rect item (four i16: left, top, right, bottom) of an icon's group, its top-left
// (and with `both_corners` its bottom-right) in screen coordinates when asked; false
// when the icon has no such item of at least 8 bytes.
bool wnd_get_icon_rect(NodeId icon, uint16_t item, win::RECT* out, int to_screen, int both_corners);

// Window geometry.
// Moves the rect up or left where it passes the screen's bottom or right edge, then down
// or right where it passes the top or left edge.
void wnd_keep_on_screen(win::RECT* rect);
// The window rect of a client area of that size for the styles, its top-left at (x, y).
win::RECT wnd_rect_for_client(win::DWORD style, bool menu, int x, int y, int width, int height);
// The same with the client area's top-left at (x, y).
win::RECT wnd_rect_for_client_at(win::DWORD style, bool menu, int x, int y, int width, int height);
// Widths of the frame on each side (client rect against window rect).
win::RECT wnd_get_frame_insets(win::HWND window);
// Moves without sizing or activating, trying up to five times until the window rect
// starts at (x, y).
void wnd_move(win::HWND window, int x, int y);
// Sizes without moving or activating.
void wnd_resize(win::HWND window, int width, int height);

// --- the player's windows ------------------------------------------------------------------
// Windows the player registers, by handle: the dialog id for its dialogs (100-102, 222,
// 228, and 229 for message boxes), or 1, 3 and 5 for windows also announced to the
// embedding layer.
constexpr int WND_KIND_OLE_FRAME = 1;
constexpr int WND_KIND_OLE_DOCUMENT = 3;
constexpr int WND_KIND_OLE_OBJECT = 5;
// Sent to a window as it is activated (wParam 1) or deactivated (0), before
// WM_NCACTIVATE; an answer other than 0 keeps the focus where it is.
constexpr win::UINT WND_MSG_ACTIVATE = 1124;
// The least part of a window kept inside the main window's client area.
constexpr int WND_REACHABLE_MARGIN = 6;

// Where windows of kinds 1, 3 and 5 are announced to the embedding layer and withdrawn;
// until it installs its table (null: none) nothing is announced.
struct WndOleHooks {
    void (*register_window)(win::HWND window, int kind);
    void (*unregister_window)(win::HWND window);
};
void wnd_set_ole_hooks(const WndOleHooks* hooks);

// Makes the empty window list and reads the windoid caption height; 0 when out of memory.
int wnd_init();
// Frees the list (shut-down).
void wnd_term();
// Adds the window, or gives a registered one the new kind and data; 0 when out of memory.
int wnd_register(win::HWND window, int kind, int32_t data);
void wnd_unregister(win::HWND window);
// The data and kind of a registered window; 0 when it is not registered.
int32_t wnd_get_data(win::HWND window);
int wnd_get_kind(win::HWND window);
// The registered window of that kind with the lowest handle; none when there is none.
win::HWND wnd_find_by_kind(int kind);
// SetCapture and ReleaseCapture, remembering the capturing window.
void wnd_set_capture(win::HWND window);
void wnd_release_capture();
// The parent of a child window; none for a top-level window.
win::HWND wnd_get_parent(win::HWND window);
// The top-left corner and the rect in the parent's client coordinates (screen for a
// top-level window).
win::POINT wnd_get_position(win::HWND window);
win::RECT wnd_get_rect(win::HWND window);
win::RECT wnd_get_client_rect(win::HWND window);
win::SIZE wnd_get_client_size(win::HWND window);
// Keeps a screen rect reachable in the main window's client area M: with the flag, a
// rect that does not touch M is first kept on the screen; then its top goes to at most
// M.bottom - 6 and at least M.top, its left to at most M.right - 6 and its right to at
// least M.left + 6.
void wnd_keep_reachable(win::RECT* rect, int flag);
// Raises the window to the top of its siblings and enables it.
void wnd_bring_to_top(win::HWND window);
// Puts the window behind `other` (on top when none), without activating it.
void wnd_place_behind(win::HWND window, win::HWND other);
// Enables or disables every sibling that follows the window, except one.
void wnd_enable_following(win::HWND window, win::HWND except, bool enable);
// Activating: a 1 x 1 caret, WND_MSG_ACTIVATE and WM_NCACTIVATE with 1, the window made
// the active one and given the focus unless it answered WND_MSG_ACTIVATE with non-zero.
// Deactivating: both messages with 0, and the active window forgotten when it was this.
void wnd_activate(win::HWND window, bool on);
// The player's active window; none when there is none.
win::HWND wnd_active_window();
// Deactivates the window when it is the active one, unregisters and destroys it; after the
// active window the main window's top child is activated.
void wnd_destroy(win::HWND window);
