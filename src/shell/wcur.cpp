#include "shell/wcur.h"

#include "platform/win.h"
#include "shell/shell.h"

namespace {

int depth = 0;
int frame = 0;
win::DWORD next_frame_time = 0;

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
    if (win::HCURSOR c = win::LoadCursorA(shell_instance(), win::MAKEINTRESOURCEA(frame))) win::SetCursor(c);
}

void wcur_end() {
    // Nested requests count down; the arrow returns when the outermost one ends.
    if (depth == 0) return;
    if (--depth == 0) win::SetCursor(win::LoadCursorA(nullptr, win::MAKEINTRESOURCEA(win::IDC_ARROW)));
}

int wcur_depth() { return depth; }
int wcur_frame() { return frame; }
