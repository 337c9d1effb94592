/*
 * Draws and runs the buttons of responses and the Continue button of paused icons and Waits. Each
 * is an engine object whose class data is copied out with read, changed, and stored with write;
 * the look is derived from flags by update_look or set directly by set_state, and both queue the
 * redraw or erase. Mouse messages arrive in exbtn_class_proc, where a release inside notes the
 * icon in fired. exbtn_fire_released later has the response judged or the pause ended, while a key
 * press goes through exbtn_press_by_key and judges directly. The response button that answers
 * Enter is kept in default_button.
 */
#include "engine/exbtn.h"

#include "base/bytes.h"
#include "base/text.h"
#include "engine/exans.h"
#include "engine/excurs.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exitems.h"
#include "engine/exk.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exwait.h"
#include "engine/extrig.h"
#include "engine/exwind.h"
#include "expr/sv_ids.h"
#include "platform/platform.h"
#include "present/btn.h"
#include "present/btn_draw.h"
#include "present/curs.h"
#include "present/rlist.h"
#include "present/scr.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// When this is set a disabled button stays visible in its disabled look; otherwise disabling it
// hides it.
constexpr NodeSelector SHOWN_DISABLED = nd_selector(1, 11, 6, 0x40);
constexpr NodeSelector DEFAULT_OPTION = nd_selector(1, 11, 7, 0x80);
constexpr NodeSelector STYLE = nd_selector(3, 12, 0, 2);
// With this set, and an area that is not empty, the button is fitted to its label by fit_label
// instead of taking the area as it stands.
constexpr NodeSelector BY_EXPRESSIONS = nd_selector(1, 11, 5, 0x20);
// The frame of a framed button (room for the ring of a default Macintosh push button).
constexpr int32_t FRAME = 4;
constexpr int32_t CENTRE_X = 72, CENTRE_Y = 108;
constexpr int32_t MIN_WIDTH = 80, MIN_HEIGHT = 24;
// The system variable Checked, signalled when a check box toggles.
constexpr uint32_t CHECKED_VARIABLE = sysvar::Checked;
// The Continue button: its label is item 22 of the piece's root icon, its place item 6 of
// the paused icon ({i16 left, top, right, bottom}, or the position only); a Wait whose
// key ends it shows it as the default button. A piece without a label gets the program's
// own text, string 7144.
constexpr uint16_t CONTINUE_LABEL_ITEM = 22;
constexpr int32_t CONTINUE_LABEL_STRING = 7144;
constexpr uint16_t CONTINUE_RECT_ITEM = 6;
// Tested for a Wait alone; other paused icons show their Continue button as the default whatever
// this says.
constexpr NodeSelector WAIT_ON_KEY = nd_selector(2, 0, 6, 0x40);
constexpr int32_t FREE_SPOT_X = 4, FREE_SPOT_Y = 24, FREE_SPOT_STEP = 8;

// Icon of the response button that answers Enter, 0 for none. The first button created with the
// option takes it and later ones leave it alone; erasing that button gives it up, and restoring a
// saved default button claims it again.
NodeId default_button = 0;
// A button released inside fires once the presentation list is free again.
NodeId fired = 0;
// Object kind of the released button, which tells exbtn_fire_released whether to end a pause or
// judge a response.
int16_t fired_kind = 0;

namespace {
// Puts back the three variables that outlive a single call. Icon ids left in them would name
// buttons of an earlier run, so a new variable of this sort belongs here too.
void reset_process_state() {
    default_button = 0;
    fired = 0;
    fired_kind = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

// Unpacked copy of an object's class data. Changes reach the object only through write, and a copy
// taken before another function has written is stale.
struct Button : ButtonHead {
    std::string label;
};

// The label read stops at 411 bytes even when no NUL is found, so it stays within the label field.
Button read(const uint8_t* object) {
    const uint8_t* p = dob_class_data(const_cast<uint8_t*>(object));
    Button b;
    EXBTN_HEAD_LAYOUT.decode(p, b);
    const char* label = reinterpret_cast<const char*>(p + EXBTN_HEAD_SIZE);
    b.label.assign(label, strnlen(label, EXBTN_LABEL_SIZE - 1));
    return b;
}

// The whole label field is zeroed before at most 411 bytes are copied, which keeps the label
// NUL-terminated and leaves no tail of a longer earlier one.
void write(uint8_t* object, const Button& b) {
    uint8_t* p = dob_class_data(object);
    EXBTN_HEAD_LAYOUT.encode(b, p);
    std::memset(p + EXBTN_HEAD_SIZE, 0, EXBTN_LABEL_SIZE);
    std::memcpy(p + EXBTN_HEAD_SIZE, b.label.data(), std::min<size_t>(b.label.size(), EXBTN_LABEL_SIZE - 1));
}

bool checked(const Button& b) { return (b.flags & EXBTN_CHECKED) != 0; }
int16_t normal_state(const Button& b) { return checked(b) ? BTN_UP_CHECKED : BTN_UP; }
int16_t over_state(const Button& b) { return checked(b) ? BTN_OVER_CHECKED : BTN_OVER; }
int16_t pressed_state(const Button& b) { return checked(b) ? BTN_DOWN_CHECKED : BTN_DOWN; }

// Answers f(record) for the style; false when it cannot be had.
template <class F> bool ask_style(uint32_t id, F f) {
    // The style record is locked just for the question, so f must not keep the pointer. A style
    // that cannot be locked answers false, and its button counts as no check box, unframed and
    // without an over look.
    ButtonRecord* r = btn_lock(id);
    const bool answer = r && f(r);
    if (r) btn_unlock(id, r, 0);
    return answer;
}
bool is_check_box(uint32_t id) { return ask_style(id, [](ButtonRecord* r) { return btn_is_auto_check(r) != 0; }); }
bool is_framed(uint32_t id) { return ask_style(id, [](ButtonRecord* r) { return btn_is_mac_push(r) != 0; }); }
bool is_resizable(uint32_t id) { return ask_style(id, [](ButtonRecord* r) { return btn_is_native(r) != 0; }); }
// A style with pictures of its own for the pointer over it.
bool has_over_look(uint32_t id) {
    return ask_style(id, [](ButtonRecord* r) { return btn_state_has(r, BTN_OVER, BTN_PART_GRAPHIC) != 0; });
}

// The object's look changed: it is drawn again, or the screen beneath it where it hides.
void show_change(uint8_t* object, bool was_hidden, bool hidden) {
    const win::RECT r = dob_bounds(object);
    exwind_set_no_transition();
    // A button hidden before and after queues nothing. One that has just hidden needs its place
    // erased, as it no longer draws itself.
    if (hidden && !was_hidden) dob_add_erase_rect(object, &r);
    else if (!hidden) dob_add_redraw_rect(object, &r);
}

// Recomputes state and visibility from the flags, for changes that do not come from the pointer;
// no sound is played. The low two bits of the state are the look and 4 marks it checked: a checked
// button pressed at 6 that gets disabled has base 2, takes base 3 and ends at 7.
void update_look(uint8_t* object) {
    Button b = read(object);
    const NodeId r = exobj_icon(object);
    const int16_t before = b.state;
    const bool was_hidden = (b.flags & EXBTN_HIDDEN) != 0;
    int16_t base = static_cast<int16_t>(b.state & 3);
    // Both conditions must hold: the response is enabled, and its Interaction is waiting or the
    // response is active at all times.
    if ((b.flags & EXBTN_ENABLED) && ((b.flags & EXBTN_ACTIVE) || exans_always_active(r))) {
        // Only the disabled look is replaced here, so a button that is pressed or under the
        // pointer keeps that look.
        if (base == BTN_DISABLED) base = BTN_UP;
        b.flags &= static_cast<uint16_t>(~EXBTN_HIDDEN);
    } else {
        base = BTN_DISABLED;
        if (!(b.flags & EXBTN_SHOWN_DISABLED)) b.flags |= EXBTN_HIDDEN;
    }
    b.state = static_cast<int16_t>(base + (checked(b) ? 4 : 0));
    // The look is now up to date, so a flush that was still due for this button has nothing left
    // to do.
    b.flags &= static_cast<uint16_t>(~EXBTN_PENDING);
    write(object, b);
    const bool hidden = (b.flags & EXBTN_HIDDEN) != 0;
    if (b.state != before || hidden != was_hidden) show_change(object, was_hidden, hidden);
}

// Runs f on the response's button while it is locked, and does nothing when there is none. f must
// not keep the pointer, since the lock ends on return; an early return inside f still unlocks.
// Continue buttons are of another kind and are not found here.
template <class F> void with_button(NodeId r, F f) {
    if (uint8_t* o = exobj_find(r, EXOBJ_KIND_BUTTON)) {
        f(o);
        exobj_unlock();
    }
}

// The pointer or a key moved the button into another state: it shows it and plays its
// sound.
void set_state(uint8_t* object, int16_t state) {
    Button b = read(object);
    // Mouse moves arrive repeatedly; leaving here when nothing changes avoids a redraw and a
    // repeated sound for each of them.
    if (b.state == state) return;
    b.state = state;
    write(object, b);
    show_change(object, false, false);
    btn_play_state_sound(b.id, state);
}

// Right and bottom edges are outside, as is usual for a RECT.
bool inside(const win::RECT& a, win::POINT p) { return p.x >= a.left && p.x < a.right && p.y >= a.top && p.y < a.bottom; }

// Where the button is hit: its rect less the frame of a framed button.
win::RECT hit_rect(const Button& b, win::RECT rect) {
    if (b.flags & EXBTN_FRAMED) win::InflateRect(&rect, -FRAME, -FRAME);
    return rect;
}

// The release: a check box toggles, the response's checked flag follows it, and the
// normal look comes back.
void release(uint8_t* object, bool in) {
    Button b = read(object);
    const NodeId r = exobj_icon(object);
    b.flags &= static_cast<uint16_t>(~EXBTN_PRESSED);
    if (in && (b.flags & EXBTN_CHECK_BOX)) {
        b.flags ^= EXBTN_CHECKED;
        // The response's run flag has to follow the button, because exbtn_create and
        // exbtn_refresh_checked take the checked state from it.
        const uint8_t f = exdata_flag_byte(r);
        exdata_set_flag_byte(r, static_cast<uint8_t>(checked(b) ? (f | EXDATA_CHECKED) : (f & ~EXDATA_CHECKED)));
        exk_services().signal_event(1, CHECKED_VARIABLE);
    }
    // Must come before set_state, which reads the object afresh and would otherwise write back the
    // old pressed and checked flags. A plain check box released inside goes from state 2 to 4, or
    // to 5 when its style has an over look.
    write(object, b);
    // Released inside, the pointer is still over the button.
    set_state(object, in && has_over_look(b.id) ? over_state(b) : normal_state(b));
}

void hold() {
    const uint32_t until = win::GetTickCount() + EXBTN_HOLD_MS;
    const uint32_t now = win::GetTickCount();
    // The signed difference stays right when the 32-bit tick count wraps between the two readings.
    if (static_cast<int32_t>(until - now) > 0) win::Sleep(until - now);
}

void offset_rect(win::RECT* r, int32_t dx, int32_t dy) {
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
}

// Builds a zeroed object record, has the engine create the object from it, then finds that object
// again to fill in its class data. The rect passed in already includes any frame. If creation
// fails nothing is left to undo.
void make(NodeId icon, int16_t kind, const Button& b, const win::RECT& rect, int32_t layer) {
    std::vector<uint8_t> record(DOB_CLASS_DATA_AT + EXBTN_DATA_SIZE, 0);
    // The record starts with its own total size, head and class data together.
    put_le16(record.data(), static_cast<uint16_t>(record.size()));
    dob_set_bounds(record.data(), &rect);
    dob_set_stored_bounds(record.data(), &rect);
    exwind_set_no_transition();
    if (!exobj_create(record.data(), exbtn_class_proc, icon, kind, layer > 0 ? 4 : 2, layer)) return;
    if (uint8_t* o = exobj_find(icon, kind)) {
        write(o, b);
        // Passing was_hidden as true means a button born hidden queues no erase, while a visible
        // one is drawn.
        show_change(o, true, (b.flags & EXBTN_HIDDEN) != 0);
        exobj_unlock();
    }
}

bool same_rect(const win::RECT& a, const win::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A free spot near the top left corner of the presentation, moved by (8, 8) while a
// response button stands exactly there.
win::RECT place_free(win::RECT rect) {
    win::RECT client{};
    exwind_get_rect(&client);
    // Moves the rect without resizing it: the first try is 4 right of and 24 below the
    // presentation's corner, the next 12 and 32.
    offset_rect(&rect, client.left + FREE_SPOT_X - rect.left, client.top + FREE_SPOT_Y - rect.top);
    // The limit of 256 tries ends the search even if each spot is taken; the last one tried is
    // then used.
    for (int guard = 0; guard < 256; ++guard) {
        struct Probe {
            win::RECT rect;
            bool taken;
        } probe{rect, false};
        exobj_walk(
            [](uint8_t* o, void* data) {
                auto* p = static_cast<Probe*>(data);
                // Only an exact match of all four edges counts as taken; buttons that merely
                // overlap do not.
                if (exobj_kind(o) == EXOBJ_KIND_BUTTON && same_rect(dob_bounds(o), p->rect)) p->taken = true;
                return 1;
            },
            &probe, nullptr, nullptr);
        if (!probe.taken) break;
        offset_rect(&rect, FREE_SPOT_STEP, FREE_SPOT_STEP);
        // A spot that would stick out on the right or at the bottom sends the search back to the
        // top left.
        if (rect.right > client.right || rect.bottom > client.bottom)
            offset_rect(&rect, FREE_SPOT_STEP - rect.left, FREE_SPOT_STEP - rect.top);
    }
    return rect;
}

// A Continue button ends the pause of its icon, or the Wait it belongs to.
void fire_continue(NodeId icon) {
    // The release is handled later than it happened, so the flow may have moved on; a button whose
    // icon is no longer current must not continue another one.
    if (static_cast<NodeId>(exk_state()->current) != icon) return;
    // A Wait that exwait_finish ends needs nothing more; otherwise the flow is continued as for a
    // plain pause.
    if (nd_type(icon) == ND_WAIT && exwait_finish(icon)) return;
    exk_continue(1);
}

} // namespace

// Works on the title from left to right, so an escaped dash does not start a comment: the title
// O\-\-K -- note gives O--K. A backslash at the very end is kept, trailing spaces are dropped, and
// the result is cut to size.
void exbtn_label(NodeId r, char* out, int size) {
    char title[ND_TITLE_MAX + 1];
    nd_title(r, title, sizeof title);
    std::string label;
    for (size_t i = 0; title[i]; ++i) {
        if (title[i] == '\\' && title[i + 1]) {
            label += title[++i];
            continue;
        }
        if (title[i] == '-' && title[i + 1] == '-') break;
        label += title[i];
    }
    while (!label.empty() && label.back() == ' ') label.pop_back();
    std::snprintf(out, static_cast<size_t>(size), "%s", label.c_str());
}

// Without a window or device context the text counts as 0 by 0 and the minimum applies: (32, 96,
// 112, 120), or 82 by 26 for a default button, which gives (31, 95, 113, 121).
win::RECT exbtn_default_rect(const char* label, bool is_default) {
    win::SIZE text{0, 0};
    if (win::HWND w = scr_get_window()) {
        if (win::HDC dc = scr_get_dc(w)) {
            text = btn_label_extent(dc, 0, 0, label);
            scr_release_dc(w, dc);
        }
    }
    int32_t width = std::max(MIN_WIDTH, static_cast<int32_t>(text.cx) + 8);
    int32_t height = std::max(MIN_HEIGHT, static_cast<int32_t>(text.cy) + 6);
    if (is_default) width += 2, height += 2;
    return win::RECT{CENTRE_X - width / 2, CENTRE_Y - height / 2, CENTRE_X - width / 2 + width, CENTRE_Y - height / 2 + height};
}

namespace {

// A rect positioned by expressions fitted to the button's label and style: the style's
// bounds at the rect's place; a style drawn by code keeps a stored width (height) that
// is at least that of the bounds.
win::RECT fit_label(uint32_t id, const char* label, const win::RECT& rect) {
    win::RECT bounds = btn_get_bounds(id, label, &rect, BTN_AUTO_PLACE);
    // The style may place its bounds elsewhere, so they are moved back to the top left corner that
    // was asked for.
    offset_rect(&bounds, rect.left - bounds.left, rect.top - bounds.top);
    if (is_resizable(id)) {
        // The stored size wins when it is large enough: for bounds 90 wide a stored width of 120
        // is kept, while a stored 60 gives way to 90. Width and height are decided separately.
        if (rect.right - rect.left >= bounds.right - bounds.left) bounds.right = rect.right;
        if (rect.bottom - rect.top >= bounds.bottom - bounds.top) bounds.bottom = rect.bottom;
    }
    return bounds;
}

} // namespace

// Gathers the flags from the response's properties, run flag and style, then settles the rect and
// the first state before the object exists. A second call for the same response returns at once,
// so it neither resets the button nor claims the default again.
void exbtn_create(NodeId r, bool enabled) {
    if (exobj_exists(r, EXOBJ_KIND_BUTTON)) return;
    Button b;
    char label[EXBTN_LABEL_SIZE];
    exbtn_label(r, label, sizeof label);
    b.label = label;
    b.id = btn_make_id(0, nd_property(r, STYLE));
    if (enabled) b.flags |= EXBTN_ENABLED;
    if (exdata_flag_byte(r) & EXDATA_CHECKED) b.flags |= EXBTN_CHECKED;
    if (nd_property(r, SHOWN_DISABLED)) b.flags |= EXBTN_SHOWN_DISABLED;
    if (is_check_box(b.id)) b.flags |= EXBTN_CHECK_BOX;
    // Claimed before the rect is computed, since a default button without an area gets a slightly
    // larger one.
    if (default_button == 0 && nd_property(r, DEFAULT_OPTION)) {
        b.flags |= EXBTN_DEFAULT;
        default_button = r;
    }
    win::RECT rect = exans_get_area(r);
    const bool framed = is_framed(b.id);
    if (framed) b.flags |= EXBTN_FRAMED;
    if (rect.right > rect.left && rect.bottom > rect.top && nd_property(r, BY_EXPRESSIONS)) {
        // The style's bounds hold the frame already.
        rect = fit_label(b.id, label, rect);
    } else {
        // An empty area means none is stored. The default rect, like a stored area, is the button
        // without its frame, so a framed button grows by 4 on each side.
        if (rect.right <= rect.left || rect.bottom <= rect.top) rect = exbtn_default_rect(label, b.flags & EXBTN_DEFAULT);
        if (framed) win::InflateRect(&rect, FRAME, FRAME);
    }
    // The button starts out active, so its first state depends on enabled alone.
    b.flags |= EXBTN_ACTIVE;
    if (enabled) {
        b.state = normal_state(b);
    } else {
        b.state = static_cast<int16_t>(checked(b) ? BTN_DISABLED_CHECKED : BTN_DISABLED);
        if (!(b.flags & EXBTN_SHOWN_DISABLED)) b.flags |= EXBTN_HIDDEN;
    }
    make(r, EXOBJ_KIND_BUTTON, b, rect, exeval_get_int(nd_parent(r), EXOBJ_LAYER_SLOT, 0));
}

// Queues the old place for erasing, sets the new rect, then queues the new place for drawing; the
// order matters because both queue messages act on where the object is at that moment.
void exbtn_move(NodeId r, const win::RECT& area) {
    uint8_t* o = exobj_find(r, EXOBJ_KIND_BUTTON);
    if (!o) return;
    const Button b = read(o);
    char label[EXBTN_LABEL_SIZE];
    exbtn_label(r, label, sizeof label);
    DisplayMessage m{};
    dob_send(o, DOB_MSG_ADD_ERASE, &m);
    m.rect = area.right > area.left && area.bottom > area.top ? fit_label(b.id, label, area) : area;
    // The object takes its rectangle without the frame.
    if (b.flags & EXBTN_FRAMED) win::InflateRect(&m.rect, -FRAME, -FRAME);
    dob_send(o, DOB_MSG_SET_RECT, &m);
    dob_send(o, DOB_MSG_ADD_REDRAW, &m);
    exobj_unlock();
    scr_set_redraw_pending();
}

void exbtn_set_buttons_visibility(NodeId g, int16_t plane) {
    int guard = 0;
    // The guard bounds the walk should the chain of siblings ever loop.
    for (NodeId r = nd_first_child(g); r && guard < 0x10000; r = nd_next(r), ++guard) {
        uint8_t* o = exobj_find(r, EXOBJ_KIND_BUTTON);
        if (!o) continue;
        exobj_set_visibility(o, plane);
        exobj_unlock();
    }
}

// A layer above 0 puts the buttons in the middle plane, any other in the background plane.
void exbtn_restore_buttons_visibility(NodeId g) {
    exbtn_set_buttons_visibility(g, exeval_get_int(g, EXOBJ_LAYER_SLOT, 0) > 0 ? DOB_LAYER_MIDDLE : DOB_LAYER_BACKGROUND);
}

// The label and the place each have fallbacks, and a button that is already shown is left as it
// is. The default look given here does not touch default_button, which belongs to response
// buttons.
void exbtn_show_continue(NodeId icon) {
    if (exobj_exists(icon, EXOBJ_KIND_CONTINUE)) return;
    Button b;
    int16_t number = 0, world = 0;
    btn_get_default_button(nd_world_of(icon), &number, &world);
    b.id = btn_make_id(world, number);
    uint16_t length = 0;
    const NodeId root = nd_id(nd_world_of(icon), 1);
    // The stored label is bounded by the item's length as well as the label field, as it need not
    // end in a NUL.
    if (const uint8_t* p = nd_group_item_find(root, CONTINUE_LABEL_ITEM, &length))
        b.label.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), std::min<size_t>(length, EXBTN_LABEL_SIZE - 1)));
    if (b.label.empty()) {
        char own[EXBTN_LABEL_SIZE] = "";
        text_load_string(own, sizeof own, CONTINUE_LABEL_STRING, 0);
        b.label = own;
    }
    if (nd_type(icon) != ND_WAIT || nd_property(icon, WAIT_ON_KEY)) b.flags |= EXBTN_DEFAULT;
    b.flags |= EXBTN_ENABLED | EXBTN_ACTIVE;
    win::RECT rect = exbtn_default_rect(b.label.c_str(), b.flags & EXBTN_DEFAULT);
    const uint8_t* p = nd_group_item_find(icon, CONTINUE_RECT_ITEM, &length);
    // Eight bytes or more hold a full rect. Four to seven give a position, and the size fitted to
    // the label is kept. Anything shorter, or no item, leads to a free spot.
    if (p && length >= 8) {
        rect = EXITEM_RECT_LAYOUT.read(p);
    } else if (p && length >= 4) {
        const win::POINT at = EXITEM_POINT_LAYOUT.read(p);
        offset_rect(&rect, at.x - rect.left, at.y - rect.top);
    } else {
        rect = place_free(rect);
    }
    // Done after placing, so the stored position is that of the button itself and the frame lies
    // around it.
    if (is_framed(b.id)) {
        b.flags |= EXBTN_FRAMED;
        win::InflateRect(&rect, FRAME, FRAME);
    }
    make(icon, EXOBJ_KIND_CONTINUE, b, rect, 0);
}

int exbtn_erase_continue(NodeId icon) {
    const bool had = exobj_exists(icon, EXOBJ_KIND_CONTINUE) != 0;
    exobj_erase(icon, EXOBJ_KIND_CONTINUE);
    return had ? 1 : 0;
}

int exbtn_has_continue(NodeId icon) { return exobj_exists(icon, EXOBJ_KIND_CONTINUE) ? 1 : 0; }

// Looks up the Continue kind itself, since with_button finds response buttons only.
void exbtn_set_continue_look(NodeId icon, bool enabled) {
    if (uint8_t* o = exobj_find(icon, EXOBJ_KIND_CONTINUE)) {
        Button b = read(o);
        b.flags = static_cast<uint16_t>(enabled ? (b.flags | EXBTN_ENABLED) : (b.flags & ~EXBTN_ENABLED));
        write(o, b);
        update_look(o);
        exobj_unlock();
    }
}

void exbtn_enable(NodeId r, bool on) {
    with_button(r, [&](uint8_t* o) {
        Button b = read(o);
        b.flags = static_cast<uint16_t>(on ? (b.flags | EXBTN_ENABLED) : (b.flags & ~EXBTN_ENABLED));
        write(o, b);
        // While a flush is due the flag is just stored; the flush then computes the look once from
        // all flags.
        if (!(b.flags & EXBTN_PENDING)) update_look(o);
    });
}

void exbtn_set_active(NodeId r, bool on) {
    with_button(r, [&](uint8_t* o) {
        Button b = read(o);
        // Switching off keeps the current look and marks it pending. If the button is switched on
        // again before the flush, update_look clears the mark and the disabled look is never
        // shown.
        b.flags = static_cast<uint16_t>(on ? (b.flags | EXBTN_ACTIVE) : ((b.flags & ~EXBTN_ACTIVE) | EXBTN_PENDING));
        write(o, b);
        if (on) update_look(o);
    });
}

void exbtn_flush_changed() {
    std::vector<NodeId> pending;
    // The walk only collects icons; the looks are updated after it ends, so no object is locked
    // and changed again in the middle of the walk.
    exobj_walk(
        [](uint8_t* o, void* data) {
            if (exobj_kind(o) == EXOBJ_KIND_BUTTON && dob_class_data_size(o) >= EXBTN_DATA_SIZE &&
                (read(o).flags & EXBTN_PENDING))
                static_cast<std::vector<NodeId>*>(data)->push_back(exobj_icon(o));
            return 1;
        },
        &pending, nullptr, nullptr);
    for (NodeId r : pending) with_button(r, update_look);
}

void exbtn_refresh_checked(NodeId r) {
    with_button(r, [&](uint8_t* o) {
        Button b = read(o);
        const bool on = (exdata_flag_byte(r) & EXDATA_CHECKED) != 0;
        b.flags = static_cast<uint16_t>(on ? (b.flags | EXBTN_CHECKED) : (b.flags & ~EXBTN_CHECKED));
        write(o, b);
        update_look(o);
    });
}

// Each step finds the button anew, so no lock is held during the screen updates, the pause or the
// judging. A disabled or hidden button is neither pressed nor judged.
void exbtn_press_by_key(NodeId r) {
    bool pressed = false;
    with_button(r, [&](uint8_t* o) {
        const Button b = read(o);
        if (!(b.flags & EXBTN_ENABLED) || (b.flags & EXBTN_HIDDEN)) return;
        set_state(o, pressed_state(b));
        pressed = true;
    });
    if (!pressed) return;
    exwind_update_screen();
    hold();
    // Counts as a release inside, so a check box toggles before its response is judged.
    with_button(r, [](uint8_t* o) { release(o, true); });
    exwind_update_screen();
    exques_judge_choice(r);
}

void exbtn_flash_area(NodeId r) {
    const win::HWND w = scr_get_window();
    if (!w) return;
    win::RECT area = exans_get_area(r);
    win::InflateRect(&area, -1, -1);
    // Inverting the same pixels twice brings them back, so the second call undoes the first
    // without a redraw.
    auto invert = [&] {
        if (const win::HDC dc = scr_get_dc(w)) {
            win::InvertRect(dc, &area);
            scr_release_dc(w, dc);
        }
    };
    invert();
    hold();
    invert();
}

void exbtn_fire_released() {
    const NodeId icon = fired;
    // Cleared before acting, so that a call made while the response is judged or the pause ends
    // cannot fire the same release twice.
    fired = 0;
    if (!icon) return;
    if (fired_kind == EXOBJ_KIND_CONTINUE) fire_continue(icon);
    else exques_judge_choice(icon);
}

NodeId exbtn_get_default() { return default_button; }
void exbtn_clear_default() { default_button = 0; }

int exbtn_press_default_button() {
    const NodeId r = default_button;
    if (!r) return 0;
    const uint16_t flags = exbtn_flags(r);
    // A response whose button is gone reports flags 0 and is refused here, which leaves Enter to
    // the caller.
    if (!(flags & EXBTN_ENABLED) || (flags & EXBTN_HIDDEN) || exbtn_state(r) < 0) return 0;
    exbtn_press_by_key(r);
    return 1;
}

int exbtn_state(NodeId r) {
    int state = -1;
    with_button(r, [&](uint8_t* o) { state = read(o).state; });
    return state;
}

uint16_t exbtn_flags(NodeId r) {
    uint16_t flags = 0;
    with_button(r, [&](uint8_t* o) { flags = read(o).flags; });
    return flags;
}

// Handles the messages that depend on a button's look, frame or press, and passes the rest to the
// default handler. The copy b is taken once at the start, so branches that write the object must
// not store b afterwards without the new flags.
int32_t exbtn_class_proc(uint8_t* object, int16_t message, DisplayMessage* block) {
    // Class data too short for a button must not be decoded, so such an object gets the default
    // behaviour.
    if (dob_class_data_size(object) < EXBTN_DATA_SIZE) return dob_default_handler(object, message, block);
    const Button b = read(object);
    const win::RECT rect = dob_bounds(object);
    const bool hidden = (b.flags & EXBTN_HIDDEN) != 0;
    const bool enabled = (b.flags & EXBTN_ENABLED) != 0;
    switch (message) {
    case DOB_MSG_DRAW:
        if (!hidden && rlist_select_clip(dob_list(object, DOB_REDRAW_AT), &rect, block->dc)) {
            btn_draw(block->dc, b.id, b.label.c_str(), b.state, rect.left, rect.top, rect.right, rect.bottom,
                     (b.flags & EXBTN_DEFAULT) ? BTN_DEFAULT : 0, nullptr);
            // The clip set for the redraw list is taken off again, or later drawing on the same
            // device context would stay confined to it.
            win::SelectClipRgn(block->dc, nullptr);
        }
        return 0;
    case DOB_MSG_HIT: return !hidden && inside(hit_rect(b, rect), block->point) ? 1 : 0;
    case DOB_MSG_MOUSE_DOWN: {
        if (!enabled || hidden) return 0;
        Button pressed = b;
        pressed.flags |= EXBTN_PRESSED;
        // The pressed flag is stored first because set_state reads the object again and keeps the
        // flags it finds.
        write(object, pressed);
        set_state(object, pressed_state(b));
        return 1;
    }
    case DOB_MSG_MOUSE_MOVE:
        // Dragging off a held button shows it released and dragging back presses it again; the
        // pressed flag stays until the mouse button comes up.
        if (enabled && (b.flags & EXBTN_PRESSED))
            set_state(object, inside(hit_rect(b, rect), block->point) ? pressed_state(b) : normal_state(b));
        return 0;
    case DOB_MSG_MOUSE_UP: {
        if (!enabled || !(b.flags & EXBTN_PRESSED)) return 0;
        const bool in = inside(hit_rect(b, rect), block->point);
        release(object, in);
        // Only noted here: judging could erase this very object while its message is still being
        // handled.
        if (in) fired = exobj_icon(object);
        fired_kind = exobj_kind(object);
        return 0;
    }
    case DOB_MSG_ADD_REDRAW:
        if (hidden) return 0;
        return dob_default_handler(object, message, block);
    case DOB_MSG_ERASE:
        if (exobj_kind(object) != EXOBJ_KIND_BUTTON) return dob_default_handler(object, message, block);
        // Forgetting the default lets the next button with the option claim it, and keeps Enter
        // from looking for an erased button.
        if (default_button == exobj_icon(object)) default_button = 0;
        extrig_remove_kind(exobj_icon(object), EXTRIG_RESPONSE);
        return dob_default_handler(object, message, block);
    case DOB_MSG_SET_RECT: {
        // The frame is added to a copy, so the caller's message keeps its own rect and can be sent
        // on, as exbtn_move does.
        DisplayMessage moved = *block;
        if (b.flags & EXBTN_FRAMED) win::InflateRect(&moved.rect, FRAME, FRAME);
        return dob_default_handler(object, message, &moved);
    }
    case DOB_MSG_INTERACTION_HIT: {
        // The pointer over the button: a style with pictures for it shows them while the
        // pointer is inside and no press holds the button, and the button's own cursor wins
        // over the areas beneath it.
        const bool in = !hidden && inside(hit_rect(b, rect), block->point);
        // Runs before the return for a pointer outside, since that is how the over look goes away
        // when the pointer leaves. Masking with 3 covers the disabled look both checked and
        // unchecked.
        if (!(b.flags & EXBTN_PRESSED) && (b.state & 3) != BTN_DISABLED && has_over_look(b.id))
            set_state(object, in ? over_state(b) : normal_state(b));
        if (!in || block->code != 0) return 0;
        const CursDescriptor c = curs_get_icon_cursor(exobj_icon(object));
        // A button without a cursor of its own still answers, with EXCURS_NO_CURSOR, so the hit
        // counts as the button's.
        block->object_id = c.custom || c.id ? curs_encode_number(c.custom, c.id & 0xFFFF) : EXCURS_NO_CURSOR;
        return 1;
    }
    case DOB_MSG_KIND: return 1;
    case DOB_MSG_RESTORE:
        // default_button is not part of the object's data, so it is rebuilt from the saved flag; a
        // Continue button has that flag for its look alone and is passed over.
        if ((b.flags & EXBTN_DEFAULT) && exobj_kind(object) == EXOBJ_KIND_BUTTON) default_button = exobj_icon(object);
        return dob_default_handler(object, message, block);
    default: return dob_default_handler(object, message, block);
    }
}
