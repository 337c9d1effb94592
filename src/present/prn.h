// Printing the screen: the default printer kept open with its settings between prints,
// the printer's properties dialog before each print, and one page holding the screen (or
// the player's topmost window) as a 16-colour image at 96 screen pixels an inch, shrunk
// to fit when it would not. Dialog 223 says that printing is under way and offers Cancel.
#pragma once

#include "platform/win.h"

constexpr int PRN_DIALOG_ID = 223;
constexpr int PRN_ITEM_STATE = 100;
constexpr int PRN_ITEM_DETAIL = 115;
constexpr int PRN_MESSAGE = 36;
constexpr int PRN_STRING_PRINTING = 3362;
// Sub-strings of message 36.
constexpr int PRN_NO_PRINTER = 1;
constexpr int PRN_NO_CAPTURE = 5;
constexpr int PRN_NO_BITMAPS = 6;
// The buffers of the default printer's three parts.
constexpr int PRN_NAME_SIZE = 80;

// Opens the default printer (when not yet open), makes its saved settings (when there are
// none) and lets the user edit them in the printer's properties dialog. 1, or 0 after
// message 36 with sub-string 1.
int prn_setup();
// Prints one page: the whole screen when asked, or when the presentation window is as tall
// as the screen; else the main window's topmost child (or the main window). Reports its
// own failures.
void prn_print_screen(int whole_screen);
// Closes the printer and frees the saved settings.
void prn_release();
// The system's settings changed in a section (null: all of them): when the default
// printer's settings no longer match the saved ones, the printer is released.
void prn_on_ini_change(const char* section);
// 1 while saved settings are kept.
int prn_has_settings();

// WIN.INI's [windows] device split into its three parts (each at most 79 characters;
// blanks after the commas skipped; a third comma stays in the port); a missing part is empty.
void prn_get_default(char* device, char* driver, char* port);

// Printer pixels per screen pixel for a printer of these resolutions and page, and a
// screen of this size: the natural 96 dpi scale, shrunk to 99 % of the fit when the fit is
// at most 1.01.
struct PrnScale {
    double x;
    double y;
};
PrnScale prn_fit_scale(int dpi_x, int dpi_y, int page_width, int page_height, int screen_width, int screen_height);
// The scale of the printer DC for the screen's size (kept for the print under way).
PrnScale prn_compute_scale(win::HDC dc);
// The printed size of an image: each side times its scale, truncated.
win::SIZE prn_scaled_size(int width, int height, PrnScale scale);
