// The Decision icon's executor: it chooses which of its paths runs, how often, in which
// order and for how long, and keeps the interrupt that ends a repeat on a click or a key.
#pragma once

#include "engine/exk.h"
#include "store/nd.h"

#include <cstdint>

// Repeat modes and path selections of a Decision.
enum : int {
    EXDEC_REPEAT_ONCE = 0, EXDEC_REPEAT_ALL_PATHS = 2, EXDEC_REPEAT_TIMES = 3, EXDEC_REPEAT_UNTIL_INPUT = 4,
    EXDEC_REPEAT_UNTIL_TRUE = 5,
};
enum : int { EXDEC_SEQUENTIAL = 0, EXDEC_RANDOM_UNUSED = 1, EXDEC_RANDOM_ANY = 2, EXDEC_CALCULATED = 3 };

int exdec_executor(IconMessage* message);
// The time-limit clock's report that a Decision's time ran out: the Decision is re-entered
// and finishes without starting another path.
void exdec_time_expired(NodeId decision);
// The Decision whose time limit has just run out (0 none).
NodeId exdec_expired_marker();
// Forgets the marker: it belongs to the run that ends.
void exdec_clear_expired_marker();
// The interrupt that ends a repeat until a click or a key: arming it (value 1) or
// disarming it (value 0); taking it (1 when it was armed and not yet taken); whether it
// is armed and taken.
void exdec_set_interrupt(int32_t value);
int exdec_take_interrupt();
[[nodiscard]] int exdec_interrupted();
// ReplaceSelection: puts paths back into play for random selection without replacement.
// A Decision gets all its paths back; a path of a Decision gets itself back; without an
// icon (0) the current Decision's selected path comes back, or all its paths when none
// is left and it selects at random among the unused ones.
void exdec_replace_selection(NodeId icon);
