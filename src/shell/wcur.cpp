#include "shell/wcur.h"

#include "platform/win.h"

namespace {

int depth = 0;
int frame = 0;
win::DWORD next_frame_time = 0;
// The frame shown now, loaded from the program's cursor resources and destroyed once
// the next one (or the arrow) takes its place.
win::HCURSOR shown = nullptr;

void show(win::HCURSOR cursor) {
    if (!cursor) return;
    win::SetCursor(cursor);
    if (shown) win::DestroyCursor(shown);
    shown = cursor;
}

} // namespace

void wcur_begin() {
    if (depth++ == 0) {
        frame = WCUR_FIRST_FRAME;
        next_frame_time = win::GetTickCount() + 1500;
    }
}

void wcur_tick() {
    if (depth == 0) return;
    win::DWORD now = win::GetTickCount();
    if (static_cast<int32_t>(now - next_frame_time) < 0) return;
    next_frame_time = now + 500;
    frame = frame >= WCUR_LAST_FRAME ? WCUR_FIRST_FRAME + 1 : frame + 1;
    show(win::LoadCursorA(win::GetModuleHandleA(nullptr), win::MAKEINTRESOURCEA(frame)));
}

void wcur_end() {
    // Nested requests count down; the arrow returns when the outermost one ends.
    if (depth == 0) return;
    if (--depth == 0) {
        win::SetCursor(win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_ARROW)));
        if (shown) win::DestroyCursor(shown);
        shown = nullptr;
    }
}

int wcur_depth() { return depth; }
int wcur_frame() { return frame; }
