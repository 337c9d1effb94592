// The engine's side of the presentation window: the window handler that sees every
// message of the presentation window before the main window procedure, where the user
// records files live, the cover window, and the end of the window at quit.
#pragma once

#include "base/fsp.h"
#include "base/layout.h"
#include "platform/win.h"

#include <cstdint>

// Determines the records folder: the setting RecordsLocation of the settings file under
// the section named by the piece's base name (no piece: none), else under [Directory],
// else the folder Q3W_DATA in the Windows folder.
void exw_init_records_location(Fsp piece);
// The records folder as last determined (ends in a backslash; empty when none).
[[nodiscard]] const char* exw_records_folder();
// The records spec of a piece: the records folder, the piece's base name and the
// extension "rec". 0 or a code; the caller frees *out.
[[nodiscard]] int exw_records_spec(Fsp piece, Fsp* out);
// At quit: saves the run state (not forced), sends the quit message to the modules, ends
// the run and destroys the window.
void exw_destroy_window(win::HWND window);

// The engine's window handler: 1 when the message is finished (the caller then returns
// *result), 0 when the main window procedure goes on with it.
int exw_handle_message(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam,
                       win::LRESULT* result);
// The presentation window is the active window.
[[nodiscard]] int exw_is_active();
// Which messages exw_flush_input removes from the presentation window's queue.
constexpr int EXW_FLUSH_MOUSE = 1;
constexpr int EXW_FLUSH_KEYS = 2;
void exw_flush_input(int which);
// A popup over the window, one pixel larger each way, shown without activation; it
// paints nothing and takes no clicks. Answers the cover (the caller destroys it).
win::HWND exw_create_cover_window(win::HWND window);

// The record of a mouse message that a window of the player forwards with WM_COPYDATA.
constexpr win::ULONG_PTR EXW_FORWARDED_MOUSE = 1224;
constexpr unsigned EXW_FORWARDED_MOUSE_SIZE = 10;
// The message, its wParam, the point (screen) and the short handle of the sender window.
struct ForwardedMouse {
    uint16_t message, wparam;
    int16_t x, y;
    uint16_t sender;
};
inline constexpr auto EXW_FORWARDED_MOUSE_LAYOUT = layout::table<ForwardedMouse, EXW_FORWARDED_MOUSE_SIZE>(
    layout::u16("message", 0, &ForwardedMouse::message), layout::u16("wparam", 2, &ForwardedMouse::wparam),
    layout::s16("x", 4, &ForwardedMouse::x), layout::s16("y", 6, &ForwardedMouse::y),
    layout::u16("sender", 8, &ForwardedMouse::sender));
constexpr win::UINT EXW_MSG_MOUSE_FORWARDED = 1225;
constexpr win::UINT EXW_MSG_APP_ACTIVATE = 1124;
