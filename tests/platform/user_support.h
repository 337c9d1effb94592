// Helpers of the user-interface tests: input injected as a person would give it.
#pragma once

#include "platform/user/input.h"
#include "platform/win.h"

#include <cstring>
#include <vector>

namespace user_test {

// Takes and dispatches every message that is waiting.
inline void pump() {
    win::MSG m;
    // The bound keeps a window that goes on producing messages while they are handled, such as one
    // that never validates its paint area, from hanging the test.
    int guard = 0;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE) && ++guard < 2000) {
        win::TranslateMessage(&m);
        win::DispatchMessageA(&m);
    }
}

inline void press(int vk, bool shift = false, bool ctrl = false) {
    // Modifiers go down before the key and come up after it, in reverse order, so the key is seen
    // while they are held and none stays down for the next press.
    if (shift) win::input::key(win::VK_SHIFT, true);
    if (ctrl) win::input::key(win::VK_CONTROL, true);
    win::input::key(vk, true);
    win::input::key(vk, false);
    if (ctrl) win::input::key(win::VK_CONTROL, false);
    if (shift) win::input::key(win::VK_SHIFT, false);
}

inline void click_at(int x, int y) {
    // The move comes first because the button calls carry no position of their own. Callers run
    // pump() afterwards to have the click handled.
    win::input::mouse_move(x, y);
    win::input::mouse_button(0, true);
    win::input::mouse_button(0, false);
}

// Writes a dialog template in the layout that the resource compiler produces.
struct Template {
    std::vector<uint8_t> bytes;
    // Offset of the control count, which the constructor writes as zero and control() raises with
    // each entry it appends.
    size_t count_at = 0;
    void u16(uint32_t v) {
        // Low byte first: 0x1234 is stored as 0x34, 0x12. Bits above the sixteenth are dropped, so
        // a negative coordinate keeps its 16-bit two's complement form.
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void str(const char* s) {
        bytes.insert(bytes.end(), s, s + std::strlen(s));
        bytes.push_back(0);
    }
    Template(win::DWORD style, int cx, int cy, const char* caption) {
        u32(style);
        u32(0);
        // Two 32-bit values precede the count, so this offset is 8.
        count_at = bytes.size();
        u16(0);
        for (int v : {0, 0, cx, cy}) u16(static_cast<uint32_t>(v));
        str("");
        str(caption);
        u16(8);
        str("MS Sans Serif");
    }
    void control(const char* cls, int id, const char* text, win::DWORD style, int x, int y, int cx, int cy) {
        u32(style | win::WS_CHILD | win::WS_VISIBLE);
        u32(0);
        for (int v : {x, y, cx, cy, id}) u16(static_cast<uint32_t>(v));
        str(cls);
        str(text);
        uint32_t n = bytes[count_at] + 1u;
        bytes[count_at] = static_cast<uint8_t>(n);
    }
};

} // namespace user_test
