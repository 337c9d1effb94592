// Button controls: child windows that show buttons. "custbutt" draws a button of the
// running piece's button set, with the window text as its label; "BmpButt" is a push
// button, check box or radio button showing bitmap n + 800 of the program.
#pragma once

#include "platform/win.h"

inline constexpr const char* BTN_CUSTBUTT_CLASS = "custbutt";
inline constexpr const char* BTN_BMPBUTT_CLASS = "BmpButt";

// Messages of "custbutt".
constexpr win::UINT BTN_CB_SET_NUMBER = 1025;   // wParam: the button number
constexpr win::UINT BTN_CB_SET_CHECKED = 1026;  // wParam: checked
constexpr win::UINT BTN_CB_GET_NUMBER = 1027;
constexpr win::UINT BTN_CB_GET_CHECKED = 1028;
constexpr win::UINT BTN_CB_RESET_STATE = 1029;  // state word 0
constexpr win::UINT BTN_CB_SET_STATE = 1030;    // wParam: the state word

// Messages of "BmpButt".
constexpr win::UINT BTN_BB_SET_STATE = 1224;   // wParam: set or clear the state bit
constexpr win::UINT BTN_BB_GET_STATE = 1226;
// wParam the bitmap number; lParam 0 the normal one, low word: the one while set, high
// word: both.
constexpr win::UINT BTN_BB_SET_BITMAP = 1228;

// Window styles of "BmpButt" besides the bitmap number in the low byte.
constexpr win::LONG BTN_BB_THIN = 0x800;
constexpr win::LONG BTN_BB_CHECK_BOX = 0x1000;
constexpr win::LONG BTN_BB_FLAT = 0x2000;
constexpr win::LONG BTN_BB_BITMAP_ONLY = 0x4000;
constexpr win::LONG BTN_BB_RADIO = 0x8000;
constexpr win::LONG BTN_BB_BLACK_FRAME = 0x800000;

// Register the classes; 1 when they exist afterwards.
int btn_register_custbutt_class();
int btn_register_bmpbutt_class();
