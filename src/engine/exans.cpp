/*
 * Answers the messages sent to the responses of an Interaction: presented, matched, stopped,
 * suspended, ended. exans_dispatch picks a handler by kind, and the handler sets up or takes down
 * what its response needs (triggers, areas, buttons, clocks, menu items) and reports a match in
 * the message's result. exans_send_to_responses passes a message to the children first and then
 * brings the key lists, the text field and the menu into line with it. Always-active responses
 * take only the presentation from there; they join the live set and stay until
 * exans_end_always_active_under ends them. Changed expressions and polled conditions come back
 * through exans_on_trigger and exans_condition_task. The live set is stored in a record of its
 * own, and the module's saved block holds just the number of that record.
 */
#include "engine/exans.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/mtx.h"
#include "base/trace.h"
#include "engine/exbr.h"
#include "engine/exbtn.h"
#include "engine/exclock.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exhot.h"
#include "engine/exjdg.h"
#include "engine/exk.h"
#include "engine/exmark.h"
#include "engine/exmot.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exques_sv.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/extask.h"
#include "engine/extextq.h"
#include "engine/extrig.h"
#include "expr/ev_value.h"
#include "expr/varstore.h"
#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Icon numbers are 16 bits wide, so a chain of siblings longer than this must contain a loop;
// each_child gives up there instead of hanging.
constexpr int CHILD_LIMIT = 0x10000;

// Fixed-part options of responses.
constexpr NodeSelector ALWAYS_ACTIVE = nd_selector(1, 0, 1, 0x02);
constexpr NodeSelector STATUS = nd_selector(1, 0, 2, 0x0C);
constexpr NodeSelector SPOT_BY_EXPRESSIONS = nd_selector(1, 11, 2, 0x04);
// Byte 11 of hot spots and hot objects, read whole by the match test: bit 5 cursor-in-area
// matching, bit 7 double click needed.
constexpr NodeSelector SPOT_OPTIONS = nd_selector(1, 11, 0, 0xFF);
constexpr uint16_t SPOT_CURSOR_MATCHING = 0x20;
constexpr uint16_t SPOT_DOUBLE_CLICK = 0x80;
// Fixed bytes 9-10 of hot spots, buttons and hot objects: the cursor over the area.
constexpr NodeSelector SPOT_CURSOR = nd_selector(3, 9, 0, 2);
constexpr NodeSelector TARGET_BY_EXPRESSIONS = nd_selector(1, 9, 4, 0x10);
constexpr NodeSelector TARGET_ANY_OBJECT = nd_selector(1, 9, 5, 0x20);
constexpr NodeSelector TARGET_PLACING = nd_selector(1, 9, 6, 0xC0);
constexpr NodeSelector BUTTON_BY_EXPRESSIONS = nd_selector(1, 11, 5, 0x20);
constexpr NodeSelector CONDITION_FIRING = nd_selector(1, 1, 6, 0xC0);
// With 0 the clock runs on while the response is suspended. The other values suspend it: 1 then
// carries on from where it stood, 2 and 3 restart it on resuming.
constexpr NodeSelector TIME_INTERRUPTION = nd_selector(1, 1, 4, 0x30);
constexpr NodeSelector TIME_RESTART_EACH_TRY = nd_selector(1, 1, 6, 0x40);
constexpr NodeSelector TIME_SHOW_CLOCK = nd_selector(1, 1, 7, 0x80);
// Bit 15 of a hot object's run-flag word.
constexpr uint16_t HOT_OBJECT_SEEN = 0x8000;
// A polled condition is looked at this often.
constexpr int32_t CONDITION_PERIOD_MS = 10;

// The always-active responses presented and not yet ended, each at most once. The order matters:
// the Interaction presented last stands in front, its responses in child order.
std::vector<NodeId> live;
// The record that stores the live set, 0 while there is none.
uint16_t live_record = 0;

// The next sibling is read after f returns, so f must not unlink or delete the icon it is given.
template <class F> void each_child(NodeId icon, F f) {
    int guard = 0;
    for (NodeId c = nd_first_child(icon); c && guard < CHILD_LIMIT; c = nd_next(c), ++guard) f(c);
}

void set_armed(NodeId r, bool on) {
    const uint8_t b = exdata_flag_byte(r);
    exdata_set_flag_byte(r, static_cast<uint8_t>(on ? (b | EXDATA_ARMED) : (b & ~EXDATA_ARMED)));
}

bool positioned_by_expressions(NodeId r, int kind) {
    switch (kind) {
    case EXANS_HOT_SPOT:
    case EXANS_HOT_OBJECT: return nd_property(r, SPOT_BY_EXPRESSIONS) != 0;
    case EXANS_TARGET: return nd_property(r, TARGET_BY_EXPRESSIONS) != 0;
    case EXANS_BUTTON: return nd_property(r, BUTTON_BY_EXPRESSIONS) != 0;
    default: return false;
    }
}

// Changes of these expressions arrive at exans_on_trigger and become EXANS_AREA_MOVED. The loop
// needs the four slots to be consecutive numbers, from left to height. A response with a stored
// rectangle has nothing to watch.
void add_area_triggers(NodeId r) {
    if (!positioned_by_expressions(r, exans_kind(r))) return;
    for (uint16_t slot = EXANS_AREA_LEFT; slot <= EXANS_AREA_HEIGHT; ++slot)
        extrig_add(EXTRIG_RESPONSE, r, static_cast<int16_t>(slot), 0);
}

double real_of(NodeId r, uint16_t slot, double fallback) { return exeval_get_real(r, slot, fallback); }

// Fractions are cut toward zero, so 12.9 gives 12 and -12.9 gives -12. The clamp comes before the
// cast, because converting a double outside the range of int32_t is undefined; infinities and NaN
// become 0.
int32_t coordinate(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -32767.0, 32767.0));
}

// An area from the expressions 1040-1043, with the stored rectangle as their defaults.
win::RECT computed_area(NodeId r) {
    NdRect stored{};
    nd_rect_property(r, &stored);
    const int32_t left = coordinate(real_of(r, EXANS_AREA_LEFT, stored.left));
    const int32_t top = coordinate(real_of(r, EXANS_AREA_TOP, stored.top));
    const int32_t width = coordinate(real_of(r, EXANS_AREA_WIDTH, stored.right - stored.left));
    const int32_t height = coordinate(real_of(r, EXANS_AREA_HEIGHT, stored.bottom - stored.top));
    // Each coordinate is already within 32767 either way, so the sums cannot overflow. Every edge
    // is clamped by itself: left 1990 with width 100 gives right 2000, an area 10 wide.
    win::RECT a{std::clamp(left, -1000, 2000), std::clamp(top, -1000, 2000), std::clamp(left + width, -1000, 2000),
                std::clamp(top + height, -1000, 2000)};
    // A negative width or height yields an empty area instead of an inverted one: left 100 with
    // width -30 gives right 70, which is raised to 100.
    a.right = std::max(a.right, a.left);
    a.bottom = std::max(a.bottom, a.top);
    return a;
}

// The right and bottom edges lie outside, so two areas that share an edge never both hold the same
// point.
bool inside(const win::RECT& a, int32_t x, int32_t y) { return x >= a.left && x < a.right && y >= a.top && y < a.bottom; }
bool empty(const win::RECT& a) { return a.right <= a.left || a.bottom <= a.top; }

// The entries {i16 icon number, i16 kind} of an object list item of a response.
struct ObjectEntry {
    NodeId icon;
    int16_t kind;
};
std::vector<ObjectEntry> object_list(NodeId r, uint16_t item) {
    std::vector<ObjectEntry> out;
    uint16_t length = 0;
    const uint8_t* p = nd_group_item_find(r, item, &length);
    // A missing item gives an empty list, and a tail shorter than one entry is ignored.
    for (uint16_t at = 0; p && at + EXANS_OBJECT_ENTRY_SIZE <= length; at += EXANS_OBJECT_ENTRY_SIZE) {
        const ObjectItemEntry e = EXANS_OBJECT_ENTRY_LAYOUT.read(p + at);
        if (e.number <= 0) continue;
        out.push_back({nd_id(nd_world_of(r), static_cast<uint16_t>(e.number)), e.kind});
    }
    return out;
}

// Leaves *out as it was when no object of the list exists; callers rely on that and start with an
// empty entry or rectangle.
bool first_live_object(NodeId r, uint16_t item, ObjectEntry* out) {
    for (const ObjectEntry& e : object_list(r, item))
        if (exobj_exists(e.icon, e.kind)) {
            *out = e;
            return true;
        }
    return false;
}

win::RECT stored_area(NodeId r) {
    NdRect stored{};
    nd_rect_property(r, &stored);
    return win::RECT{stored.left, stored.top, stored.right, stored.bottom};
}

// The last area computed for a response positioned by expressions is kept in the area
// cache. Computing is not entered again: a request made while computing (by an expression
// asking for the area) answers the stored rectangle.
bool computing = false;

// The flag is a plain bool, not a counter, so a nested call would clear it too early. Both callers
// therefore test `computing` before they come here.
win::RECT compute_once(NodeId r) {
    computing = true;
    const win::RECT a = computed_area(r);
    computing = false;
    return a;
}

win::RECT cached_area(NodeId r) {
    win::RECT a{};
    // A cached area is answered even while another one is being computed; the stored rectangle is
    // the fallback when there is none yet.
    if (excurs_get_area(r, &a)) return a;
    if (computing) return stored_area(r);
    a = compute_once(r);
    excurs_store_area(r, a);
    return a;
}

// The area of a response of the kind given (its exans_kind): a hot object's is its first
// live object's rectangle.
win::RECT area_of(NodeId r, int kind) {
    // Looked up at every call and never cached, because the area goes wherever the object goes.
    // With no live object it is the empty rectangle at 0,0.
    if (kind == EXANS_HOT_OBJECT) {
        ObjectEntry first{};
        win::RECT a{0, 0, 0, 0};
        if (first_live_object(r, EXANS_OBJECTS_ITEM, &first)) exobj_get_rect(first.icon, first.kind, &a);
        return a;
    }
    return positioned_by_expressions(r, kind) ? cached_area(r) : stored_area(r);
}

// The area computed again: when it moved, it is kept, and the response's button and check
// mark follow it.
void recompute_area(NodeId r) {
    const int kind = exans_kind(r);
    // Hot objects and stored rectangles have no computed area to renew. While an area is being
    // computed the request is dropped, so that an expression which triggers it cannot recurse.
    if (kind == EXANS_HOT_OBJECT || !positioned_by_expressions(r, kind) || computing) return;
    win::RECT old{};
    const bool had = excurs_get_area(r, &old);
    const win::RECT a = compute_once(r);
    if (had && win::EqualRect(&a, &old)) return;
    excurs_store_area(r, a);
    // Without an earlier area nothing was placed by it, so storing the new one is enough.
    // Otherwise the old rectangle goes to exmark_refresh along with the response.
    if (!had) return;
    if (kind == EXANS_BUTTON) exbtn_move(r, a);
    exmark_refresh(r, &old);
}

// --- the handlers --------------------------------------------------------------------------

// The active area of a hot spot or hot object with a cursor of its own or cursor-in-area
// matching.
void present_active_area(NodeId r) {
    const uint16_t mode = static_cast<uint16_t>((nd_property(r, SPOT_CURSOR) ? EXCURS_CUSTOM_CURSOR : 0) |
                                                ((nd_property(r, SPOT_OPTIONS) & SPOT_CURSOR_MATCHING) ? EXCURS_CURSOR_MATCHING : 0));
    // A hot spot with neither option gets no active area; clicks on it are still found by the
    // match test, which asks for the area itself.
    if (mode == 0) return;
    excurs_add_area(r, mode);
    excurs_refresh(nullptr, false, false);
}

// Serves hot spots and hot objects alike; the two differ in how their area is found, in the match
// test and in the seen bit cleared at the end.
int hot_spot(NodeId r, ResponseMessage* m) {
    switch (m->message) {
    case EXANS_PRESENT:
        recompute_area(r);
        add_area_triggers(r);
        present_active_area(r);
        break;
    case EXANS_STOP:
    case EXANS_SUSPEND: excurs_set_active(r, false); break;
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED:
    case EXANS_RESUME:
        // Resuming only switches the active area on again. The other two cases follow a new
        // presentation or a return, for which the expressions are evaluated afresh.
        if (m->message != EXANS_RESUME) recompute_area(r);
        excurs_set_active(r, true);
        excurs_refresh(nullptr, true, false);
        break;
    case EXANS_AREA_MOVED: recompute_area(r); break;
    case EXANS_ENABLE:
    case EXANS_DISABLE:
        excurs_set_enabled(r, m->message == EXANS_ENABLE);
        if (excurs_has_area(r)) excurs_refresh(nullptr, true, true);
        break;
    // Takes back what presenting set up: the active area, the cached rectangle and the triggers.
    // With the rectangle forgotten, the next presentation counts as the first one in
    // recompute_area.
    case EXANS_END:
        excurs_remove_area(r);
        excurs_forget_area(r);
        extrig_remove_kind(r, EXTRIG_RESPONSE);
        if (exans_kind(r) == EXANS_HOT_OBJECT) exdata_set_word(r, static_cast<uint16_t>(exdata_word(r) & ~HOT_OBJECT_SEEN));
        break;
    case EXANS_MATCH: {
        const uint16_t options = nd_property(r, SPOT_OPTIONS);
        // A cursor-in-area response is not matched by clicks at all, and one that needs a double
        // click ignores a single click.
        if ((options & SPOT_CURSOR_MATCHING) || ((options & SPOT_DOUBLE_CLICK) && !m->event.double_click)) break;
        if (m->event.kind == EXANS_HOT_OBJECT) {
            // Any object on the list matches here, while the response's area comes from the first
            // live one only. Number and kind must both agree.
            for (const ObjectEntry& o : object_list(r, EXANS_OBJECTS_ITEM))
                if (static_cast<int32_t>(o.icon) == m->event.object_icon && o.kind == m->event.object_kind) m->result = 1;
            break;
        }
        // A click is matched only against hot spots: this response is one.
        const win::RECT a = area_of(r, EXANS_HOT_SPOT);
        if (!empty(a) && inside(a, m->event.x, m->event.y)) m->result = 1;
        break;
    }
    default: break;
    }
    return 1;
}

// The object a target area that takes any object matched, placed when it is entered.
ObjectEntry dropped{};

namespace {
// Puts back every variable of this file that outlives a call. Another one added to the file needs
// its line here too.
void reset_process_state() {
    live.clear();
    live_record = 0;
    computing = false;
    dropped = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

int target_area(NodeId r, ResponseMessage* m) {
    switch (m->message) {
    case EXANS_PRESENT:
        set_armed(r, true);
        add_area_triggers(r);
        break;
    case EXANS_END:
        excurs_forget_area(r);
        extrig_remove_kind(r, EXTRIG_RESPONSE);
        break;
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED:
    case EXANS_AREA_MOVED: recompute_area(r); break;
    case EXANS_MATCH: {
        const win::RECT a = exans_get_area(r);
        // The drop point decides first; which object was dropped is looked at only for a point
        // inside the area.
        if (!inside(a, m->event.drop_x, m->event.drop_y)) break;
        if (nd_property(r, TARGET_ANY_OBJECT)) {
            m->result = 1;
            // Remembered for EXANS_MATCHED, which does not look at the event and could not tell
            // which object was dropped.
            dropped = ObjectEntry{static_cast<NodeId>(m->event.object_icon), m->event.object_kind};
            break;
        }
        ObjectEntry first{};
        // Without the any-object option only the first live object of the list is accepted; a
        // later entry does not match while an earlier one exists.
        if (first_live_object(r, EXANS_TARGET_OBJECT_ITEM, &first) &&
            static_cast<int32_t>(first.icon) == m->event.object_icon && first.kind == m->event.object_kind)
            m->result = 1;
        break;
    }
    case EXANS_MATCHED: {
        // The remembered object is taken and cleared in one go, so it serves a single match. When
        // there is none, the response named its object, and the first live one of its list is
        // placed.
        ObjectEntry placed = dropped;
        dropped = ObjectEntry{};
        if (!placed.icon && !first_live_object(r, EXANS_TARGET_OBJECT_ITEM, &placed)) break;
        exmot_place_dropped(placed.icon, placed.kind, nd_property(r, TARGET_PLACING), exans_get_area(r));
        break;
    }
    default: break;
    }
    return 1;
}

// Text-entry responses: the option byte (fixed byte 1), the number of pattern words
// needed, and the Interaction's option that an empty entry matches nothing.
constexpr NodeSelector ENTRY_OPTIONS = nd_selector(1, 1, 0, 0xFE);
constexpr uint16_t WORDS_NEEDED_SLOT = 1035;
constexpr NodeSelector EMPTY_MATCHES_NOTHING = nd_selector(2, 7, 1, 0x02);

int text_entry(NodeId r, ResponseMessage* m) {
    if (m->message != EXANS_MATCH) return 1;
    // The message may come without an Interaction; the parent then stands in for it.
    const NodeId g = m->interaction ? m->interaction : nd_parent(r);
    const char* entry = exvar_get_entry_text(g);
    // The text is copied because it is released before the matching below uses it. No entry text
    // at all is treated like an empty one.
    const std::string typed = entry ? entry : "";
    if (entry) exvar_release_entry_text(g);
    // Tested before the any-entry option, so where both are set an empty entry still matches
    // nothing. With this option off, an empty entry goes on and any-entry accepts it.
    if (typed.empty() && nd_property(g, EMPTY_MATCHES_NOTHING)) return 1;
    const uint8_t options = static_cast<uint8_t>(nd_property(r, ENTRY_OPTIONS));
    if (options & MTX_ANY_ENTRY) {
        m->result = 1;
        return 1;
    }
    char title[ND_TITLE_MAX + 2] = "";
    nd_title(r, title, sizeof title);
    MtxResponse pattern;
    pattern.title = title;
    pattern.options = options;
    pattern.needed = exeval_get_int(r, WORDS_NEEDED_SLOT, 0);
    // Only incremental matching carries key state from one try to the next; null makes this try
    // stand alone.
    KeySet state = (options & MTX_INCREMENTAL) ? exjdg_entry_state(g, r) : nullptr;
    m->result = mtx_match_response(pattern, typed.c_str(), exbr_get_count(g), state);
    return 1;
}

// A keypress response is armed once presented, so that an always-active one goes on
// answering its keys after its Interaction was left.
int keypress(NodeId r, ResponseMessage* m) {
    if (m->message == EXANS_PRESENT) set_armed(r, true);
    if (m->message == EXANS_MATCH) m->result = exhot_key_matches_response(static_cast<KeyCode>(m->event.key), r);
    return 1;
}

// The button starts enabled or disabled by the active-if expression, and its armed bit always
// agrees with that. The trigger added last reports later changes, which arrive as EXANS_ENABLE or
// EXANS_DISABLE and set button and bit together.
void present_button(NodeId r) {
    const bool enabled = exans_active_if(r);
    exbtn_create(r, enabled);
    set_armed(r, enabled);
    add_area_triggers(r);
    extrig_add(EXTRIG_RESPONSE, r, static_cast<int16_t>(EXANS_ACTIVE_IF), EXTRIG_TRUTH);
}

// A button with a cursor of its own shows it at once when the pointer is over it, and
// takes it away with it.
void refresh_button_cursor(NodeId r) {
    if (nd_property(r, SPOT_CURSOR)) excurs_refresh(nullptr, false, false);
}

int button(NodeId r, ResponseMessage* m) {
    switch (m->message) {
    case EXANS_PRESENT:
        present_button(r);
        refresh_button_cursor(r);
        break;
    case EXANS_END:
    case EXANS_ERASED:
        exobj_erase(r, EXOBJ_KIND_BUTTON);
        extrig_remove_kind(r, EXTRIG_RESPONSE);
        // An erased button may be presented again, so its cached area is kept; only the end of the
        // response forgets it.
        if (m->message == EXANS_END) excurs_forget_area(r);
        set_armed(r, false);
        refresh_button_cursor(r);
        break;
    case EXANS_STOP:
        // An always-active button stays usable while its Interaction is stopped.
        if (!exans_always_active(r)) exbtn_set_active(r, false);
        break;
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED:
        recompute_area(r);
        // The button may have been erased between two tries. It is then built again from the
        // start, with its triggers, instead of being switched on.
        if (exobj_exists(r, EXOBJ_KIND_BUTTON)) exbtn_set_active(r, true);
        else present_button(r);
        break;
    case EXANS_AREA_MOVED: recompute_area(r); break;
    case EXANS_ENABLE:
    case EXANS_DISABLE:
        exbtn_enable(r, m->message == EXANS_ENABLE);
        set_armed(r, m->message == EXANS_ENABLE);
        break;
    case EXANS_MATCH: m->result = m->event.chosen == static_cast<int32_t>(r) ? 1 : 0; break;
    default: break;
    }
    return 1;
}

// Mode 1 is polled by a task and mode 2 is watched by a trigger; any other value is evaluated only
// when a match is asked for. Always-active conditions use mode 2 whatever their option says.
int condition_mode(NodeId r) { return exans_always_active(r) ? 2 : nd_property(r, CONDITION_FIRING); }

bool condition_now(NodeId r) { return exeval_get_bool(r, EXANS_CONDITION_SLOT, false); }

void store_condition(NodeId r, bool truth) {
    Value v;
    ev_make_int_value(truth ? 1 : 0, &v);
    extrig_set_cached(r, static_cast<int16_t>(EXANS_CONDITION_SLOT), &v);
}

// No stored value counts as false. The value fetched belongs to this function and is freed once
// its truth is known.
bool stored_condition(NodeId r) {
    Value v;
    if (!extrig_get_cached(r, static_cast<int16_t>(EXANS_CONDITION_SLOT), &v)) return false;
    const bool truth = ev_get_truth(&v) != 0;
    ev_free_value(&v);
    return truth;
}

void suspend_condition(NodeId r, bool on) {
    const int16_t slot = static_cast<int16_t>(EXANS_CONDITION_SLOT);
    const uint16_t f = extrig_get_flags(r, slot);
    extrig_set_flags(r, slot, static_cast<uint16_t>(on ? (f | EXTRIG_SUSPENDED) : (f & ~EXTRIG_SUSPENDED)));
}

int conditional(NodeId r, ResponseMessage* m) {
    const int mode = condition_mode(r);
    switch (m->message) {
    case EXANS_PRESENT:
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED:
        if (m->message == EXANS_PRESENT) set_armed(r, true);
        if (mode == 1) {
            extask_schedule(EXTASK_CONDITION, static_cast<int32_t>(r), 0, CONDITION_PERIOD_MS);
        } else if (mode == 2) {
            if (m->message == EXANS_PRESENT) {
                extrig_add(EXTRIG_RESPONSE, r, static_cast<int16_t>(EXANS_CONDITION_SLOT), EXTRIG_TRUTH);
                // The truth at presentation is stored right away, so that a later presentation has
                // something to compare with.
                store_condition(r, condition_now(r));
            } else {
                suspend_condition(r, false);
                const bool now = condition_now(r);
                // Stored false and now true means that the condition became true while the trigger
                // was suspended. False is stored again and the trigger marked pending, so the
                // change is not lost. Stored true and still true is no change, and the current
                // value is simply kept.
                if (!stored_condition(r) && now) {
                    store_condition(r, false);
                    extrig_set_pending(r, static_cast<int16_t>(EXANS_CONDITION_SLOT));
                } else {
                    store_condition(r, now);
                }
            }
        }
        break;
    case EXANS_END:
    case EXANS_STOP:
    case EXANS_ERASED:
        if (mode == 1) extask_cancel(EXTASK_CONDITION, static_cast<int32_t>(r), 0);
        // Judged (and erased on the match), the trigger is only suspended: it keeps the
        // value it stored, so that presenting again can tell a change that happened
        // meanwhile. Leaving the Interaction removes it.
        else if (mode == 2 && m->message == EXANS_END) extrig_remove_property(r, static_cast<int16_t>(EXANS_CONDITION_SLOT));
        else if (mode == 2) suspend_condition(r, true);
        break;
    case EXANS_CONDITION_CHANGED:
        // Only a change to true enters the response; a change to false, or a missing value, is
        // ignored.
        if (m->value && ev_get_truth(m->value)) exques_enter_response(r, 0);
        break;
    case EXANS_MATCH: m->result = condition_now(r) ? 1 : 0; break;
    default: break;
    }
    return 1;
}

int32_t limit_ms(NodeId r) { return exeval_get_ms(r, EXANS_TIME_LIMIT_SLOT); }
bool has_limit(NodeId r) { return nd_group_item_find(r, EXANS_TIME_LIMIT_SLOT, nullptr) != nullptr; }

// EXANS_MATCH is not handled here, as the response is entered by exans_fire_time_limit.
// EXANS_MATCHED answers whether the active-if expression still allows it.
int time_limit(NodeId r, ResponseMessage* m) {
    const bool has_clock = exobj_exists(r, EXCLOCK_KIND) != 0;
    const int interruption = nd_property(r, TIME_INTERRUPTION);
    switch (m->message) {
    case EXANS_PRESENT:
    case EXANS_PRESENT_AGAIN:
        // A new try normally finds the clock running and leaves it alone, or restarts it when the
        // option asks for that. If the clock is gone, the response is set up as at its first
        // presentation.
        if (m->message == EXANS_PRESENT || !has_clock) {
            set_armed(r, true);
            // A clock that cannot be made leaves the response without its limit; nothing to undo.
            if (has_limit(r)) ignore_result(exclock_start_clock(r, limit_ms(r), nd_property(r, TIME_SHOW_CLOCK), 1));
        } else if (nd_property(r, TIME_RESTART_EACH_TRY)) {
            exclock_restart_clock(r, limit_ms(r), 0);
        }
        break;
    case EXANS_END: exobj_erase(r, EXCLOCK_KIND); break;
    case EXANS_MATCHED: m->result = exans_active_if(r) ? 1 : 0; break;
    case EXANS_SUSPEND:
        if (interruption != 0) exclock_suspend(r);
        break;
    case EXANS_RESUME:
        if (interruption == 0) break;
        // The clock is resumed in every mode but 0. Modes 2 and 3 then restart it with the limit
        // evaluated anew, so a changed expression takes effect here.
        exclock_resume(r);
        if (interruption == 2) exclock_restart_clock(r, limit_ms(r), 0);
        if (interruption == 3) exclock_restart_clock(r, limit_ms(r), nd_property(r, TIME_RESTART_EACH_TRY) ? 0 : 1);
        break;
    default: break;
    }
    return 1;
}

int tries_limit(NodeId r, ResponseMessage* m) {
    if (m->message != EXANS_MATCH) return 1;
    const NodeId g = m->interaction ? m->interaction : nd_parent(r);
    // With a limit of 3, counts 1 and 2 give 0 and count 3 gives 1, as long as exdata_times is
    // still 0 for the response. A missing limit reads as 0 and is met at once.
    m->result = exdata_times(r) == 0 && exbr_get_count(g) >= exeval_get_int(r, EXANS_TRIES_LIMIT_SLOT, 0) ? 1 : 0;
    return 1;
}

// Pull-down menu responses are items of their Interaction's menu.
int pull_down(NodeId r, ResponseMessage* m) {
    switch (m->message) {
    case EXANS_PRESENT:
        set_armed(r, true);
        extrig_add(EXTRIG_RESPONSE, r, static_cast<int16_t>(EXANS_ACTIVE_IF), EXTRIG_TRUTH);
        break;
    case EXANS_END: extrig_remove_kind(r, EXTRIG_RESPONSE); break;
    case EXANS_STOP: exmenu_enable_item(r, false); break;
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED:
        // Only ever enables: EXANS_STOP disabled the item, and with a false active-if it is left
        // that way.
        if (exans_active_if(r)) exmenu_enable_item(r, true);
        break;
    case EXANS_ENABLE:
    case EXANS_DISABLE: {
        const NodeId g = nd_parent(r);
        const KernelState* k = exk_state();
        // The item follows the expression only while its menu can be in use: the response is live,
        // or the kernel is waiting at its Interaction. Otherwise the change is left to the next
        // presentation.
        if (exans_is_live(r) || (static_cast<NodeId>(k->current) == g && k->state == EXK_WAIT))
            exmenu_enable_item(r, m->message == EXANS_ENABLE);
        break;
    }
    case EXANS_MATCH: m->result = m->event.chosen == static_cast<int32_t>(r) ? 1 : 0; break;
    default: break;
    }
    return 1;
}

// The menu of an Interaction as its responses are presented and ended: all its menu
// responses while it is presented, the always-active ones once it is left.
void follow_menu(NodeId g, int32_t message) {
    int menus = 0, always = 0;
    // Both counts are needed, as the menu is treated differently when none, some or all of its
    // responses are always active.
    each_child(g, [&](NodeId r) {
        if (exans_kind(r) != EXANS_MENU) return;
        ++menus;
        if (exans_always_active(r)) ++always;
    });
    if (!menus) return;
    switch (message) {
    case EXANS_PRESENT:
        // When only some are always active, their menu may remain from an earlier visit; it is
        // rebuilt with all items, and added if the rebuild answers 0.
        if (always == menus || !exmenu_rebuild_menu(g, 1)) exmenu_add_menu(g);
        break;
    case EXANS_END:
        // Of five menu responses with all five always active, the menu stays untouched. With two
        // it is rebuilt for those two, and with none it is removed.
        if (always == menus) break;
        if (always) exmenu_rebuild_menu(g, 0);
        else exmenu_remove_menu(g);
        break;
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED: exmenu_add_menu(g); break;
    default: break;
    }
}

using Handler = int (*)(NodeId, ResponseMessage*);
Handler handler_of(int kind) {
    switch (kind) {
    case EXANS_TEXT: return text_entry;
    case EXANS_HOT_SPOT:
    case EXANS_HOT_OBJECT: return hot_spot;
    case EXANS_TARGET: return target_area;
    case EXANS_MENU: return pull_down;
    case EXANS_KEY: return keypress;
    case EXANS_BUTTON: return button;
    case EXANS_CONDITION: return conditional;
    case EXANS_TIME_LIMIT: return time_limit;
    case EXANS_TRIES_LIMIT: return tries_limit;
    default: return nullptr;
    }
}

// --- the live set ----------------------------------------------------------------------------

void insert_live(NodeId r, size_t* position) {
    // A response presented again moves to its new place instead of appearing twice. With live {A,
    // B} and the children C and B presented, C goes to 0, giving {C, A, B}; B is then taken out
    // and put in at 1, giving {C, B, A}.
    live.erase(std::remove(live.begin(), live.end(), r), live.end());
    live.insert(live.begin() + static_cast<std::ptrdiff_t>(std::min(*position, live.size())), r);
    ++*position;
}

// The record holds a 16-bit count and then one 16-bit icon number each, so three responses take 8
// bytes and an empty set takes 2. The world is not stored; read_live supplies that of the running
// piece.
int write_live() {
    std::vector<uint8_t> bytes(2 + 2 * live.size());
    put_le16(bytes.data(), static_cast<uint16_t>(live.size()));
    for (size_t i = 0; i < live.size(); ++i) put_le16(bytes.data() + 2 + 2 * i, nd_number_of(live[i]));
    return exrun_write_record(live_record, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A stored set names always-active responses of the running piece, each once.
int read_live() {
    std::vector<uint8_t> bytes;
    if (!exrun_read_record(live_record, &bytes)) return EX_ERR_NO_MEMORY;
    live.clear();
    if (bytes.size() < 2) return EX_ERR_MISMATCH;
    const int16_t count = static_cast<int16_t>(get_le16(bytes.data()));
    // The record may be longer than the count needs but not shorter: a count of 3 needs 8 bytes.
    if (count < 0 || bytes.size() < 2 + 2 * static_cast<size_t>(count)) return EX_ERR_MISMATCH;
    const int world = nd_running_world();
    for (int16_t i = 0; i < count; ++i) {
        const NodeId r = nd_id(world, get_le16(bytes.data() + 2 + 2 * i));
        // One bad entry rejects the whole set, so the module never goes on with part of it.
        if (!nd_id_valid(r) || !exans_always_active(r) || std::find(live.begin(), live.end(), r) != live.end()) {
            live.clear();
            return EX_ERR_MISMATCH;
        }
        live.push_back(r);
    }
    return 0;
}

void fill_block(uint8_t* block) {
    // Bytes that the layout does not cover are saved as zeros rather than as whatever the buffer
    // held.
    std::memset(block, 0, EXANS_BLOCK_SIZE);
    EXRUN_RECORD_BLOCK_LAYOUT.encode({live_record}, block);
}

} // namespace

void exans_encode_event(const JudgeEvent& e, uint8_t* out) {
    std::memset(out, 0, EXANS_EVENT_SIZE);
    EXANS_EVENT_LAYOUT.encode(e, out);
}

void exans_decode_event(const uint8_t* in, JudgeEvent* e) { EXANS_EVENT_LAYOUT.decode(in, *e); }

// Answers 0 for an icon whose parent is no Interaction; handler_of has no handler for 0, so
// messages to such an icon have no effect.
int exans_kind(NodeId response) { return nd_parent_is_interaction(response) ? nd_layout_kind(response) : 0; }
bool exans_always_active(NodeId response) { return nd_property(response, ALWAYS_ACTIVE) != 0; }
int exans_status(NodeId response) { return nd_property(response, STATUS) & 3; }
// A response without this expression counts as active.
bool exans_active_if(NodeId response) { return exeval_get_bool(response, EXANS_ACTIVE_IF, true); }

int exans_dispatch(NodeId response, ResponseMessage* m) {
    // For a match the kind comes from the event, not from the response. The sender must therefore
    // offer an event only to responses that its handler can judge.
    const int kind = m->message == EXANS_MATCH ? m->event.kind : exans_kind(response);
    const Handler h = handler_of(kind);
    return h ? h(response, m) : 1;
}

// No event is filled in, so this serves the messages that need none; a match has to go through
// exans_dispatch with its event.
int exans_send(NodeId response, int32_t message, NodeId interaction) {
    ResponseMessage m;
    m.message = message;
    m.interaction = interaction;
    exans_dispatch(response, &m);
    return m.result;
}

void exans_send_to_responses(NodeId g, int32_t message) {
    // Presented again, a cursor-in-area response's display goes when the pointer leaves.
    if (message == EXANS_PRESENT_AGAIN) exques_arm_deferred_erase();
    size_t position = 0;
    bool live_changed = false;
    each_child(g, [&](NodeId r) {
        if (exans_always_active(r)) {
            if (message == EXANS_PRESENT) {
                // The response joins the live set before it hears of its presentation, so
                // exans_is_live already answers true inside its handler.
                insert_live(r, &position);
                live_changed = true;
                exans_send(r, EXANS_PRESENT, g);
            }
            // Stopping, ending or presenting the Interaction again passes an always-active
            // response by; that is how it outlives the Interaction.
            return;
        }
        exans_send(r, message, g);
    });
    // The key lists come after the children, whose handlers may just have changed which responses
    // are armed.
    switch (message) {
    case EXANS_PRESENT:
    case EXANS_PRESENT_AGAIN:
    case EXANS_RETURNED: exhot_build_key_lists(g); break;
    case EXANS_END:
        exhot_clear_local_keys();
        exjdg_forget_event(g);
        exjdg_forget_entry_states(g);
        break;
    case EXANS_STOP: exhot_clear_local_keys(); break;
    default: break;
    }
    extextq_follow_responses(g, message);
    follow_menu(g, message);
    if (live_changed) exhot_rebuild_always_active_keys();
}

win::RECT exans_get_area(NodeId r) { return area_of(r, exans_kind(r)); }

const std::vector<NodeId>& exans_live_set() { return live; }
bool exans_is_live(NodeId r) { return std::find(live.begin(), live.end(), r) != live.end(); }

void exans_end_always_active_under(NodeId icon) {
    // Collected first, because the loop below takes entries out of the live set and would
    // invalidate an iteration over it.
    std::vector<NodeId> ended;
    for (NodeId r : live)
        if (nd_is_ancestor(r, icon)) ended.push_back(r);
    if (ended.empty()) return;
    for (NodeId r : ended) {
        // Removed before EXANS_END is sent, so the handler already finds the response no longer
        // live.
        live.erase(std::remove(live.begin(), live.end(), r), live.end());
        exans_send(r, EXANS_END, nd_parent(r));
        if (exmark_has_mark(r)) exmark_erase(nd_parent(r));
        if (exans_kind(r) == EXANS_MENU) exmenu_remove_menu(nd_parent(r));
    }
    exhot_rebuild_always_active_keys();
}

void exans_fire_time_limit(NodeId response) {
    // Has to come first, so that the entry text is in place when the response is entered.
    extextq_copy_to_entry_text(nd_parent(response));
    exques_enter_response(response, 0);
}

void exans_on_trigger(NodeId icon, int16_t property, Value* value) {
    ResponseMessage m;
    m.interaction = nd_parent(icon);
    switch (static_cast<uint16_t>(property)) {
    // A missing value counts as false and disables the response.
    case EXANS_ACTIVE_IF: m.message = value && ev_get_truth(value) ? EXANS_ENABLE : EXANS_DISABLE; break;
    case EXANS_CONDITION_SLOT:
        m.message = EXANS_CONDITION_CHANGED;
        m.value = value;
        break;
    case EXANS_AREA_LEFT:
    case EXANS_AREA_TOP:
    case EXANS_AREA_WIDTH:
    case EXANS_AREA_HEIGHT: m.message = EXANS_AREA_MOVED; break;
    default: return;
    }
    exans_dispatch(icon, &m);
}

int exans_condition_task(int32_t icon, int32_t) {
    const NodeId r = static_cast<NodeId>(icon);
    // The task carries a bare number, so the icon is checked again each time before its condition
    // is evaluated.
    if (!nd_id_valid(r) || exans_kind(r) != EXANS_CONDITION) return 0;
    // Answers 1 while the condition is false, and 0 once the response has been entered or the icon
    // is no conditional response.
    if (!condition_now(r)) return 1;
    exques_enter_response(r, 0);
    return 0;
}

int exans_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_PROGRAM_START:
        extrig_set_handler(EXTRIG_RESPONSE, exans_on_trigger);
        extask_set_handler(EXTASK_CONDITION, exans_condition_task);
        exques_register_variables();
        exobj_register_class(EXOBJ_CLASS_MARKS, exmark_class_proc, DOB_CLASS_DATA_AT);
        exobj_register_class(EXOBJ_CLASS_BUTTON, exbtn_class_proc, DOB_CLASS_DATA_AT + EXBTN_DATA_SIZE);
        extextq_register();
        return 0;
    case EX_MSG_BEGIN:
        live.clear();
        live_record = exrec_new_record();
        m->block_size = EXANS_BLOCK_SIZE;
        // The block is filled before the record number is checked, so it is valid even when no
        // record could be made; it then holds 0.
        if (m->block) fill_block(m->block);
        if (live_record == 0) return EX_ERR_NO_MEMORY;
        // An empty set is written at once, so that the record can be read back before the first
        // save.
        return write_live();
    case EX_MSG_RESTORE:
        if (m->block_size != EXANS_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        live_record = EXRUN_RECORD_BLOCK_LAYOUT.read(m->block).record;
        return read_live();
    case EX_MSG_SAVE: {
        // The live set goes to its record and the block only names that record. The block is
        // filled even if writing failed, and the failure is what the caller gets.
        const int rc = write_live();
        if (m->block && m->block_size >= EXANS_BLOCK_SIZE) fill_block(m->block);
        return rc;
    }
    case EX_MSG_END:
        // Ending a run releases the record, whereas EX_MSG_DISCARD deletes it.
        if (live_record) exrec_release(live_record);
        live_record = 0;
        live.clear();
        return 0;
    case EX_MSG_DISCARD:
        exrun_delete_record(live_record);
        live_record = 0;
        return 0;
    case EX_MSG_PAUSE:
    case EX_MSG_RESUME:
        // The pause of a save leaves the field as it is, to be saved as the user sees it.
        if (ex_saving_records()) return 0;
        if (const NodeId g = exk_get_interaction()) extextq_pause(g, m->message == EX_MSG_RESUME);
        return 0;
    default: return 0;
    }
}
