// The time-limit clock (execution module 18): clocks of time-limit responses, Decision
// and Wait icons are engine objects of kind 5 that own a pausable timer, are driven by an
// engine task of kind 4 and may show a countdown face; when the time is up the clock
// fires its icon. The module also keeps the inactivity time-out, which jumps to (or
// calls) a set icon after a set time without keyboard or mouse input. At program start
// the module registers its object class and the system variables TimeRemaining and
// TimeOutLimit.
#pragma once

#include "base/clk.h"
#include "base/fix.h"
#include "base/layout.h"
#include "engine/ex.h"
#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

constexpr int16_t EXCLOCK_BLOCK_SIZE = 16;
// The engine-object kind of a clock.
constexpr int16_t EXCLOCK_KIND = 5;
// The clock's class data, after the 54-byte display-object head: 70 bytes in all.
constexpr uint32_t EXCLOCK_DATA_SIZE = 16;
// Clock flags.
constexpr uint8_t EXCLOCK_RESPONSE = 0x01;
constexpr uint8_t EXCLOCK_EXPIRED = 0x04;
// A shown clock's square: the clock position inflated by this on each side.
constexpr int EXCLOCK_HALF_SIZE = 17;
constexpr int EXCLOCK_FACE_RADIUS = 11;
constexpr int EXCLOCK_HIT_RADIUS = 12;
// The glyph of the dial, whose hot spot is its centre.
constexpr int EXCLOCK_DIAL_GLYPH = 51;

struct ClockData {
    uint8_t shown;
    PausableTimer timer;
    int32_t limit;
    uint8_t flags;
    int32_t icon;
};
inline constexpr auto EXCLOCK_DATA_LAYOUT = layout::table<ClockData, EXCLOCK_DATA_SIZE>(
    layout::u8("shown", 0, &ClockData::shown), layout::nested("timer", 1, &ClockData::timer, CLK_TIMER_LAYOUT),
    layout::s32("limit", 7, &ClockData::limit), layout::u8("flags", 11, &ClockData::flags),
    layout::s32("icon", 12, &ClockData::icon));

// The saved block of module 18: the inactivity time-out's icon and limit, and the engine
// task that counts it.
struct ClockTimeout {
    int32_t icon;
    int32_t limit;
    int32_t task_icon;
    int32_t task_value;
};
inline constexpr auto EXCLOCK_BLOCK_LAYOUT = layout::table<ClockTimeout, EXCLOCK_BLOCK_SIZE>(
    layout::s32("icon", 0, &ClockTimeout::icon), layout::s32("limit", 4, &ClockTimeout::limit),
    layout::s32("task_icon", 8, &ClockTimeout::task_icon), layout::s32("task_value", 12, &ClockTimeout::task_value));

// The class data as EXCLOCK_DATA_LAYOUT lays it out.
void exclock_encode(const ClockData& clock, uint8_t* out);
void exclock_decode(const uint8_t* in, ClockData* clock);

// The period of a clock's task: limit / 128 below 1,280,128 ms, else 10,000 ms; at
// least 1 ms.
[[nodiscard]] int32_t exclock_interval(int32_t limit_ms);
// The end of the pie sector of fraction f (16.16) on a circle of the radius around the
// centre, from 12 o'clock counter-clockwise through 31/32 of a turn times f.
win::POINT exclock_sector_end(win::POINT centre, int radius, Fixed fraction);
// Draws the face of a clock whose time is at fraction f into its bounds.
void exclock_draw_face(win::HDC dc, const win::RECT* bounds, Fixed fraction);
// The class procedure of clock objects.
int32_t exclock_class_proc(uint8_t* object, int16_t message, DisplayMessage* block);

// The callback of engine tasks of kind 4: nonzero keeps the task.
[[nodiscard]] int exclock_task(int32_t icon, int32_t value);

// --- clocks -----------------------------------------------------------------------------------
// Creates the icon's clock unless it has one and starts it; a shown clock stands on the
// icon's clock position. 0 when the clock could not be made.
[[nodiscard]] int exclock_start_clock(NodeId icon, int32_t limit_ms, int shown, int is_response);
// Starts the icon's clock again with the limit (not when keep_expired is set and it has
// expired), shown again when it is shown.
void exclock_restart_clock(NodeId icon, int32_t limit_ms, int keep_expired);
// The second pause reason of the icon's clock: the time stands while it is set.
void exclock_suspend(NodeId icon);
void exclock_resume(NodeId icon);
// Pauses the clocks of every child of the icon.
void exclock_pause_children(NodeId icon);
// TimeRemaining: the smallest positive time left, in milliseconds, on the clocks of the
// icon and of its children; 0 when none.
[[nodiscard]] int32_t exclock_time_remaining(NodeId icon);

// --- the inactivity time-out ---------------------------------------------------------------
void exclock_set_timeout_icon(NodeId icon);
void exclock_set_timeout_seconds(double seconds);
// TimeOutLimit: the limit in seconds.
double exclock_timeout_limit();
void exclock_start_timeout();
void exclock_stop_timeout();
// Armed: a limit and an icon are set, the run is not stopped and the presentation window
// exists. Running: the time-out's task is scheduled.
[[nodiscard]] bool exclock_timeout_armed();
[[nodiscard]] bool exclock_timeout_running();

int exclock_module_proc(ModuleMessage* message);
