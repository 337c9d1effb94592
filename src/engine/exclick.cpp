/*
 * Turns mouse presses, moves and releases into answers of the running piece through one state
 * variable. A press fills the click record, finds the object under the point and picks a state:
 * the object takes it, a highlight is held, a drag starts or the click stays pending. Moves and
 * the release then act on that state, so a release without a state set does nothing further.
 * Responses are entered at once on a plain match, but at release for a highlight or a drop. The
 * press data is shared, so a new press must finish the old one before overwriting it.
 */
#include "engine/exclick.h"

#include "engine/exans.h"
#include "engine/exbr.h"
#include "engine/exbtn.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exdec.h"
#include "engine/exjdg.h"
#include "engine/exk.h"
#include "engine/exmot.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extask.h"
#include "expr/ev_value.h"
#include "expr/sv.h"
#include "media/ole.h"
#include "platform/platform.h"
#include "present/scr.h"

namespace {

// The system variable ObjectMatched, signalled when a hot object matched.
constexpr uint32_t OBJECT_MATCHED_VARIABLE = sysvar::ObjectMatched;
constexpr int VARIABLE_EVENT = 1;
constexpr uint16_t LAST_OBJECT_CLICKED = sysvar::LastObjectClicked;
// A highlighted area that matched stays inverted at least this long.
constexpr uint32_t HOLD_MS = 150;
// A pending click is dropped beyond this squared distance from the press.
constexpr int32_t PENDING_DISTANCE_SQUARED = 25;

// Decides which of the fields below count: the held ones matter in EXCLICK_HIGHLIGHT, the routed
// callbacks in EXCLICK_ROUTED.
int state = EXCLICK_NONE;
LastClick last;
// The pressed object is remembered by icon and kind, not by pointer, and looked up again for each
// message, since it may be gone before the release.
NodeId pressed_icon = 0;
int16_t pressed_kind = 0;
// State 2: the matched response, the area of the highlight response, and whether the
// pointer is inside it (the area is inverted while it is).
NodeId held_matched = 0;
win::RECT held_area{};
bool held_inside = false;
ExclickCallback routed_move = nullptr;
ExclickCallback routed_release = nullptr;
ExclickPostRelease post_release = nullptr;
int32_t post_a = 0, post_b = 0;

namespace {
void reset_process_state() {
    state = EXCLICK_NONE;
    last = {};
    pressed_icon = 0;
    pressed_kind = 0;
    held_matched = 0;
    held_area = {};
    held_inside = false;
    post_a = 0;
    post_b = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

win::HWND window() { return scr_get_window(); }

// With the capture set, moves and the release still arrive when the pointer leaves the window.
void capture() {
    if (win::HWND w = window()) win::SetCapture(w);
}

// Inverting the same pixels twice restores them, so calls must come in pairs; held_inside tells
// whether one is outstanding. The area is shrunk by one pixel on each side.
void invert_area(const win::RECT& area) {
    const win::HWND w = window();
    if (!w) return;
    if (const win::HDC dc = scr_get_dc(w)) {
        win::RECT r = area;
        win::InflateRect(&r, -1, -1);
        win::InvertRect(dc, &r);
        scr_release_dc(w, dc);
    }
}

// The right and bottom edges lie outside: with left 10 and right 20, x = 10 is inside and x = 20
// is not.
bool inside(const win::RECT& a, int32_t x, int32_t y) { return x >= a.left && x < a.right && y >= a.top && y < a.bottom; }

// Answers 0 when the object no longer exists. A successful exobj_find must be paired with
// exobj_unlock, so the answer is kept until after the unlock.
int32_t send_to_pressed(int16_t message, int32_t x, int32_t y) {
    uint8_t* object = exobj_find(pressed_icon, pressed_kind);
    if (!object) return 0;
    DisplayMessage m{};
    m.point = win::POINT{x, y};
    m.code = static_cast<int16_t>(last.double_click);
    const int32_t answer = dob_send(object, message, &m);
    exobj_unlock();
    return answer;
}

void record_object_matched(NodeId response) {
    if (exans_kind(response) != EXANS_HOT_OBJECT) return;
    exbr_set_object_matched(nd_parent(response), static_cast<int32_t>(pressed_icon));
    exk_services().signal_event(VARIABLE_EVENT, OBJECT_MATCHED_VARIABLE);
}

// A click variable set to a text, converted to the variable's type.
void set_click_variable(uint16_t id, const char* text) {
    Value v;
    if (!ev_make_text_value(&v, text)) return;
    sv_set_value(0, id, 0, &v);
    ev_free_value(&v);
}

// Each step is tried only if the one before answered zero. The position is that of the release,
// while the time and the double-click flag come from the press.
void offer_click(int32_t x, int32_t y) {
    ClickRecord click{};
    click.words[0] = x;
    click.words[1] = y;
    click.words[2] = static_cast<int32_t>(last.ticks);
    click.flags = static_cast<int16_t>(last.double_click);
    if (exk_deliver_input(&click, 0)) return;
    if (exk_continue(0)) return;
    exdec_take_interrupt();
}

void end_highlight(int32_t x, int32_t y) {
    // The release point decides, not held_inside, which reflects the last move seen.
    const bool matched = inside(held_area, x, y);
    if (matched) {
        const uint32_t until = last.ticks + HOLD_MS;
        const uint32_t now = win::GetTickCount();
        // The signed difference keeps the test right when the tick count wraps. A press at 1000
        // released at 1060 sleeps 90 ms; released at 1200 the difference is -50 and there is no
        // wait.
        if (static_cast<int32_t>(until - now) > 0) win::Sleep(until - now);
    }
    // The inversion is undone and tasks run again before the response is entered, and also when
    // the release fell outside and nothing is entered.
    if (held_inside) invert_area(held_area);
    held_inside = false;
    extask_set_running(1);
    if (!matched) return;
    record_object_matched(held_matched);
    exques_enter_response(held_matched, 1);
}

// The dragged object is dropped where it is: a target area that takes it is entered.
void end_drag() {
    win::POINT drop{};
    if (!exmot_end_drag(pressed_icon, pressed_kind, &drop)) return;
    JudgeEvent e;
    e.kind = EXANS_TARGET;
    e.drop_x = drop.x;
    e.drop_y = drop.y;
    e.object_icon = static_cast<int32_t>(pressed_icon);
    e.object_kind = pressed_kind;
    const JudgeResult r = exjdg_judge_event(e);
    if (!r.matched) return;
    exbr_set_object_matched(nd_parent(r.matched), static_cast<int32_t>(pressed_icon));
    exk_services().signal_event(VARIABLE_EVENT, OBJECT_MATCHED_VARIABLE);
    exques_enter_response(r.matched, 1);
}

} // namespace

int exclick_judge_click(int32_t x, int32_t y, int double_click, NodeId object_icon, int16_t object_kind) {
    JudgeEvent e;
    e.kind = EXANS_HOT_SPOT;
    e.x = x;
    e.y = y;
    e.double_click = double_click;
    e.object_icon = static_cast<int32_t>(object_icon);
    e.object_kind = object_kind;
    const JudgeResult r = exjdg_judge_event(e);
    if (!r.matched) return 0;
    // A highlight response defers the match: tasks stop and the area is inverted until
    // end_highlight enters the response or drops it. The caller still gets 1, so the press goes no
    // further.
    if (r.highlight) {
        held_matched = r.matched;
        held_area = exans_get_area(r.highlight);
        held_inside = true;
        invert_area(held_area);
        extask_set_running(0);
        state = EXCLICK_HIGHLIGHT;
        capture();
        return 1;
    }
    record_object_matched(r.matched);
    exques_enter_response(r.matched, 1);
    return 1;
}

void exclick_button_down(int32_t x, int32_t y, int double_click) {
    // Cleared before the unfinished press is released below, so that a callback left from it does
    // not run.
    post_release = nullptr;
    if (state != EXCLICK_NONE) exclick_button_up(x, y);
    else ole_deactivate_current();
    // Set only after the old press is finished, because end_highlight and offer_click read the
    // previous record.
    last = LastClick{x, y, win::GetTickCount(), double_click ? 1 : 0};
    // LAST_OBJECT_CLICKED is not in this list, so it keeps its title when a press hits no object.
    for (uint16_t id : {SV_OBJECT_CLICKED, SV_WORD_CLICKED, SV_LINE_CLICKED}) set_click_variable(id, "");
    pressed_icon = 0;
    pressed_kind = 0;
    exobj_hit_test(win::POINT{x, y}, 0, 0, &pressed_icon, &pressed_kind);
    if (pressed_icon) {
        char title[ND_TITLE_MAX + 1] = "";
        if (nd_id_valid(pressed_icon)) nd_title(pressed_icon, title, sizeof title);
        set_click_variable(SV_OBJECT_CLICKED, title);
        set_click_variable(LAST_OBJECT_CLICKED, title);
        // An answer of 1 means the object took the press; it then gets the moves and the release,
        // and no response is judged.
        if (send_to_pressed(DOB_MSG_MOUSE_DOWN, x, y) == 1) {
            state = EXCLICK_BUTTON;
            capture();
            return;
        }
        // A disabled response button keeps the press from what lies beneath it.
        if (pressed_kind == EXOBJ_KIND_BUTTON) return;
    }
    if (exclick_judge_click(x, y, last.double_click, pressed_icon, pressed_kind)) return;
    // An unmatched double click starts neither a drag nor a pending click, so its release offers
    // nothing.
    if (last.double_click) {
        exmot_stop_drags();
        win::ReleaseCapture();
        return;
    }
    // The tests run in order, so a drag is started only for a movable display object; if it cannot
    // start, the press becomes a pending click.
    state = pressed_icon && pressed_kind == EXOBJ_KIND_DISPLAY && (exdata_word(pressed_icon) & EXDATA_MOVABLE) &&
                    exmot_start_drag(pressed_icon, pressed_kind, win::POINT{x, y})
                ? EXCLICK_DRAG
                : EXCLICK_PENDING;
    capture();
}

void exclick_button_up(int32_t x, int32_t y) {
    win::ReleaseCapture();
    const int was = state;
    // Cleared before the handlers run, so a handler that captures the mouse again keeps its new
    // state.
    state = EXCLICK_NONE;
    switch (was) {
    case EXCLICK_BUTTON: {
        send_to_pressed(DOB_MSG_MOUSE_UP, x, y);
        exbtn_fire_released();
        const ExclickPostRelease after = post_release;
        // Cleared before the call, so the callback runs once and may set another for later.
        post_release = nullptr;
        if (after) after(post_a, post_b);
        break;
    }
    case EXCLICK_HIGHLIGHT: end_highlight(x, y); break;
    case EXCLICK_DRAG: end_drag(); break;
    case EXCLICK_DRAG_SENSITIVE:
    case EXCLICK_PENDING: offer_click(x, y); break;
    case EXCLICK_ROUTED: {
        const ExclickCallback release = routed_release;
        // Both are cleared before the call, so the release callback may route the mouse anew.
        routed_move = routed_release = nullptr;
        if (release) release(x, y);
        break;
    }
    default: break;
    }
}

void exclick_mouse_move(int32_t x, int32_t y) {
    switch (state) {
    case EXCLICK_NONE: {
        const win::POINT p{x, y};
        excurs_refresh(&p, true, true);
        break;
    }
    case EXCLICK_BUTTON: send_to_pressed(DOB_MSG_MOUSE_MOVE, x, y); break;
    case EXCLICK_HIGHLIGHT:
        // Inverts only when the pointer crosses the edge; repeated moves on one side leave the
        // screen alone.
        if (inside(held_area, x, y) != held_inside) {
            held_inside = !held_inside;
            invert_area(held_area);
        }
        break;
    case EXCLICK_DRAG: exmot_drag_all(win::POINT{x, y}); break;
    case EXCLICK_PENDING: {
        const int32_t dx = x - last.x, dy = y - last.y;
        // A move of 3 by 4 gives 25 and keeps the click; 4 by 4 gives 32 and drops it, so the
        // later release finds no state and offers nothing.
        if (dx * dx + dy * dy > PENDING_DISTANCE_SQUARED) {
            state = EXCLICK_NONE;
            win::ReleaseCapture();
        }
        break;
    }
    case EXCLICK_ROUTED:
        if (routed_move) routed_move(x, y);
        break;
    default: break;
    }
}

// Neither captures the mouse nor touches the state or the click record, so a left press in
// progress goes on undisturbed.
void exclick_other_button(win::UINT message, int32_t x, int32_t y) {
    int16_t object_message = 0;
    switch (message) {
    case win::WM_RBUTTONDOWN: object_message = 51; break;
    case win::WM_RBUTTONUP: object_message = 52; break;
    case win::WM_MBUTTONDOWN: object_message = 53; break;
    case win::WM_MBUTTONUP: object_message = 54; break;
    case win::WM_RBUTTONDBLCLK: object_message = 55; break;
    case win::WM_MBUTTONDBLCLK: object_message = 56; break;
    default: return;
    }
    NodeId icon = 0;
    int16_t kind = 0;
    if (!exobj_hit_test(win::POINT{x, y}, 0, 0, &icon, &kind)) return;
    uint8_t* object = exobj_find(icon, kind);
    if (!object) return;
    DisplayMessage m{};
    m.point = win::POINT{x, y};
    dob_send(object, object_message, &m);
    exobj_unlock();
}

// Refers to the live record, which the next press overwrites; copy it to keep the values.
const LastClick& exclick_get_last_click() { return last; }
int exclick_state() { return state; }

void exclick_capture_mouse(ExclickCallback move, ExclickCallback release) {
    routed_move = move;
    routed_release = release;
    state = EXCLICK_ROUTED;
    capture();
}

// Must be set after the press has begun, since exclick_button_down clears it, and it runs only if
// the release finds EXCLICK_BUTTON.
void exclick_set_post_release(ExclickPostRelease callback, int32_t a, int32_t b) {
    post_release = callback;
    post_a = a;
    post_b = b;
}

// Abandons the press: no response is entered, no drop judged and no callback run. The inversion
// and the stopped tasks must be undone while the state still tells that a highlight is held.
void exclick_reset() {
    if (state == EXCLICK_HIGHLIGHT) {
        if (held_inside) invert_area(held_area);
        extask_set_running(1);
    }
    if (state == EXCLICK_DRAG) exmot_stop_drags();
    if (state != EXCLICK_NONE) win::ReleaseCapture();
    state = EXCLICK_NONE;
    held_inside = false;
    routed_move = routed_release = nullptr;
    post_release = nullptr;
}
