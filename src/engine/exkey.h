// The engine's input queue: key events of the presentation window wait here, at most 20,
// until the engine step takes them one at a time before a kernel step and offers each to
// the focus object and to the key dispatch. A key down that nobody takes goes back to the
// front of the queue.
#pragma once

#include "base/key.h"

#include <cstdint>

constexpr int EXKEY_QUEUE_SIZE = 20;

// Whether the event is to be queued; adjusts its modifier bits. A key down needs a key in
// bits 0-16 and loses Caps Lock and bit 21 (and Shift when the key gives a printable
// character); a character is always taken; a key up only for keys without a character of
// their own.
[[nodiscard]] int exkey_filter_event(InputEvent* event);
// Filters the event and appends it when the filter takes it.
void exkey_post_event(const InputEvent* event);
// Whether a key down belongs to the running piece wherever it was typed: Ctrl+Q, and the
// keys that the current responses name. The event is filtered first; 0 when the filter
// refuses it.
[[nodiscard]] int exkey_is_piece_key(const InputEvent* event);
// Appends the event; a full queue drops it.
void exkey_append(const InputEvent* event);
// Takes the first event: 1, or 0 when the queue is empty.
int exkey_pop(InputEvent* out);
// Puts an event back in front of the others; a full queue drops it.
void exkey_push_front(const InputEvent* event);
void exkey_flush_queue();
// The number of queued events.
[[nodiscard]] int exkey_pending();
// Whether the engine step has an event to take: a key down that was put back because
// nothing took it waits until the kernel moves on or a window message arrives, so that
// it does not keep the engine stepping without end.
[[nodiscard]] int exkey_input_ready();
// A window message arrived: a key down that was put back is offered again.
void exkey_wake();
// PressKey: a key down, then the character when the code has no modifiers and gives one,
// then a key up.
void exkey_press_key(KeyCode code);

// Takes one event and finishes it: 1; 0 when there was none, when the kernel waits for
// media, or when a key down was put back because nothing took it.
[[nodiscard]] int exkey_process_one();
// Offers a key down to the takers in their order: 1 when one took it.
[[nodiscard]] int exkey_dispatch(KeyCode code, int taken_by_focus);
// The focus object's answer to the event (0 when there is no focus object).
[[nodiscard]] int exkey_send_to_focus(const InputEvent* event);

// The last key taken from the queue and the one before it (the key system variables).
KeyCode exkey_last_key();
KeyCode exkey_previous_key();
