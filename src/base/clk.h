// The millisecond clock and pausable timers.
#pragma once

#include "base/fix.h"
#include "base/layout.h"

#include <cstdint>

// Measures elapsed time, stopped while paused or while any pause reason is set. Its
// stored form in saved records is 6 bytes: i32 time, reason bits, paused flag.
struct PausableTimer {
    int32_t time;     // start time while running, elapsed milliseconds while stopped
    uint8_t reasons;  // 0x01, 0x02
    uint8_t paused;
};
inline constexpr auto CLK_TIMER_LAYOUT = layout::table<PausableTimer, 6>(
    layout::s32("time", 0, &PausableTimer::time), layout::u8("reasons", 4, &PausableTimer::reasons),
    layout::u8("paused", 5, &PausableTimer::paused));

enum ClockTimerOp {
    CLK_START = 0,
    CLK_RESUME = 1,
    CLK_PAUSE = 2,
    CLK_SET_REASON1 = 3,
    CLK_CLEAR_REASON1 = 4,
    CLK_SET_REASON2 = 5,
    CLK_CLEAR_REASON2 = 6,
};

[[nodiscard]] int clk_init();
void clk_shutdown();
uint32_t clk_now_ms();
int32_t clk_timer_control(PausableTimer* timer, int op);
uint32_t clk_timer_elapsed(const PausableTimer* timer);
Fixed clk_timer_fraction(const PausableTimer* timer, int32_t period);
void clk_timer_set_elapsed(PausableTimer* timer, uint32_t elapsed);
// Counts whole periods of the elapsed time; answers 1 (writing nothing) once `limit`
// periods have passed (limit 0: no limit), else 0 with *out the position inside the
// current period scaled to `scale`.
[[nodiscard]] int clk_timer_cycles(const PausableTimer* timer, int32_t period, int32_t scale, int32_t limit, int32_t* out);
