/*
 * Keeps the two handles in file-local variables, so other code reaches them only through these
 * plain, unchecked accessors.
 */
#include "base/app.h"

namespace {

win::HINSTANCE instance_handle = nullptr;
win::HWND main_window = nullptr;

} // namespace

win::HINSTANCE app_instance() { return instance_handle; }
void app_set_instance(win::HINSTANCE instance) { instance_handle = instance; }
win::HWND app_main_window() { return main_window; }
void app_set_main_window(win::HWND hwnd) { main_window = hwnd; }
