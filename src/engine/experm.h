// Execution module 2: the session statistics (the number of sessions, their dates, the
// time spent) and the sync clock that SyncPoint and SyncWait use.
#pragma once

#include "base/intl.h"
#include "base/layout.h"
#include "engine/ex.h"

#include <cstdint>

constexpr int16_t EXPERM_BLOCK_SIZE = 38;

// The saved block of module 2 as the engine keeps it.
struct SessionStats {
    uint16_t sessions;
    DateValue first_date;
    DateValue previous_date;
    DateValue this_date;
    uint32_t start_clock;  // millisecond clock at the start of this session
    uint32_t save_clock;   // millisecond clock at the last save, 0 none
    uint32_t total_seconds;  // of the earlier sessions
    uint32_t sync_base;
    int32_t sync_icon;  // awaited sync icon, 0 none
    int32_t sync_kind;  // 0 none, 1 start events, 2 end events
};

inline constexpr auto EXPERM_BLOCK_LAYOUT = layout::table<SessionStats, EXPERM_BLOCK_SIZE>(
    layout::u16("sessions", 0, &SessionStats::sessions), layout::u32("first_date", 2, &SessionStats::first_date),
    layout::u32("previous_date", 6, &SessionStats::previous_date), layout::u32("this_date", 10, &SessionStats::this_date),
    layout::u32("start_clock", 14, &SessionStats::start_clock), layout::u32("save_clock", 18, &SessionStats::save_clock),
    layout::u32("total_seconds", 22, &SessionStats::total_seconds), layout::u32("sync_base", 26, &SessionStats::sync_base),
    layout::s32("sync_icon", 30, &SessionStats::sync_icon), layout::s32("sync_kind", 34, &SessionStats::sync_kind));

// The stored form, 38 bytes little endian.
void experm_encode(const SessionStats& stats, uint8_t* block);
void experm_decode(const uint8_t* block, SessionStats* stats);

int experm_module_proc(ModuleMessage* message);

void experm_get_stats(SessionStats* out);
uint32_t experm_total_seconds();
void experm_set_sync_point(int32_t kind, int32_t icon);
// A start (kind 1) or end (kind 2) event of an icon whose type code is `event`; icon 0
// when the report names no icon.
void experm_notify_event(int32_t kind, int32_t event, int32_t icon);
[[nodiscard]] bool experm_sync_paused();
uint32_t experm_sync_elapsed_ms();
// The test of SyncWait: true when the sync clock is paused, or when no event is awaited
// and at least `seconds` have passed.
[[nodiscard]] bool experm_sync_elapsed(double seconds);
