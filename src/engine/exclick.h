// Mouse dispatch: the presentation window's mouse messages, while the run goes, record
// the click for the system variables, let a button object take the press, have clicks on
// hot spots and hot objects judged, offer other clicks to the icon the kernel waits at,
// drag movable objects (held to their limits by motion) and judge where they are dropped
// against target areas, and keep the mouse captured between press and release in one of
// its capture states.
#pragma once

#include "platform/win.h"
#include "store/nd.h"

#include <cstdint>

// Capture states.
enum : int {
    EXCLICK_NONE = 0, EXCLICK_BUTTON = 1, EXCLICK_HIGHLIGHT = 2, EXCLICK_DRAG = 3, EXCLICK_DRAG_SENSITIVE = 4,
    EXCLICK_OTHER_DRAG = 6, EXCLICK_ROUTED = 7, EXCLICK_PENDING = 8,
};

struct LastClick {
    int32_t x = 0, y = 0;
    uint32_t ticks = 0;
    int double_click = 0;
};

void exclick_button_down(int32_t x, int32_t y, int double_click);
void exclick_button_up(int32_t x, int32_t y);
void exclick_mouse_move(int32_t x, int32_t y);
// Right and middle buttons: the object under the point gets the message.
void exclick_other_button(win::UINT message, int32_t x, int32_t y);
const LastClick& exclick_get_last_click();
[[nodiscard]] int exclick_state();
// Routes the mouse to the callbacks until the button is released.
using ExclickCallback = void (*)(int32_t x, int32_t y);
void exclick_capture_mouse(ExclickCallback move, ExclickCallback release);
// Called once after a button object's release, then cleared.
using ExclickPostRelease = void (*)(int32_t a, int32_t b);
void exclick_set_post_release(ExclickPostRelease callback, int32_t a, int32_t b);
// Builds a click event and judges it: 1 when a response matched (or is held for release).
[[nodiscard]] int exclick_judge_click(int32_t x, int32_t y, int double_click, NodeId object_icon, int16_t object_kind);
// Back to state 0 without a release (the end of a run).
void exclick_reset();
