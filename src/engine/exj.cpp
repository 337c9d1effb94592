/*
 * Moves the run about the icon tree by jumps, calls, returns and exits from Frameworks. A jump is
 * first written as a plan: plan_exits climbs from the present icon and through the call frames,
 * plan_entries descends to the target, and exj_run_queue then carries the actions out one by one.
 * Calls and returns change the frame stack at once, without the queue. Planning needs a fixed
 * order: snapshot, begin_plan, the pushes, abandon_if_failed, and only then the run. The stack's
 * size is mirrored in the kernel state's depth.
 */
#include "engine/exj.h"

#include "base/check.h"
#include "base/trace.h"
#include "engine/exbr.h"
#include "engine/exdata.h"
#include "engine/exseq.h"
#include "platform/platform.h"

namespace {

// The innermost call is at the back. Each frame holds the kernel registers as they were before its
// call.
std::vector<CallFrame> frames;
// At most one erase is pending, as a range of serials with both ends included; icon 0 means none.
ReturnErase return_erase{};

// Set when a push of the plan being made failed.
bool plan_failed = false;

namespace {
void reset_process_state() {
    frames.clear();
    return_erase = {};
    plan_failed = false;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

const ExkServices& svc() { return exk_services(); }
KernelState& ks() { return *exk_state(); }

// Translates jump flags into the bits the jump message carries: EXJ_FROM_OUTSIDE with EXJ_ERASE
// gives 2 + 4 = 6.
uint16_t message_flags(uint16_t jump_flags) {
    uint16_t f = 0;
    if (jump_flags & EXJ_NEXT_MATCHING) f |= 1;
    if (jump_flags & EXJ_FROM_OUTSIDE) f |= 2;
    if (jump_flags & EXJ_ERASE) f |= 4;
    return f;
}

// Clearing the flag here keeps an earlier plan's failure from condemning this one.
void begin_plan(int keep) {
    exq_begin_plan(EXQ_ENTRY_SIZE, keep);
    plan_failed = false;
}

// A failed push only sets the flag. The planners carry on regardless, and abandon_if_failed looks
// at it once, before anything is carried out.
void push(int32_t action, NodeId icon, int32_t state, NodeId second, uint16_t flags) {
    if (!exq_push({action, static_cast<int32_t>(icon), state, static_cast<int32_t>(second), flags})) plan_failed = true;
}

// Answers null outside the stack, so plan_exits may let its index drop to -1 once the frames are
// used up.
CallFrame* frame_at(int k) { return k >= 0 && k < static_cast<int>(frames.size()) ? &frames[static_cast<size_t>(k)] : nullptr; }

// Tells whether a call can be handed from one icon to a sibling without returning first. Under an
// Interaction the sibling must have return branching; under a Framework both must be pages.
bool switch_allowed(NodeId from, NodeId to) {
    const NodeId parent = nd_parent(from);
    if (parent == 0 || parent != nd_parent(to)) return false;
    if (nd_type(parent) == ND_INTERACTION) return exdata_branching(to) == EXDATA_BRANCH_RETURN;
    return nd_type(parent) == ND_FRAMEWORK && nd_is_framework_page(from) && nd_is_framework_page(to);
}

// Plans one run of a Framework's pane: set the navigation info, run the pane, put the info back.
// The values put back are those in force while planning, not when the pane runs. EXJ_RUN_PANE
// halts the queue, so the restoring action waits for the next exj_run_queue. An empty list plans
// nothing.
void plan_pane(NodeId framework, int list, int32_t from, int32_t to, int32_t nav) {
    const NodeId child = nd_first_child_in_list(framework, list);
    if (child == 0) return;
    push(EXJ_NAVIGATION, static_cast<NodeId>(from), 0, static_cast<NodeId>(to), static_cast<uint16_t>(nav));
    push(EXJ_RUN_PANE, framework, 0, child, 0);
    push(EXJ_NAVIGATION, static_cast<NodeId>(exk_nav_from()), 0, static_cast<NodeId>(exk_nav_to()),
         static_cast<uint16_t>(exk_navigating()));
}

// The exits from X toward T (stop-parent S): answers the icon where they stopped.
NodeId plan_exits(NodeId x, NodeId target, NodeId stop_parent, uint16_t flags, NodeId* left_child, bool* left_called) {
    // Follows the frames downward as the climb passes through calls. The stack itself is untouched
    // until the EXJ_DROP_CALL actions are carried out.
    int k = static_cast<int>(frames.size()) - 1;
    NodeId came_from = 0;
    const int32_t budget = 4 * 0x10000;
    // The budget of 262144 steps ends the climb even if the parents or frames should form a loop.
    for (int32_t steps = 0; x && steps < budget; ++steps) {
        // The climb ends at the first icon that contains the target. The target itself doesn't
        // count: a jump to the icon the run is in leaves it, stops at its parent and enters it
        // afresh.
        if (target && target != x && nd_is_ancestor(target, x)) return x;
        // A Framework being left runs its list 4 pane, unless the climb came up out of that very
        // pane.
        if (nd_type(x) == ND_FRAMEWORK && !(came_from && nd_list_in_parent(x, came_from) == 4))
            plan_pane(x, 4, static_cast<int32_t>(came_from), 0, 1);
        push(EXJ_LEAVE_ICON, x, 0, target, flags);
        const CallFrame* frame = frame_at(k);
        const NodeId parent = nd_parent(x);
        if (stop_parent && parent == stop_parent) {
            if (left_child) *left_child = x;
            if (left_called) *left_called = frame && static_cast<NodeId>(frame->called) == x;
            return x;
        }
        // This icon was entered by a call, so the way out leads back to the caller and not up to
        // the parent.
        if (frame && static_cast<NodeId>(frame->called) == x) {
            // A permitted sibling takes over the existing frame, so its later return still reaches
            // the same caller.
            if (target && nd_parent(target) == parent && switch_allowed(x, target)) {
                push(EXJ_SWITCH_CALL, x, 0, target, 0);
                return parent;
            }
            if (nd_type(parent) == ND_FRAMEWORK) {
                plan_pane(parent, 4, static_cast<int32_t>(x), 0, 1);
                push(EXJ_ERASE_RESPONSES, parent, 0, 0, 0);
            }
            if ((flags & EXJ_ERASE) || nd_type(parent) == ND_FRAMEWORK) push(EXJ_ERASE_LEVEL, parent, 0, 0, 2);
            push(EXJ_DROP_CALL, x, 0, 0, 0);
            // The caller is no child of the place just left, so the trail starts again.
            came_from = 0;
            x = static_cast<NodeId>(frame->registers.current);
            --k;
            continue;
        }
        came_from = x;
        x = parent;
    }
    // Reached when the climb passes the top of the tree or uses up its budget; plan_entries then
    // plans from the root down.
    return 0;
}

void plan_entries(NodeId from, NodeId target, uint16_t flags, int depth = 0) {
    const NodeId parent = nd_parent(target);
    if (parent == 0 || depth > 0x10000) return;
    // Recursing before pushing puts the outermost container first. With A holding B and B holding
    // C, going from A to C plans A entering B, then B entering C.
    if (parent != from) plan_entries(from, parent, flags, depth + 1);
    if (nd_type(parent) == ND_FRAMEWORK) {
        // A Framework the move stays in keeps the serial of its entry: its erases of the
        // page turned away from, and of everything when it is left, start there.
        push(EXJ_STAMP, parent == from ? 0 : parent, 0, 0, 0);
        const int list = nd_list_in_parent(parent, target);
        // A page has the list 3 pane run before it is entered. For a target inside another list,
        // only that list's first child is stamped.
        if (list == 2) plan_pane(parent, 3, 0, static_cast<int32_t>(target), 1);
        else push(EXJ_STAMP, nd_first_child_in_list(parent, list), 0, 0, 0);
    }
    push(EXJ_ENTER_CONTAINER, parent, static_cast<int32_t>(from), target, flags);
}

void stamp_new(NodeId icon) { exdata_set_serial(icon, static_cast<uint16_t>(exseq_next_number())); }

void enter_container(const JumpAction& a) {
    const NodeId c = static_cast<NodeId>(a.icon);
    const NodeId child = static_cast<NodeId>(a.second);
    exk_record_container(c);
    // The state field carries the icon where the exits stopped, so this is true for a container
    // the move never left.
    const bool same = c == static_cast<NodeId>(a.state);
    // These tests need the container's old serial and so come before it is stamped anew.
    if ((a.flags & EXJ_ERASE) && (exseq_live_serial(c) != 0 || exbr_get_erase_mask(c) != 0)) svc().erase_level(c, 1);
    // A newly entered container gets a fresh serial even if an old one is live. A Framework is
    // excepted, because plan_entries has already planned its stamp.
    if (exseq_live_serial(c) == 0 || (!same && nd_type(c) != ND_FRAMEWORK)) stamp_new(c);
    stamp_new(child);
    if (!same) exk_send_to(EXK_MSG_REENTERED, c);
    else if (nd_type(c) == ND_INTERACTION) svc().drop_judging(c);
    exk_send_to(EXK_MSG_JUMP_INTO, c, static_cast<int32_t>(child), message_flags(a.flags));
    // Erases what the later siblings of the new child have left behind. In a Map of A, B, C and D,
    // a jump back to B erases C and D if their serials are live, each as a range of one, with the
    // screen update made once before the first.
    if (nd_type(c) == ND_MAP && (a.flags & EXJ_ERASE)) {
        bool erased = false;
        for (NodeId s = nd_next(child); s; s = nd_next(s)) {
            const int16_t serial = exseq_live_serial(s);
            if (serial == 0) continue;
            if (!erased) svc().screen_update_no_transition();
            erased = true;
            svc().erase_serials(serial, serial);
            exseq_add_range(serial, serial);
            svc().stop_media_of(s);
        }
    }
    if (exdata_notify(c)) svc().mark_event(16, c);
}

void leave_icon(const JumpAction& a) {
    const NodeId x = static_cast<NodeId>(a.icon);
    const NodeId target = static_cast<NodeId>(a.second);
    exk_send_to(EXK_MSG_LEFT_BY_JUMP, x);
    // Options 0 to 2 erase the Interaction's objects here; option 3 leaves them.
    if ((a.flags & EXJ_ERASE) && nd_type(x) == ND_INTERACTION && exj_erase_option(x) <= 2)
        svc().erase_interaction_objects(x);
    svc().erase_continue_button(x);
    if ((a.flags & EXJ_ERASE) && nd_is_compound(x)) {
        svc().erase_level(x, 2);
    } else if (nd_is_branch_child(x)) {
        // If this icon holds the latest number, the counter is moved past it before the erases
        // below.
        if (exdata_serial(x) == static_cast<uint16_t>(exseq_counter())) exseq_next_number();
        const NodeId e = target ? nd_enclosing_compound(target) : 0;
        // A child with return branching is erased into the compound around the target when that
        // isn't its own parent. Pages and all other children are erased as finished children of
        // their parent.
        if (e && e != nd_parent(x) && !nd_is_framework_page(x) && exdata_branching(x) == EXDATA_BRANCH_RETURN)
            svc().erase_into(e, x);
        else
            svc().erase_finished_child(nd_parent(x), x);
    }
    if (exdata_notify(x)) svc().mark_event(16, x);
}

// Carries out an action: true to go on with the queue.
bool carry_out(const JumpAction& a) {
    const NodeId icon = static_cast<NodeId>(a.icon);
    trace(TraceChannel::kernel, "jump action %d icon %u state %d second %u flags %u", a.action, nd_number_of(icon), a.state,
          nd_number_of(static_cast<NodeId>(a.second)), a.flags);
    switch (a.action) {
    case EXJ_ENTER_CONTAINER: enter_container(a); return true;
    case EXJ_LEAVE_ICON: leave_icon(a); return true;
    // False stops the queue so that the kernel can run the pane; the actions behind it stay
    // queued.
    case EXJ_RUN_PANE:
        exk_set_current(static_cast<NodeId>(a.second));
        exk_set_state(EXK_ENTER);
        return false;
    // With icon 0 this merely advances the counter.
    case EXJ_STAMP: {
        const int16_t n = exseq_next_number();
        if (icon) exdata_set_serial(icon, static_cast<uint16_t>(n));
        return true;
    }
    case EXJ_ERASE_RESPONSES: svc().erase_responses(icon); return true;
    case EXJ_NAVIGATION:
        exk_set_navigation(a.icon, a.second, a.flags);
        svc().mark_event(23, 0);
        return true;
    case EXJ_DROP_CALL:
        // The frame goes only if it is still the innermost one, since panes may have run between
        // planning and this step.
        if (!frames.empty() && static_cast<NodeId>(frames.back().called) == icon) {
            frames.pop_back();
            ks().depth = static_cast<int16_t>(frames.size());
        }
        svc().mark_event(19, 0);
        return true;
    // The conditions checked while planning are checked again here, and a frame that no longer
    // matches is left alone.
    case EXJ_SWITCH_CALL:
        if (!frames.empty() && static_cast<NodeId>(frames.back().called) == icon &&
            switch_allowed(icon, static_cast<NodeId>(a.second))) {
            frames.back().called = a.second;
            svc().signal_event(19, 0);
        }
        return true;
    case EXJ_ERASE_LEVEL: svc().erase_level(icon, a.flags); return true;
    case EXJ_ARRIVE:
        exk_set_current(icon);
        exk_set_state(a.state);
        if (nd_is_framework_page(icon)) svc().page_entered(icon, a.flags);
        return true;
    // The plan's pane has moved the kernel, so the icon and state noted by exj_call_page are put
    // back first; the call then saves them as the place to return to.
    case EXJ_ARRIVE_AND_CALL:
        exk_set_current(icon);
        exk_set_state(a.state);
        // Out of memory leaves the run where it is, which is all this caller could do.
        ignore_result(exj_call(static_cast<NodeId>(a.second), 0));
        return true;
    case EXJ_RETURN:
        // If the frame no longer fits, the run leaves through the icon's parent instead.
        if (!exj_return(icon)) {
            exk_set_current(nd_parent(icon));
            exk_set_state(EXK_LEAVE);
        }
        return false;
    case EXJ_DONE:
        exk_set_current(icon);
        exk_set_state(EXK_LEAVE);
        return false;
    default: return true;
    }
}

// A plan whose pushes failed is abandoned whole: the queue and the navigation info go
// back to what they were, and the kernel stays where it is.
struct PlanSnapshot {
    ExqSnapshot queue;
    // Kept as well because exj_jump clears the navigation info before it plans.
    int32_t nav_from, nav_to, navigating;
};
PlanSnapshot snapshot() { return {exq_snapshot(), exk_nav_from(), exk_nav_to(), exk_navigating()}; }
// True tells the caller to stop, with everything already put back and the error shown.
bool abandon_if_failed(const PlanSnapshot& s, NodeId target) {
    if (!plan_failed) return false;
    plan_failed = false;
    exq_put_back(s.queue);
    exk_set_navigation(s.nav_from, s.nav_to, s.navigating);
    trace(TraceChannel::kernel, "jump plan to %u abandoned: out of memory", nd_number_of(target));
    ex_show_icon_error(static_cast<int32_t>(target), EX_ERR_NO_MEMORY);
    return true;
}

// Messages 14 and 15 of a call or return from X to Y.
void call_messages(NodeId from, NodeId to) {
    svc().mark_event(19, 0);
    exk_set_current(static_cast<NodeId>(ks().current));
    int32_t guard = 0;
    // Each walk goes upward and stops short of the first icon containing the other end. Going from
    // x in A to b, with A and b both in P, x and A are told they were left and b that it was
    // entered; P hears nothing.
    for (NodeId x = from; x && !nd_is_ancestor(to, x) && guard < 0x10000; x = nd_parent(x), ++guard) {
        if (exdata_notify(x)) svc().mark_event(16, x);
        exk_send_to(EXK_MSG_LEFT_BY_CALL, x);
    }
    guard = 0;
    for (NodeId y = to; y && !nd_is_ancestor(from, y) && guard < 0x10000; y = nd_parent(y), ++guard) {
        if (exdata_notify(y)) svc().mark_event(16, y);
        exk_send_to(EXK_MSG_ENTERED_BY_CALL, y);
    }
    svc().process_triggers();
}

// Writes the type name and the quoted title. Types 1 to 13 load strings 6972 to 6984; any other
// type leaves the name empty.
void append_name(std::string* out, NodeId icon) {
    const int type = nd_type(icon);
    char name[64] = "";
    if (type >= 1 && type <= 13) win::LoadStringA(win::GetModuleHandleA(nullptr), 6971 + type, name, sizeof name);
    char title[ND_TITLE_MAX + 1];
    nd_title(icon, title, sizeof title);
    *out += name;
    *out += " \"";
    *out += title;
    *out += '"';
}

} // namespace

void exj_encode_frame(const CallFrame& f, uint8_t* p) { EXJ_FRAME_LAYOUT.encode(f, p); }
void exj_decode_frame(const uint8_t* p, CallFrame* f) { EXJ_FRAME_LAYOUT.decode(p, *f); }

// This is the live stack, so whoever changes it must also keep the kernel state's depth in step.
std::vector<CallFrame>& exj_frames() { return frames; }
// Drops only the pending erase; the frames stay.
void exj_reset() { return_erase = ReturnErase{}; }

// --- the queue -----------------------------------------------------------------------------

void exj_run_queue() {
    // The queue may stop before it is empty, and a later call resumes with what is left. Triggers
    // are processed in both cases.
    JumpAction a;
    while (exq_pop(&a))
        if (!carry_out(a)) break;
    svc().process_triggers();
}

// --- jumps ---------------------------------------------------------------------------------

int exj_jump(NodeId target, uint16_t flags) {
    trace(TraceChannel::kernel, "jump to %u flags %u", nd_number_of(target), flags);
    exk_continue(1);
    // Taken before the navigation info is cleared, so an abandoned jump can restore it.
    const PlanSnapshot before = snapshot();
    begin_plan(0);
    exk_set_navigation(0, 0, 0);
    const NodeId stop = plan_exits(exk_sv_icon(), target, 0, flags, nullptr, nullptr);
    // The exits may end at a container, at the parent shared with a switched call, or at 0; the
    // entries start from whichever it was.
    if (stop != target) plan_entries(stop, target, flags);
    push(EXJ_ARRIVE, target, EXK_ENTER, 0, flags);
    // 0 means the plan was dropped and nothing moved. 1 means it was started, though a pane may
    // have halted it before the arrival.
    if (abandon_if_failed(before, target)) return 0;
    exj_run_queue();
    return 1;
}

void exj_enter_child(NodeId container, NodeId child, uint16_t flags) {
    if (flags & EXJ_ERASE) svc().erase_level(container, 1);
    exk_send_to(EXK_MSG_JUMP_INTO, container, static_cast<int32_t>(child), message_flags(flags));
    // Read before the current icon changes. The event below is for the icon left behind and is
    // skipped if that icon contains the child.
    const NodeId old = exk_sv_icon();
    exk_set_current(child);
    exk_set_state(EXK_ENTER);
    if (!nd_is_ancestor(child, old) && exdata_notify(old)) svc().signal_event(16, old);
}

int exj_call(NodeId icon, int flag) {
    const NodeId parent = nd_parent(icon);
    if (parent == 0) return 0;
    trace(TraceChannel::kernel, "call %u from %u", nd_number_of(icon), nd_number_of(static_cast<NodeId>(ks().current)));
    CallFrame f{};
    // Copied before the depth is raised, so that restoring these registers also restores the old
    // depth.
    f.registers = ks();
    f.parent_interaction = nd_type(parent) == ND_INTERACTION ? static_cast<int32_t>(parent) : 0;
    // Kept for exj_return to put back, as the call may select another response in the same
    // Interaction.
    f.selected_response = f.parent_interaction ? exbr_get_selected(parent) : 0;
    f.called = static_cast<int32_t>(icon);
    frames.push_back(f);
    ks().depth = static_cast<int16_t>(frames.size());
    const NodeId was = static_cast<NodeId>(f.registers.current);
    call_messages(exk_sv_icon(), icon);
    exbr_set_flag(parent, EXBR_CALLED, true);
    // The saved state is tested because the live one may have changed since.
    if (f.registers.state == EXK_WAIT || f.registers.state == EXK_PAUSED) exk_send_to(EXK_MSG_CALL_PUSHED, was);
    exseq_next_number();
    exj_enter_child(parent, icon, flag ? EXJ_FROM_OUTSIDE : 0);
    return 1;
}

int exj_return(NodeId icon) {
    if (frames.empty()) return 0;
    // A copy, because the pop below destroys the original. The return is refused, with nothing
    // changed, unless the innermost call was to this icon and its caller is still a valid node.
    const CallFrame f = frames.back();
    if (!nd_id_valid(static_cast<NodeId>(f.registers.current)) || static_cast<NodeId>(f.called) != icon) return 0;
    trace(TraceChannel::kernel, "return from %u to %u", nd_number_of(icon), nd_number_of(static_cast<NodeId>(f.registers.current)));
    frames.pop_back();
    // Has to be read before the registers are overwritten with the caller's.
    const NodeId from = exk_sv_icon();
    ks() = f.registers;
    exk_set_current(static_cast<NodeId>(ks().current));
    if (f.parent_interaction && nd_id_valid(static_cast<NodeId>(f.parent_interaction))) {
        exbr_set_selected(static_cast<NodeId>(f.parent_interaction), f.selected_response);
        svc().mark_event(12, 0);
    }
    call_messages(from, static_cast<NodeId>(ks().current));
    // Comes after the caller is current again, because the erase depends on where the run has
    // returned to.
    exj_erase_on_return(icon);
    if (ks().state == EXK_WAIT || ks().state == EXK_PAUSED)
        exk_send_to(EXK_MSG_CALL_RETURNED, static_cast<NodeId>(ks().current));
    return 1;
}

// Returns from the call and then jumps to the called icon's parent. The mark set by exj_call is
// cleared in between, and the parent is stamped once the jump has been made.
int exj_return_and_jump(NodeId icon) {
    if (!exj_return(icon)) return 0;
    const NodeId parent = nd_parent(icon);
    exbr_set_flag(parent, EXBR_CALLED, false);
    // Out of memory leaves the run where it is, which is all this caller could do.
    ignore_result(exj_jump(parent, 0));
    stamp_new(parent);
    return 1;
}

// Enters the first child of list 3 directly, without a plan; 0 means the list is empty.
int exj_framework_first_pane(NodeId framework) {
    const NodeId child = nd_first_child_in_list(framework, 3);
    if (child == 0) return 0;
    exk_set_current(child);
    exk_set_state(EXK_ENTER);
    return 1;
}

int exj_call_page(NodeId page) {
    const NodeId framework = nd_parent(page);
    const PlanSnapshot before = snapshot();
    begin_plan(1);
    push(EXJ_STAMP, 0, 0, 0, 0);
    plan_pane(framework, 3, 0, static_cast<int32_t>(page), 1);
    // The present icon and state are noted now because running the pane will change both.
    push(EXJ_ARRIVE_AND_CALL, exk_sv_icon(), ks().state, page, 0);
    if (abandon_if_failed(before, page)) return 0;
    exj_run_queue();
    return 1;
}

int exj_leave_framework(NodeId framework) {
    exk_continue(1);
    const PlanSnapshot before = snapshot();
    begin_plan(1);
    NodeId left = 0;
    bool called = false;
    // Without a target the climb ends only at the Framework's own child, which it reports together
    // with whether that child was called.
    plan_exits(exk_sv_icon(), 0, framework, EXJ_ERASE | EXJ_FROM_OUTSIDE, &left, &called);
    const int list = left ? nd_list_in_parent(framework, left) : 0;
    // Leaving from list 3 never counts as returning from a call, and the pane is told of no page
    // left.
    if (list == 3) called = false;
    // When the run is already inside the list 4 pane, the exits alone make up the plan, so the
    // pane isn't started a second time.
    if (list != 4) {
        plan_pane(framework, 4, static_cast<int32_t>(list == 3 ? 0 : left), 0, 0);
        if (called) {
            push(EXJ_ERASE_LEVEL, framework, 0, 0, 2);
            push(EXJ_ERASE_RESPONSES, framework, 0, 0, 0);
            push(EXJ_RETURN, left, 0, 0, 0);
        } else {
            push(EXJ_LEAVE_ICON, framework, 0, 0, EXJ_ERASE | EXJ_FROM_OUTSIDE);
            push(EXJ_DONE, framework, 0, 0, 0);
        }
    }
    if (abandon_if_failed(before, framework)) return 0;
    exj_run_queue();
    return 1;
}

// --- the call stack ------------------------------------------------------------------------

NodeId exj_caller_of(int depth, NodeId* out_called) {
    // Depth 0 is the innermost call. With three frames, depth 0 reads index 2 and depth 3 gives
    // -1, which answers 0.
    const int k = static_cast<int>(frames.size()) - 1 - depth;
    if (depth < 0 || k < 0) {
        if (out_called) *out_called = 0;
        return 0;
    }
    if (out_called) *out_called = static_cast<NodeId>(frames[static_cast<size_t>(k)].called);
    return static_cast<NodeId>(frames[static_cast<size_t>(k)].registers.current);
}

NodeId exj_called_from(NodeId icon) {
    if (frames.empty() || static_cast<NodeId>(frames.back().called) != icon) return 0;
    return static_cast<NodeId>(frames.back().registers.current);
}

std::string exj_call_stack_text() {
    std::string text;
    // Lists the innermost call first, one per line, each line ended by a carriage return.
    for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
        append_name(&text, static_cast<NodeId>(f->called));
        text += " called from ";
        append_name(&text, static_cast<NodeId>(f->registers.current));
        text += '\r';
    }
    return text;
}

int exj_is_called(NodeId icon) {
    // A Navigate icon with this property set is reported as not called, whatever the stack holds.
    if (nd_type(icon) == ND_NAVIGATE && nd_property(icon, nd_selector(2, 2, 3, 8)) != 0) return 0;
    for (const CallFrame& f : frames)
        if (static_cast<NodeId>(f.called) == icon) return 1;
    return 0;
}

int exj_page_call_pending(NodeId page) {
    const NodeId framework = nd_parent(page);
    for (const CallFrame& f : frames) {
        // The called icon may lie deep inside a page, so the search climbs to the Framework's own
        // child and asks whether that is in list 2. Every frame is looked at, not just the
        // innermost.
        NodeId x = static_cast<NodeId>(f.called);
        for (int32_t guard = 0; x && nd_parent(x) != framework && guard < 0x10000; ++guard) x = nd_parent(x);
        if (x && nd_list_in_parent(framework, x) == 2) return 1;
    }
    return 0;
}

// Pages always answer 1 and a Framework's other children 2; elsewhere the low two bits of the
// property give 0 to 3.
int exj_erase_option(NodeId icon) {
    if (nd_is_framework_page(icon)) return 1;
    if (nd_type(nd_parent(icon)) == ND_FRAMEWORK) return 2;
    return nd_property(icon, nd_selector(0, 0, 0, 7)) & 3;
}

// --- the return erase ----------------------------------------------------------------------

void exj_erase_on_return(NodeId icon) {
    // Without a live serial there is nothing to erase.
    const int16_t live = exseq_live_serial(icon);
    if (live == 0) return;
    const int option = exj_erase_option(icon);
    // Option 0 erases at once, whereas a page's erase stays pending until exj_flush_return_erase.
    if (option == 0) {
        exj_set_return_erase(icon);
        exj_flush_return_erase();
        return;
    }
    if (nd_is_framework_page(icon)) {
        exj_set_return_erase(icon);
        return;
    }
    const NodeId e = nd_enclosing_compound(exk_sv_icon());
    if (e) {
        svc().erase_into(e, icon);
        if (e != static_cast<NodeId>(ks().current)) {
            // Finds the child of the compound that the run is now in, so that the new entry
            // carries that child's erase option.
            NodeId child = exk_sv_icon();
            for (int32_t guard = 0; child && nd_parent(child) != e && guard < 0x10000; ++guard) child = nd_parent(child);
            if (child) svc().erase_add_entry(e, exseq_counter(), exj_erase_option(child));
        }
    } else if (option != 3) {
        exj_set_return_erase(icon);
    }
}

// Covers the icon's serial up to the one before the counter: serial 12 with the counter at 20
// gives 12 to 19. An erase already pending is replaced.
void exj_set_return_erase(NodeId icon) {
    return_erase.icon = static_cast<int32_t>(icon);
    return_erase.low = exseq_live_serial(icon);
    return_erase.high = static_cast<int16_t>(exseq_counter() - 1);
}

void exj_flush_return_erase() {
    if (return_erase.icon == 0) return;
    // The icon had no live serial when the erase was noted, so it is looked up again, this time up
    // to the counter itself. If there is still none, nothing is erased, but the pending erase is
    // cleared all the same.
    if (return_erase.low == 0) {
        return_erase.low = exseq_live_serial(static_cast<NodeId>(return_erase.icon));
        return_erase.high = exseq_counter();
    }
    if (return_erase.low != 0) {
        svc().screen_update_no_transition();
        svc().erase_serials(return_erase.low, return_erase.high);
        exseq_add_range(return_erase.low, return_erase.high);
    }
    return_erase = ReturnErase{};
}
