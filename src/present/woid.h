// Windoids: the player's small floating tool windows, which stay above the presentation,
// hide while the program is inactive and come back when it is activated. They use the
// system's small-caption frame.
#pragma once

#include "platform/win.h"

// Window properties of a windoid.
constexpr char WOID_PROP_WINDOID[] = "Windoid";  // 1 while it exists
constexpr char WOID_PROP_ACTIVE[] = "Active";    // the last activation state it was told
constexpr char WOID_PROP_HIDDEN[] = "Hidden";    // stays hidden when the program is activated
constexpr char WOID_PROP_HEIGHT[] = "Height";

// The tail of a windoid's window procedure: WM_NCACTIVATE draws the caption active or
// inactive and answers 1; a shown windoid loses "Hidden"; on the program's activation it
// is shown without activation unless its owner is minimized or "Hidden" is set, on
// deactivation a visible one is hidden and its owner told WM_NCACTIVATE(0); creation sets
// "Windoid" and "Active", destruction removes the properties; everything else goes to
// DefWindowProc.
win::LRESULT woid_default_proc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
// The properties alone: set at WM_NCCREATE, removed at WM_NCDESTROY, "Hidden" removed
// when the window is shown.
void woid_keep_properties(win::HWND window, win::UINT message, win::WPARAM wParam);
// Whether the window has the "Windoid" property.
bool woid_is_windoid(win::HWND window);
// The main window's WM_NCACTIVATE: losing the activation to a windoid (lParam, the window
// gaining it) keeps its caption active. True when it answered, with the result.
bool woid_keep_caption_active(win::HWND window, win::WPARAM wParam, win::LPARAM lParam, win::LRESULT* result);

// Metrics: the caption height is the system's small-caption height; the side frame is the
// non-client border width + 2, the bottom frame the border width + 3.
int woid_get_caption_height();
// Reads the caption height again (after a change of the system settings); answers and
// remembers the change from the height before.
int woid_update_caption_height();
int woid_caption_height_change();
int woid_get_frame_width();
int woid_get_frame_bottom();
