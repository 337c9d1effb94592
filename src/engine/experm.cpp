/*
 * Keeps the session statistics and the sync clock in one record, which the module procedure
 * starts, restores and saves as a block. The sync clock is two readings, sync_base and sync_mark:
 * equal while it runs, apart while it is paused, so its elapsed time is now less the base, or the
 * mark less the base. Pause, resume and save move these readings so that paused time is not
 * counted. A sync point set by experm_set_sync_point restarts the clock once experm_notify_event
 * reports the awaited event.
 */
#include "engine/experm.h"

#include "base/clk.h"
#include "platform/platform.h"

#include <cstring>

namespace {

SessionStats stats{};
// Equal to the base while the sync clock runs.
uint32_t sync_mark = 0;

namespace {
void reset_process_state() {
    stats = {};
    sync_mark = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

void reset_sync() {
    stats.sync_base = clk_now_ms();
    sync_mark = stats.sync_base;
}

// Paused by the run's pause: the mark stands where the pause began.
bool clock_stopped() { return sync_mark != stats.sync_base; }

} // namespace

void experm_encode(const SessionStats& s, uint8_t* b) { EXPERM_BLOCK_LAYOUT.encode(s, b); }
void experm_decode(const uint8_t* b, SessionStats* s) { EXPERM_BLOCK_LAYOUT.decode(b, *s); }

int experm_module_proc(ModuleMessage* m) {
    uint32_t now = clk_now_ms();
    switch (m->message) {
    case EX_MSG_BEGIN:
        if (m->first_start) {
            stats = SessionStats{};
            stats.sessions = 1;
            stats.first_date = stats.this_date = intl_now();
            stats.start_clock = now;
        }
        reset_sync();
        m->block_size = EXPERM_BLOCK_SIZE;
        if (m->block) experm_encode(stats, m->block);
        return 0;
    case EX_MSG_RESTORE: {
        if (m->block_size != EXPERM_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        experm_decode(m->block, &stats);
        sync_mark = stats.sync_base;
        ++stats.sessions;
        if (stats.save_clock != 0) {
            // The sync clock does not count the time between the last save and now.
            if (static_cast<int32_t>(stats.sync_base - stats.save_clock) < 0) {
                stats.sync_base += now - stats.save_clock;
                sync_mark = stats.sync_base;
            }
            // Whole seconds only: a start at 10000 and a save at 75500 add 65.
            stats.total_seconds += (stats.save_clock - stats.start_clock) / 1000;
        }
        stats.previous_date = stats.this_date;
        stats.this_date = intl_now();
        stats.start_clock = now;
        stats.save_clock = 0;
        return 0;
    }
    case EX_MSG_SAVE:
        stats.save_clock = now;
        if (clock_stopped()) {
            // Base and mark move together, so the elapsed time stays: base 1000, mark 4000 and a
            // save at 9000 store base 6000, still 3000 ms before the save clock.
            stats.sync_base += now - sync_mark;
            sync_mark = now;
        }
        if (m->block && m->block_size >= EXPERM_BLOCK_SIZE) experm_encode(stats, m->block);
        return 0;
    case EX_MSG_PAUSE:
        // A pause in the same millisecond as the reset takes a mark one higher, or the clock would
        // still read as running.
        sync_mark = now == stats.sync_base ? now + 1 : now;
        return 0;
    case EX_MSG_RESUME:
        if (clock_stopped()) {
            // Moves the base past the pause: base 1000, mark 4000 and a resume at 9000 give base
            // 6000, again 3000 ms elapsed.
            stats.sync_base = now + stats.sync_base - sync_mark;
            sync_mark = stats.sync_base;
        }
        return 0;
    default: return 0;
    }
}

void experm_get_stats(SessionStats* out) { *out = stats; }

uint32_t experm_total_seconds() { return (clk_now_ms() - stats.start_clock) / 1000 + stats.total_seconds; }

void experm_set_sync_point(int32_t kind, int32_t icon) {
    stats.sync_kind = kind;
    stats.sync_icon = icon;
}

void experm_notify_event(int32_t kind, int32_t event, int32_t icon) {
    if (kind != stats.sync_kind || stats.sync_icon == 0) return;
    if (icon != 0 && icon != stats.sync_icon) return;
    if (icon == 0 && event != ex_host().icon_type(stats.sync_icon)) return;
    reset_sync();
    stats.sync_kind = 0;
    stats.sync_icon = 0;
}

// While a sync point is awaited the clock does not count as paused, even if the run's pause has
// stopped it.
bool experm_sync_paused() { return stats.sync_kind == 0 && clock_stopped(); }

uint32_t experm_sync_elapsed_ms() {
    if (experm_sync_paused()) return sync_mark - stats.sync_base;
    return clk_now_ms() - stats.sync_base;
}

bool experm_sync_elapsed(double seconds) {
    if (experm_sync_paused()) return true;
    return stats.sync_kind == 0 && experm_sync_elapsed_ms() * 0.001 >= seconds;
}
