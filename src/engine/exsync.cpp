// SyncPoint marks the event the sync clock waits for; SyncWait lets the engine run, with
// waiting messages dispatched, until the event has come and the seconds have passed.
#include "engine/exsync.h"

#include "engine/ex.h"
#include "engine/exclock.h"
#include "engine/exk.h"
#include "engine/experm.h"
#include "expr/ev_sysfunc.h"
#include "platform/win.h"
#include "store/nd.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Awaited kinds of the sync clock.
constexpr int32_t SYNC_START = 1;
constexpr int32_t SYNC_END = 2;
// The longest single wait for a message, so the clock is looked at again.
constexpr win::DWORD WAIT_SLICE_MS = 100;

NodeId executing_icon() { return static_cast<NodeId>(exk_state()->current); }

// Without an argument the start of the executing icon is awaited, with 1 its end, with 2
// an Interaction's end (the end of any other icon). The start of an icon of types 4-8
// has come already: the clock restarts at once.
int32_t sync_point(int count, Value* args) {
    const NodeId icon = executing_icon();
    const int32_t option = count > 0 ? args[0].u.integer : 0;
    const int32_t kind = option == 1 || option == 2 ? SYNC_END : SYNC_START;
    experm_set_sync_point(kind, static_cast<int32_t>(icon));
    const int type = icon ? nd_type(icon) : 0;
    if (kind == SYNC_START && type >= ND_INTERACTION && type <= ND_CALC)
        experm_notify_event(SYNC_START, type, static_cast<int32_t>(icon));
    return 0;
}

int32_t sync_wait(int count, Value* args) {
    const double seconds = count > 0 ? args[0].u.real : 0.0;
    if (experm_sync_paused()) return 0;
    const NodeId icon = executing_icon();
    const ExShellHooks& shell = ex_shell_hooks();
    exk_begin_media_wait();
    while (!experm_sync_elapsed(seconds) && executing_icon() == icon && !shell.quit_requested()) {
        ex_run_step(0x7FFF);
        const int pumped = shell.pump_one_message();
        if (pumped == 2) break;
        if (pumped == 0) {
            const double left_ms = seconds * 1000.0 - experm_sync_elapsed_ms();
            const win::DWORD slice =
                left_ms > 0 ? static_cast<win::DWORD>(std::min(std::ceil(left_ms), double(WAIT_SLICE_MS))) : 1;
            win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, slice, win::QS_ALLINPUT);
        }
    }
    exk_end_media_wait();
    return 0;
}

int32_t time_out_go_to(int count, Value* args) {
    const int32_t id = count > 0 ? args[0].u.integer : 0;
    exclock_set_timeout_icon(id != 0 && nd_id_valid(static_cast<NodeId>(id)) ? static_cast<NodeId>(id) : 0);
    return 0;
}

SysFuncHandler integer_form(SysFuncInteger f) { return {nullptr, f, nullptr, nullptr}; }

} // namespace

void exsync_register() {
    static const SysFuncProc rows[] = {
        {sysfn::TimeOutGoTo, integer_form(time_out_go_to)},
        {sysfn::SyncPoint, integer_form(sync_point)},
        {sysfn::SyncWait, integer_form(sync_wait)},
    };
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
}
