/*
 * Runs an Interaction icon through its messages: entering it, waiting, entering a matched
 * response, branching when that response is finished, and leaving. The JUDGING flag carries the
 * decision between steps: response_finished sets it and clears it again when exques_take_branch
 * has settled where to go, and begin_waiting waits only while it is set. Displays that a
 * cursor-in-area response leaves on screen pass through three steps, deferred, pending and armed,
 * held in file state. The entries, jumps and calls themselves are carried out by the jump
 * functions, which the branch and enter functions here choose between.
 */
#include "engine/exques.h"

#include "base/trace.h"
#include "engine/exans.h"
#include "engine/exbr.h"
#include "engine/exbtn.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/exhylk.h"
#include "engine/exj.h"
#include "engine/experm.h"
#include "engine/exjdg.h"
#include "engine/exmark.h"
#include "engine/exmisc.h"
#include "engine/exobj.h"
#include "engine/exscore.h"
#include "engine/exwind.h"
#include "expr/varstore.h"
#include "platform/platform.h"

namespace {

// Bounds the walk over an icon's children at 65536, so a chain of links that loops back still
// ends.
constexpr int CHILD_LIMIT = 0x10000;
constexpr NodeSelector ERASE_TRANSITION = nd_selector(4, 6, 0, 1);
constexpr NodeSelector PAUSE_AT_EXIT = nd_selector(2, 8, 6, 0x40);
constexpr int INTERACTION_EVENT = 12;
constexpr int ENTRY_TEXT_EVENT = 13;
// Message 3's flags.
constexpr uint16_t JUMP_CONTINUE = 1;
constexpr uint16_t JUMP_COUNT_TRY = 2;
constexpr uint16_t JUMP_ERASE = 4;

// The link to the next child is read after f has run, so f must leave the child in its list.
template <class F> void each_child(NodeId icon, F f) {
    int guard = 0;
    for (NodeId c = nd_first_child(icon); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard) f(c);
}

KernelState& ks() { return *exk_state(); }

// The Interaction whose displays a cursor-in-area response left on screen until
// the pointer leaves its area, and whether leaving erases them now (set once the
// Interaction presents its responses again after that response).
NodeId pending_erase = 0;
// Goes back to false whenever the pending erase is run, so each new pending erase has to be armed
// again.
bool erase_armed = false;
// The cursor-in-area response about to be entered whose Interaction becomes the pending
// one once the entry has run the erase pending before it.
NodeId deferring = 0;

namespace {
void reset_process_state() {
    pending_erase = 0;
    erase_armed = false;
    deferring = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace
constexpr int KEEP_DISPLAY = 3;

void signal(int event, NodeId g) { exk_services().signal_event(event, g); }

// The snapshot of the time a try took, and the response timer restarted for the next one.
void take_response_time(NodeId g) {
    exbr_stop_response_timer(g);
    exbr_reset_response_timer(g);
}

// The transition is set first because the erasing that follows is what it is meant for.
void erase_display(NodeId g) {
    exwind_set_transition(nd_property(g, ERASE_TRANSITION), g, EXWIND_LAYERS_INTERACTION);
    exques_erase_interaction_objects(g);
}

// Both kinds of entry clear the selected response, the times and the status; only a first entry
// also sets the try count to 0 and goes on to show the display and present the responses.
void enter(NodeId g, bool first) {
    exbr_select(g, 1);
    if (first) exbr_set_count(g, 0);
    exques_run_deferred_erase();
    exscore_count_interaction(g);
    exbr_set_selected(g, 0);
    each_child(g, [](NodeId r) { exdata_clear_times(r); });
    exjdg_forget_entry_states(g);
    exbr_timer_control(g, CLK_START);
    // No try has been judged yet: the snapshot is that of an empty try.
    exbr_reset_response_timer(g);
    take_response_time(g);
    exbr_set_status(g, 0);
    signal(INTERACTION_EVENT, g);
    signal(ENTRY_TEXT_EVENT, g);
    // A re-entered Interaction stops here, keeping its try count.
    if (!first) return;
    exeval_run_calc(g);
    exdisp_show(g, 0);
    exmark_show(g);
    exans_send_to_responses(g, EXANS_PRESENT);
}

// The pending erase is run before the responses are ended. After a jump the Interaction's own
// display is not erased here, whatever its erase option.
void leave(NodeId g, bool by_jump) {
    exques_run_deferred_erase();
    exbr_timer_control(g, CLK_PAUSE);
    exans_send_to_responses(g, EXANS_END);
    if (!by_jump && exj_erase_option(g) <= 2) erase_display(g);
    // A sync point waiting for the Interaction's end is reached; a match reports nothing.
    experm_notify_event(2, ND_INTERACTION, static_cast<int32_t>(g));
}

void response_finished(NodeId g) {
    exbr_set_flag(g, EXBR_JUDGING, true);
    const NodeId r = static_cast<NodeId>(exbr_get_selected(g));
    // With no response selected the flag stays set, so begin_waiting can go on to wait.
    if (!r) return;
    if (exques_take_branch(g, r)) {
        exbr_set_flag(g, EXBR_JUDGING, false);
        return;
    }
    // Displays pending until the pointer leaves must stay, so the level of their Interaction is
    // passed over here.
    if (g != pending_erase) exerase_level(g, 0);
    exeval_run_calc(g);
}

void jump_into(NodeId g, NodeId r, uint16_t flags) {
    exques_run_deferred_erase();
    // Must follow the deferred erase above, which clears pending_erase: set earlier, the new
    // Interaction's displays would be erased at once.
    if (deferring == r) pending_erase = g;
    deferring = 0;
    if (flags & JUMP_COUNT_TRY) exbr_add_count(g, 1);
    // A continued match belongs to the try already made, so the response time, the preset entry
    // and the running responses are left as they are.
    if (!(flags & JUMP_CONTINUE)) {
        take_response_time(g);
        exmisc_consume_preset_entry();
        exans_send_to_responses(g, EXANS_STOP);
    }
    if ((flags & JUMP_ERASE) && exj_erase_option(g) <= 1) {
        erase_display(g);
        exans_send_to_responses(g, EXANS_ERASED);
    }
    exans_send(r, EXANS_MATCHED, g);
    exbr_set_selected(g, static_cast<int32_t>(r));
    exdata_add_time(r);
    exdata_set_word(r, static_cast<uint16_t>(exdata_word(r) & ~EXDATA_PATH_NOT_TAKEN));
    // A response that exits ends the Interaction's waiting, so its clocks and timer pause while
    // the response runs.
    if (exdata_branching(r) == EXQUES_EXIT) {
        exclock_pause_children(g);
        exbr_timer_control(g, CLK_PAUSE);
    }
    // exques_take_branch counts a next matching response itself, so counting it here as well would
    // count it twice.
    if (!(flags & JUMP_CONTINUE)) exscore_count_response(g, r);
    // The first status other than 0 stays for the whole entry: responses giving 0, 1 and 2 in turn
    // leave 1. Entering the Interaction sets it back to 0.
    if (exbr_get_status(g) == 0) exbr_set_status(g, exans_status(r));
    exmark_refresh(r, nullptr);
    signal(INTERACTION_EVENT, g);
}

bool has_children(NodeId g) { return nd_first_child(g) != 0; }

// A preset entry is judged against the Interaction's own responses before it waits: a
// match is entered (a try) and the Interaction does not wait.
bool preset_matched(NodeId g) {
    const std::string preset = exmisc_preset_entry();
    if (preset.empty()) return false;
    // Stays set even when no response matches.
    exvar_set_entry_text(g, preset.c_str());
    return exjdg_judge_entry_text(g);
}

void begin_waiting(NodeId g) {
    // The preset comes last because judging it can enter a response; the tests before it change
    // nothing. has_children is needed too, since exques_all_always_active is also true of an
    // Interaction without children.
    if (!exbr_get_flag(g, EXBR_JUDGING) || !has_children(g) || exques_all_always_active(g) || preset_matched(g)) return;
    exk_set_state(EXK_WAIT);
    // Nothing selected means no response has run since the entry, so there is nothing to present
    // again.
    if (exbr_get_selected(g) == 0) return;
    exdisp_show(g, EXDISP_KEEP_SERIAL);
    exmark_show(g);
    exans_send_to_responses(g, EXANS_PRESENT_AGAIN);
}

// Passes on one or two messages in that order, and none unless the kernel is waiting; a second of
// -1 means there is only one.
void relay_when_waiting(NodeId g, int32_t first, int32_t second) {
    if (ks().state != EXK_WAIT) return;
    exans_send_to_responses(g, first);
    if (second >= 0) exans_send_to_responses(g, second);
}

} // namespace

int exques_handle_message(IconMessage* m) {
    const NodeId g = static_cast<NodeId>(m->icon);
    switch (m->message) {
    case EXK_MSG_ENTER: enter(g, true); return 0;
    case EXK_MSG_REENTERED: enter(g, false); return 0;
    case EXK_MSG_LEAVE: leave(g, false); return 0;
    case EXK_MSG_LEFT_BY_JUMP: leave(g, true); return 0;
    case EXK_MSG_CONTINUE: response_finished(g); return 0;
    case EXK_MSG_JUMP_INTO: jump_into(g, static_cast<NodeId>(m->argument), m->flags); return 0;
    // The messages come in pairs that undo each other. A pushed call also stops the responses and
    // its return presents them as returned, while leaving by a call only suspends them.
    case EXK_MSG_CALL_PUSHED:
        relay_when_waiting(g, EXANS_SUSPEND, EXANS_STOP);
        exbtn_set_continue_look(g, false);
        return 0;
    case EXK_MSG_CALL_RETURNED:
        relay_when_waiting(g, EXANS_RETURNED, EXANS_RESUME);
        exbtn_set_continue_look(g, true);
        return 0;
    case EXK_MSG_BEGIN_WAIT: begin_waiting(g); return 0;
    case EXK_MSG_LEFT_BY_CALL:
        relay_when_waiting(g, EXANS_SUSPEND, -1);
        exbtn_set_continue_look(g, false);
        return 0;
    case EXK_MSG_ENTERED_BY_CALL:
        relay_when_waiting(g, EXANS_RESUME, -1);
        exbtn_set_continue_look(g, true);
        return 0;
    // The Interaction takes every key offered to it.
    case EXK_MSG_KEY: return 1;
    default: return 0;
    }
}

// Chooses how a response is reached: as a child when its Interaction is the current icon,
// otherwise by a jump, or by a call when its branching is Return. A result of 1 can also mean that
// nothing needed to be done.
int exques_enter_response(NodeId r, int count_try) {
    const NodeId p = nd_parent(r);
    trace(TraceChannel::kernel, "response %u of %u entered%s", nd_number_of(r), nd_number_of(p), count_try ? " (a try)" : "");
    if (static_cast<NodeId>(ks().current) == p) {
        exj_enter_child(p, r, static_cast<uint16_t>(EXJ_ERASE | (count_try ? EXJ_FROM_OUTSIDE : 0)));
        return 1;
    }
    // A Navigate response that has nowhere to go leaves the user where they are.
    if (nd_type(r) == ND_NAVIGATE && !exhylk_goes_anywhere(r)) return 1;
    const uint16_t flags = static_cast<uint16_t>(EXJ_ERASE | (count_try ? EXJ_FROM_OUTSIDE : 0));
    if (exdata_branching(r) != EXQUES_RETURN) return exj_jump(r, flags);
    // A response already being called is not called a second time.
    if (exj_is_called(r)) return 1;
    // When the current icon and the Interaction lie on one branch of the tree, even a Return
    // response is jumped to.
    if (nd_is_ancestor(static_cast<NodeId>(ks().current), p)) return exj_jump(r, flags);
    exerase_rematched(r);
    return exj_call(r, count_try);
}

// Returns 1 when the way on is settled and 0 when the Interaction should go back to waiting. The
// judged event is forgotten on each path except a successful Continue, which still needs it to
// look for further matches.
int exques_take_branch(NodeId g, NodeId r) {
    const int branching = exdata_branching(r);
    const std::vector<CallFrame>& frames = exj_frames();
    // The response was entered by a call but its branching is no longer Return, so the call has to
    // be ended before control can go on from it.
    if (branching != EXQUES_RETURN && !frames.empty() && static_cast<NodeId>(frames.back().called) == r) {
        exjdg_forget_event(g);
        return exj_return_and_jump(r);
    }
    switch (branching) {
    // Nothing is entered here: the result 1 makes response_finished clear the JUDGING flag, and
    // begin_waiting then does not wait.
    case EXQUES_EXIT:
        exjdg_forget_event(g);
        if (nd_property(g, PAUSE_AT_EXIT) && exques_all_always_active(g)) exk_pause_before_leave(g);
        return 1;
    case EXQUES_CONTINUE:
        // If A and C match the event and A continues, C is entered next; when C continues too and
        // no match is left, the code falls through to the tries limit.
        if (const NodeId next = exjdg_next_match(g, r)) {
            exscore_count_response(g, next);
            exj_enter_child(g, next, EXJ_NEXT_MATCHING);
            return 1;
        }
        break;
    case EXQUES_RETURN:
        exjdg_forget_event(g);
        exj_return(r);
        return 1;
    default: break;
    }
    exjdg_forget_event(g);
    // Reached by responses that try again and by a Continue without a further match. The limit's
    // response is entered as a next match, not as a new try.
    if (const NodeId limit = exjdg_tries_limit_reached(g)) {
        exj_enter_child(g, limit, EXJ_NEXT_MATCHING);
        return 1;
    }
    return 0;
}

void exques_judge_choice(NodeId r) {
    // Away from its Interaction an always active response is entered directly, without judging;
    // elsewhere the choice is judged like any other event.
    if (exans_always_active(r) && static_cast<NodeId>(ks().current) != nd_parent(r)) {
        exques_enter_response(r, 1);
        return;
    }
    JudgeEvent e;
    e.kind = exans_kind(r) == EXANS_MENU ? EXANS_MENU : EXANS_BUTTON;
    e.chosen = static_cast<int32_t>(r);
    const JudgeResult result = exjdg_judge_event(e);
    // The response entered is the one the judging names, which need not be r.
    if (result.matched) exques_enter_response(result.matched, 1);
}

// Runs the earlier erase first, then only notes the response: jump_into makes its Interaction the
// pending one when the entry takes place.
void exques_defer_erase(NodeId r) {
    exques_run_deferred_erase();
    if (exj_erase_option(r) != KEEP_DISPLAY) deferring = r;
}

void exques_run_deferred_erase() {
    // What the response showed goes as the next entry would take it: the kernel erases
    // displays of erase option 0 on their return already.
    if (pending_erase) exerase_level(pending_erase, 1);
    pending_erase = 0;
    erase_armed = false;
    // Runs even when no erase is pending here, so callers need no test of their own.
    exj_flush_return_erase();
}

void exques_arm_deferred_erase() {
    if (pending_erase) erase_armed = true;
}

// Before arming, leaving the area does nothing, and the displays stay until a later leave or the
// next entry.
void exques_pointer_left() {
    if (erase_armed) exques_run_deferred_erase();
}

// An Interaction without children gives 1.
int exques_all_always_active(NodeId g) {
    bool all = true;
    each_child(g, [&](NodeId r) { all = all && exans_always_active(r); });
    return all ? 1 : 0;
}

int exques_response_perpetual(NodeId r) { return exans_always_active(r) ? 1 : 0; }

void exques_drop_judging(NodeId g) { exjdg_forget_event(g); }

void exques_erase_interaction_objects(NodeId g) {
    exobj_erase(g, EXOBJ_KIND_DISPLAY);
    exobj_erase(g, EXOBJ_KIND_PICTURES);
    exmark_erase(g);
}
