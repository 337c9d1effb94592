// The wait cursor of long operations: requests nest, and while one is open the cursor
// is animated through its frames once the operation has lasted 1.5 seconds.
#pragma once

// The cursor resources of the frames: the first request stands at the first, and every
// step after it shows the next of the four that follow, round and round.
constexpr int WCUR_FIRST_FRAME = 100;
constexpr int WCUR_LAST_FRAME = 104;

void wcur_begin();
// Called while a long operation runs: shows the next frame when it is due.
void wcur_tick();
// Closes one request; the last one shows the piece's cursor again.
void wcur_end();
[[nodiscard]] int wcur_depth();
[[nodiscard]] int wcur_frame();
