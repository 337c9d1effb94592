// The About box: a modal window with the product picture and the version text. It closes
// at the first key, click or command, or on its 3-second timer; in its closing mode (when
// the player quits) the timer closes it only once the layout's delay has passed.
#pragma once

#include "platform/win.h"

constexpr const char* ABOUT_CLASS = "QLAbout";
constexpr int ABOUT_DIALOG_ID = 1100;
constexpr int ABOUT_LAYOUT_TYPE = 261;
constexpr int ABOUT_LAYOUT_ID = 261;
constexpr int ABOUT_BITMAP_8BIT = 2;
constexpr int ABOUT_BITMAP_4BIT = 4;
constexpr int ABOUT_TIMER_ID = 1;
constexpr win::UINT ABOUT_TIMER_MS = 3000;

// Runs the box modally over the main window; closing 1 for its closing mode. Beeps when
// the class or the dialog cannot be made.
void about_box_show(int closing);
win::LRESULT about_box_wnd_proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
// Draws the picture that suits the DC's depth, centred in `area` (white around the
// 16-colour picture), with the palette it needs.
void about_draw_picture(win::HDC dc, const win::RECT& area);
