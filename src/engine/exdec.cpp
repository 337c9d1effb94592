/*
 * Runs a Decision as a loop driven by messages to exdec_executor. Entering resets the counters and
 * starts the time limit; each continue message tests the repeat rule and raises EXBR_JUDGING when
 * another path is due; the wait message then chooses a child and enters it, and the jump-into
 * message records that child as used. What remains to be played is kept as a mark on each child,
 * the number of paths run as a count on the Decision. Continue has to come before the wait,
 * because without the flag no path is started.
 */
#include "engine/exdec.h"

#include "base/check.h"
#include "engine/exbr.h"
#include "engine/exclock.h"
#include "engine/exeval.h"
#include "engine/experm.h"
#include "engine/exj.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/exdata.h"
#include "engine/exwind.h"
#include "platform/platform.h"
#include "platform/win.h"

#include <cstdlib>

namespace {

constexpr NodeSelector REPEAT_MODE = nd_selector(2, 0, 5, 0xE0);
constexpr NodeSelector SELECTION = nd_selector(2, 0, 3, 0x18);
constexpr NodeSelector RESET_ON_ENTRY = nd_selector(2, 0, 1, 2);
constexpr NodeSelector SHOW_COUNTDOWN = nd_selector(2, 0, 2, 4);
constexpr int DECISION_EVENT = 14;
// Children are walked at most this many steps, so a damaged sibling chain ends.
constexpr int CHILD_LIMIT = 0x10000;

// Set from the time-out until the next continue message. While it stands, enter leaves the
// Decision's counters and clock alone, and continue_paths ends the repeat.
NodeId expired_marker = 0;

int repeat_mode(NodeId icon) { return nd_property(icon, REPEAT_MODE); }

// The walk cannot be stopped from inside f, so callers that want the first match guard with a
// variable of their own.
template <class F> void each_child(NodeId icon, F f) {
    int guard = 0;
    for (NodeId c = nd_first_child(icon); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard) f(c);
}

// A set bit means the path is still available in this round; running the path clears it.
bool not_taken(NodeId child) { return (exdata_word(child) & EXDATA_PATH_NOT_TAKEN) != 0; }
void set_not_taken(NodeId child, bool on) {
    const uint16_t w = exdata_word(child);
    exdata_set_word(child, static_cast<uint16_t>(on ? (w | EXDATA_PATH_NOT_TAKEN) : (w & ~EXDATA_PATH_NOT_TAKEN)));
}

// Asked before the first path as well as between paths, so a rule that already holds on entry runs
// no path at all.
bool repeat_finished(NodeId icon) {
    switch (repeat_mode(icon)) {
    case EXDEC_REPEAT_ONCE: return exbr_get_count(icon) > 0;
    case EXDEC_REPEAT_ALL_PATHS: {
        bool all = true;
        each_child(icon, [&](NodeId c) { all = all && exdata_times(c) != 0; });
        return all;
    }
    // With a count of 3, paths start at counts 0, 1 and 2 and the repeat ends at 3. The expression
    // is evaluated anew each time, so it may change while the Decision repeats.
    case EXDEC_REPEAT_TIMES: return exbr_get_count(icon) >= exeval_get_int(icon, EXEVAL_DECISION_REPEAT_COUNT, 1);
    case EXDEC_REPEAT_UNTIL_INPUT: return exdec_interrupted() != 0;
    case EXDEC_REPEAT_UNTIL_TRUE: return exeval_get_bool(icon, EXEVAL_DECISION_UNTIL, true);
    default: return true;
    }
}

// A random number in lo..hi from the generator seeded at program start.
int32_t random_in(int32_t lo, int32_t hi) { return lo + std::rand() % (hi - lo + 1); }

NodeId choose_path(NodeId icon) {
    int32_t marked = 0;
    each_child(icon, [&](NodeId c) { marked += not_taken(c) ? 1 : 0; });
    // Once every path is used, all are marked again and a new round begins: three sequential paths
    // repeated five times run as 1, 2, 3, 1, 2.
    if (marked == 0) {
        each_child(icon, [&](NodeId c) {
            set_not_taken(c, true);
            ++marked;
        });
    }
    if (marked == 0) return 0;
    switch (nd_property(icon, SELECTION)) {
    case EXDEC_SEQUENTIAL: {
        NodeId first = 0;
        each_child(icon, [&](NodeId c) {
            if (!first && not_taken(c)) first = c;
        });
        return first;
    }
    case EXDEC_RANDOM_UNUSED: {
        // k counts down over marked children only. With paths 1, 3 and 4 marked and k = 2, path 1
        // brings it to 1 and path 3 to 0, so path 3 is chosen.
        int32_t k = random_in(1, marked);
        NodeId chosen = 0;
        each_child(icon, [&](NodeId c) {
            if (!chosen && not_taken(c) && --k == 0) chosen = c;
        });
        return chosen;
    }
    case EXDEC_RANDOM_ANY: {
        // Marks are ignored here, so the same path can come up twice in a row.
        const int32_t count = exbr_count_paths(icon);
        return count > 0 ? nd_nth_child(random_in(1, count), icon, 2) : 0;
    }
    case EXDEC_CALCULATED: {
        const int32_t n = exeval_get_int(icon, EXEVAL_DECISION_PATH, 0);
        // Path numbers outside the children choose nothing.
        return n > 0 ? nd_nth_child(n, icon, 2) : 0;
    }
    default: return 0;
    }
}

void enter(NodeId icon) {
    exbr_select(icon, 1);
    if (exbr_count_paths(icon) <= 0 || icon == expired_marker) return;
    // Without this option the marks outlive the visit: a sequential Decision that runs one path
    // per entry plays path 1, then 2, then 3 on successive entries.
    if (nd_property(icon, RESET_ON_ENTRY)) each_child(icon, [](NodeId c) { set_not_taken(c, true); });
    exbr_set_count(icon, 0);
    exbr_set_selected(icon, 0);
    exbr_set_flag(icon, EXBR_TIME_EXPIRED, false);
    // The all-paths repeat reads these counts; left over from an earlier visit, they would end it
    // at once.
    each_child(icon, [](NodeId c) { exdata_clear_times(c); });
    exbr_timer_control(icon, CLK_START);
    // A limit of 0 or below is no limit.
    // A clock that cannot be made leaves the decision without its limit; nothing to undo.
    if (const int32_t limit = exeval_get_ms(icon, EXEVAL_DECISION_TIME_LIMIT)) ignore_result(exclock_start_clock(icon, limit, nd_property(icon, SHOW_COUNTDOWN), 0));
    if (repeat_mode(icon) == EXDEC_REPEAT_UNTIL_INPUT) exdec_set_interrupt(1);
}

void leave(NodeId icon) {
    exobj_erase(icon, EXOBJ_KIND_CLOCK);
    exbr_timer_control(icon, CLK_PAUSE);
    exk_services().signal_event(DECISION_EVENT, icon);
    if (repeat_mode(icon) == EXDEC_REPEAT_UNTIL_INPUT) exdec_set_interrupt(0);
    experm_notify_event(2, ND_DECISION, static_cast<int32_t>(icon));
}

void continue_paths(NodeId icon) {
    // Lowered first, so that every early return below leaves begin_waiting with nothing to start.
    exbr_set_flag(icon, EXBR_JUDGING, false);
    if (expired_marker != 0) {
        expired_marker = 0;
        return;
    }
    if (exbr_count_paths(icon) <= 0 || repeat_finished(icon)) return;
    exbr_set_flag(icon, EXBR_JUDGING, true);
    // The calculation runs before every path.
    exeval_run_calc(icon);
}

// A path is used up here, when it is entered, and not when choose_path picks it.
void jump_into(NodeId icon, NodeId child) {
    exbr_set_selected(icon, static_cast<int32_t>(child));
    set_not_taken(child, false);
    exdata_add_time(child);
    exbr_add_count(icon, 1);
    exk_services().signal_event(DECISION_EVENT, icon);
}

// Paths that never wait keep the player busy: before each path the platform is asked for
// input as a long calculation asks, so that input that came meanwhile is found waiting
// (a script's input falls due by the processor time the paths took).

namespace {
void reset_process_state() { expired_marker = 0; }
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

bool nothing_waiting() {
    win::GetInputState();
    win::MSG msg{};
    // PM_NOREMOVE leaves the message in the queue for its real handler.
    return exkey_pending() == 0 && !win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_NOREMOVE);
}

void begin_waiting(NodeId icon) {
    if (repeat_mode(icon) != EXDEC_REPEAT_ONCE) {
        // Queued input and window messages are handled before the next path starts.
        if (exk_state()->state == EXK_WAIT) {
            // Second pass: the earlier call found input and went into the wait state, so the path
            // may start now without looking again.
            exk_set_state(EXK_LEAVE);
        } else if (nothing_waiting()) {
            exwind_update_screen();
        } else {
            exk_set_state(EXK_WAIT);
            return;
        }
    }
    if (!exbr_get_flag(icon, EXBR_JUDGING)) return;
    if (const NodeId path = choose_path(icon)) exj_enter_child(icon, path, EXJ_ERASE | EXJ_FROM_OUTSIDE);
}

} // namespace

int exdec_executor(IconMessage* m) {
    const NodeId icon = static_cast<NodeId>(m->icon);
    switch (m->message) {
    case EXK_MSG_ENTER:
    case EXK_MSG_REENTERED: enter(icon); return 0;
    case EXK_MSG_LEAVE:
    case EXK_MSG_LEFT_BY_JUMP: leave(icon); return 0;
    case EXK_MSG_CONTINUE: continue_paths(icon); return 0;
    case EXK_MSG_JUMP_INTO: jump_into(icon, static_cast<NodeId>(m->argument)); return 0;
    case EXK_MSG_BEGIN_WAIT: begin_waiting(icon); return 0;
    default: return 0;
    }
}

void exdec_time_expired(NodeId decision) {
    exbr_set_flag(decision, EXBR_TIME_EXPIRED, true);
    // Must be set before the jump, since re-entry reads it; enter then returns before it would
    // clear EXBR_TIME_EXPIRED.
    expired_marker = decision;
    // Out of memory leaves the run where it is, which is all this caller could do.
    ignore_result(exj_jump(decision, EXJ_ERASE));
}

NodeId exdec_expired_marker() { return expired_marker; }

void exdec_clear_expired_marker() { expired_marker = 0; }

// The second argument clears the taken state, so arming again forgets an earlier click or key.
void exdec_set_interrupt(int32_t value) { exk_set_decision_interrupt(value, 0); }

// Answers 1 once per arming; the value stays set beside the taken state, and exdec_interrupted
// needs both.
int exdec_take_interrupt() {
    if (exk_decision_interrupt() == 0 || exk_decision_interrupt_taken() != 0) return 0;
    exk_set_decision_interrupt(exk_decision_interrupt(), 1);
    return 1;
}

int exdec_interrupted() { return exk_decision_interrupt() != 0 && exk_decision_interrupt_taken() != 0; }

void exdec_replace_selection(NodeId icon) {
    if (icon == 0) {
        const NodeId decision = exk_get_decision();
        if (decision == 0 || nd_type(decision) != ND_DECISION) return;
        bool any_left = false;
        each_child(decision, [&](NodeId c) { any_left = any_left || not_taken(c); });
        if (!any_left && nd_property(decision, SELECTION) == EXDEC_RANDOM_UNUSED) {
            each_child(decision, [](NodeId c) { set_not_taken(c, true); });
            return;
        }
        // In sequential mode with all three paths used and path 3 selected, only path 3 is marked,
        // so it is the next choice.
        if (const NodeId selected = static_cast<NodeId>(exbr_get_selected(decision))) set_not_taken(selected, true);
        return;
    }
    if (nd_type(icon) == ND_DECISION) each_child(icon, [](NodeId c) { set_not_taken(c, true); });
    else if (nd_parent_is_decision(icon)) set_not_taken(icon, true);
}
