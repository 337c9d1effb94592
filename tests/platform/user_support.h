// Helpers of the user-interface tests: input injected as a person would give it.
#pragma once

#include "platform/user/wm.h"
#include "platform/win.h"

namespace user_test {

// Takes and dispatches every message that is waiting.
inline void pump() {
    win::MSG m;
    int guard = 0;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE) && ++guard < 2000) {
        win::TranslateMessage(&m);
        win::DispatchMessageA(&m);
    }
}

inline void press(int vk, bool shift = false, bool ctrl = false) {
    if (shift) win::input::key(win::VK_SHIFT, true);
    if (ctrl) win::input::key(win::VK_CONTROL, true);
    win::input::key(vk, true);
    win::input::key(vk, false);
    if (ctrl) win::input::key(win::VK_CONTROL, false);
    if (shift) win::input::key(win::VK_SHIFT, false);
}

inline void click_at(int x, int y) {
    win::input::mouse_move(x, y);
    win::input::mouse_button(0, true);
    win::input::mouse_button(0, false);
}

} // namespace user_test
