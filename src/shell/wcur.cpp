#include "shell/wcur.h"

#include "platform/platform.h"
#include "platform/win.h"
#include "present/curs.h"

namespace {

int depth = 0;
int frame = 0;
win::DWORD next_frame_time = 0;

namespace {
void reset_process_state() {
    depth = 0;
    frame = 0;
    next_frame_time = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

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
    // The frames are cursor resources shown by number: the piece's cursor stays as it
    // was chosen, to come back when the wait ends.
    curs_set_standard(frame);
}

void wcur_end() {
    // Nested requests count down; the piece's cursor returns when the outermost one ends.
    if (depth == 0) return;
    if (--depth == 0) curs_show_piece_cursor();
}

int wcur_depth() { return depth; }
int wcur_frame() { return frame; }
