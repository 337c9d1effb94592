// The program instance and its main window: the two handles that windows, dialogs and
// the texts of the string table are made with. The shell sets them where it makes them
// (the instance on entry, the main window when it is created and when it is destroyed);
// until then both are null.
#pragma once

#include "platform/win.h"

win::HINSTANCE app_instance();
void app_set_instance(win::HINSTANCE instance);
win::HWND app_main_window();
void app_set_main_window(win::HWND hwnd);
