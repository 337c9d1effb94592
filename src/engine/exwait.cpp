/*
 * Runs the life of a Wait icon: entering it shows its button, starts its clock and puts the kernel
 * into the waiting state, and a matching click or key ends it through exwait_finish. That function
 * erases the button and clock only if the kernel accepts the end of the wait, while leaving by a
 * jump erases them directly.
 */
#include "engine/exwait.h"

#include "base/check.h"
#include "engine/exbtn.h"
#include "engine/exclock.h"
#include "engine/exeval.h"
#include "engine/experm.h"
#include "engine/exobj.h"
#include "engine/exwind.h"

namespace {

constexpr NodeSelector SHOW_COUNTDOWN = nd_selector(2, 0, 4, 0x10);
constexpr NodeSelector SHOW_BUTTON = nd_selector(2, 0, 5, 0x20);
constexpr NodeSelector ON_KEY = nd_selector(2, 0, 6, 0x40);
constexpr NodeSelector ON_CLICK = nd_selector(2, 0, 7, 0x80);

bool has_time(NodeId icon) { return nd_group_item_find(icon, EXEVAL_WAIT_TIME, nullptr) != nullptr; }

// The button option waits for its Continue button.
bool ends_on_click(NodeId icon) { return nd_property(icon, ON_CLICK) != 0; }
bool ends_on_key(NodeId icon) { return nd_property(icon, ON_KEY) != 0; }

void enter(NodeId icon) {
    exwind_update_screen();
    if (nd_property(icon, SHOW_BUTTON)) exk_services().show_continue_button(icon);
    // A time of 0 or below ends the wait at the clock's first look.
    // A clock that cannot be made leaves the wait without its limit; nothing to undo.
    if (has_time(icon)) ignore_result(exclock_start_clock(icon, exeval_get_ms(icon, EXEVAL_WAIT_TIME), nd_property(icon, SHOW_COUNTDOWN), 0));
    exk_set_state(EXK_WAIT);
    exwind_update_screen();
    // Without a time, key, click or button nothing could end the wait, so it ends at once. The
    // state must already be EXK_WAIT here, as exwait_finish does nothing for an icon that is not
    // waiting.
    if (!has_time(icon) && !nd_property(icon, ON_KEY) && !nd_property(icon, ON_CLICK) && !nd_property(icon, SHOW_BUTTON))
        exwait_finish(icon);
}

void erase_controls(NodeId icon) {
    exobj_erase(icon, EXOBJ_KIND_CONTINUE);
    exobj_erase(icon, EXOBJ_KIND_CLOCK);
}

} // namespace

int exwait_executor(IconMessage* m) {
    const NodeId icon = static_cast<NodeId>(m->icon);
    switch (m->message) {
    case EXK_MSG_ENTER: enter(icon); return 0;
    case EXK_MSG_LEFT_BY_JUMP:
        erase_controls(icon);
        experm_notify_event(2, ND_WAIT, static_cast<int32_t>(icon));
        return 0;
    case EXK_MSG_CLICK:
        // A 0 leaves the click unused and the wait running; 1 reports that it was consumed.
        if (!ends_on_click(icon)) return 0;
        exwait_finish(icon);
        return 1;
    case EXK_MSG_KEY:
        if (!ends_on_key(icon)) return 0;
        exwait_finish(icon);
        return 1;
    case EXK_MSG_CALL_PUSHED: exbtn_set_continue_look(icon, false); return 0;
    case EXK_MSG_CALL_RETURNED: exbtn_set_continue_look(icon, true); return 0;
    default: return 0;
    }
}

int exwait_finish(NodeId icon) {
    // Asking the kernel first makes a second call harmless: it returns 0 and erases nothing.
    if (!exk_resume_waiting(icon)) return 0;
    erase_controls(icon);
    return 1;
}
