/*
 * Answers the kernel's messages for a Framework icon. Entering resets the page count and selection
 * and starts the icon's clock, a finished entry pane normally leads on to the first page, and a
 * jump into a page records it as selected and counts it. Leaving pauses the clock and erases the
 * responses. That state is kept through exbr under the icon's id, so nothing is held here between
 * messages.
 */
#include "engine/exfw.h"

#include "engine/exbr.h"
#include "engine/exeval.h"
#include "engine/exj.h"
#include "engine/exdata.h"
#include "engine/exseq.h"
#include "engine/exwind.h"

namespace {

constexpr int FRAMEWORK_EVENT = 18;
constexpr NodeSelector PAGE_TRANSITION = nd_selector(4, 4, 0, 1);
constexpr int PAGES = 2, ENTRY_PANE = 3, EXIT_PANE = 4;
constexpr int CHILD_LIMIT = 0x10000;

// A re-entry resets the same state as an entry and differs only in not running the attached
// calculation. Selection 0 means no page, so the first turn_to finds no earlier page whose
// responses to erase.
void enter(NodeId w, bool run_calc) {
    exbr_set_count(w, 0);
    exbr_set_selected(w, 0);
    int guard = 0;
    for (NodeId c = nd_first_child(w); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard) exdata_clear_times(c);
    exbr_timer_control(w, CLK_START);
    if (run_calc) exeval_run_calc(w);
}

void leave(NodeId w) {
    exbr_timer_control(w, CLK_PAUSE);
    exk_services().signal_event(FRAMEWORK_EVENT, w);
    exk_services().erase_responses(w);
}

// A child outside the page list changes nothing. The count is of turns, not of different pages:
// turning to the same page twice adds 2.
void turn_to(NodeId w, NodeId page) {
    if (nd_list_in_parent(w, page) != PAGES) return;
    if (const NodeId previous = static_cast<NodeId>(exbr_get_selected(w))) exk_services().erase_responses(previous);
    exbr_set_selected(w, static_cast<int32_t>(page));
    exdata_add_time(page);
    exbr_add_count(w, 1);
    const int32_t transition = nd_property(w, PAGE_TRANSITION);
    exwind_set_transition(transition, w, EXWIND_LAYERS_DISPLAY);
    exwind_set_page_transition(transition);
    exk_services().mark_event(FRAMEWORK_EVENT, w);
}

// Enters the first page as navigation does; false when there are no pages.
bool enter_first_page(NodeId w) {
    const NodeId page = nd_first_child(w);
    if (!page) return false;
    exj_enter_child(w, page, EXJ_FROM_OUTSIDE);
    exk_services().page_entered(page, EXJ_FROM_OUTSIDE);
    return true;
}

int pane_finished(NodeId w, NodeId child) {
    const int list = nd_list_in_parent(w, child);
    if (list == PAGES) return 1;
    // What the pane shows stays until the Framework is left (erase level 2).
    const NodeId first = nd_first_child_in_list(w, list);
    const int16_t serial = exseq_live_serial(first);
    if (serial != 0 && serial < exseq_counter()) exk_services().erase_add_entry(w, serial, 2);
    if (list == EXIT_PANE) return 2;
    if (list != ENTRY_PANE) return 0;
    // A pending navigation target that passes the ancestor test gives the exit pane's answer, 2,
    // and the first page is not entered.
    const NodeId target = static_cast<NodeId>(exk_nav_to());
    if (target != 0 && nd_is_ancestor(target, w)) return 2;
    return enter_first_page(w) ? 1 : 3;
}

} // namespace

int exfw_executor(IconMessage* m) {
    const NodeId w = static_cast<NodeId>(m->icon);
    switch (m->message) {
    case EXK_MSG_ENTER:
    case EXK_MSG_REENTERED: enter(w, m->message == EXK_MSG_ENTER); return 0;
    case EXK_MSG_LEAVE:
    case EXK_MSG_LEFT_BY_JUMP: leave(w); return 0;
    case EXK_MSG_JUMP_INTO: turn_to(w, static_cast<NodeId>(m->argument)); return 0;
    case EXK_MSG_BEGIN_WAIT:
        if (!exj_framework_first_pane(w)) enter_first_page(w);
        return 0;
    // A page finished: the kernel halts until navigation turns the next one.
    case EXK_MSG_CHILD_FINISHED: return 3;
    case EXK_MSG_FRAMEWORK_CONTINUES: return pane_finished(w, static_cast<NodeId>(m->argument));
    default: return 0;
    }
}
