#include "engine/exkey.h"

#include "engine/ex.h"
#include "engine/exbtn.h"
#include "engine/exdec.h"
#include "engine/exhot.h"
#include "engine/exk.h"
#include "engine/exmenu.h"
#include "engine/exobj.h"
#include "engine/extextq.h"
#include "engine/exwind.h"
#include "platform/platform.h"
#include "present/scr.h"

#include <cstring>

namespace {

InputEvent queue[EXKEY_QUEUE_SIZE];
int16_t count = 0;
KeyCode last_key = 0;
KeyCode previous_key = 0;

// The kernel's place when a key down was put back; the key is offered again once the
// kernel has moved on or a window message has come.
bool blocked = false;
int32_t blocked_state = 0;
int32_t blocked_icon = 0;

// The key down just taken was used as a key (a shortcut, a response, the quit key, the
// end of a pause or of a loop until interrupted), so the character it typed is dropped
// rather than typed into the field that comes next.
bool drop_character = false;

namespace {
void reset_process_state() {
    for (auto& entry : queue) entry = {};
    count = 0;
    last_key = 0;
    previous_key = 0;
    blocked = false;
    blocked_state = 0;
    blocked_icon = 0;
    drop_character = false;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

constexpr KeyCode kBit21 = 0x200000;
constexpr int kKeyUpEvent = 8;
constexpr int kKeyDownEvent = 9;

void signal_key(int event, KeyCode code) {
    exk_services().signal_event(event, static_cast<NodeId>(code & KEY_BASE_MASK));
}

bool is_ctrl_q(KeyCode code) {
    const KeyCode c = code & 0xFF;
    return (code & KEY_CTRL) && !(code & KEY_NAMED) && (c == 'Q' || c == 'q');
}

// The key dispatch; *typed says whether the key went where its character is typed on
// (the icon that waits, the focus object), rather than being used up as a key.
int dispatch(KeyCode code, int taken_by_focus, bool* typed) {
    *typed = false;
    // Enter presses the default button before any other key handling.
    if (code == '\r' && exbtn_press_default_button()) return 1;
    // Pull-down menu shortcuts come first, then the keys of responses. Ctrl+Q is the
    // menu's quit command even when the bar has no "Quit" item.
    if (exmenu_key(code)) return 1;
    if (is_ctrl_q(code)) {
        exmenu_do_command(EXMENU_ID_QUIT);
        return 1;
    }
    if (exhot_judge_key(code)) return 1;
    *typed = true;
    if (exk_deliver_input(nullptr, static_cast<int32_t>(code))) return 1;
    if (taken_by_focus) return 1;
    *typed = false;
    if (exk_continue(1)) return 1;
    if (exdec_take_interrupt()) return 1;
    *typed = true;
    if (exk_deliver_halted_key(static_cast<int32_t>(code))) return 1;
    return exk_is_ended();
}

} // namespace

int exkey_filter_event(InputEvent* event) {
    KeyCode code = static_cast<KeyCode>(event->code);
    switch (event->kind) {
    case INPUT_KEY_DOWN:
        if ((code & KEY_BASE_MASK) == 0) return 0;
        code &= ~(KEY_CAPS_LOCK | kBit21);
        if (key_is_printable(code)) code &= ~KEY_SHIFT;
        event->code = static_cast<int32_t>(code);
        return 1;
    case INPUT_CHARACTER: return 1;
    case INPUT_KEY_UP:
        // Only the keys that give no character of their own: named keys, and the
        // control characters and the blank of the keys 8-13 and 32.
        if ((code & KEY_BASE_MASK) == 0) return 0;
        return (code & KEY_NAMED) || (code & KEY_BASE_MASK) <= ' ' ? 1 : 0;
    default: return 0;
    }
}

void exkey_post_event(const InputEvent* event) {
    InputEvent e = *event;
    if (exkey_filter_event(&e)) exkey_append(&e);
}

int exkey_is_piece_key(const InputEvent* event) {
    InputEvent e = *event;
    if (e.kind != INPUT_KEY_DOWN || !exkey_filter_event(&e)) return 0;
    const KeyCode code = static_cast<KeyCode>(e.code);
    return is_ctrl_q(code) || exhot_names_key(code) ? 1 : 0;
}

void exkey_append(const InputEvent* event) {
    blocked = false;
    if (count >= EXKEY_QUEUE_SIZE) return;
    queue[count++] = *event;
}

int exkey_pop(InputEvent* out) {
    if (count == 0) return 0;
    *out = queue[0];
    std::memmove(queue, queue + 1, sizeof queue[0] * static_cast<size_t>(count - 1));
    --count;
    return 1;
}

void exkey_push_front(const InputEvent* event) {
    if (count >= EXKEY_QUEUE_SIZE) return;
    std::memmove(queue + 1, queue, sizeof queue[0] * static_cast<size_t>(count));
    queue[0] = *event;
    ++count;
}

void exkey_flush_queue() {
    count = 0;
    blocked = false;
}

int exkey_pending() { return count; }

int exkey_input_ready() {
    if (count == 0) return 0;
    if (!blocked) return 1;
    const KernelState* k = exk_state();
    if (k->state != blocked_state || k->current != blocked_icon) blocked = false;
    return blocked ? 0 : 1;
}

void exkey_wake() { blocked = false; }

void exkey_press_key(KeyCode code) {
    InputEvent e{};
    e.kind = INPUT_KEY_DOWN;
    e.code = static_cast<int32_t>(code);
    exkey_append(&e);
    if ((code & ~KEY_BASE_MASK) == 0 && !(code & KEY_NAMED) && (code & 0xFF) != 0) {
        InputEvent c{};
        c.kind = INPUT_CHARACTER;
        c.character = static_cast<int32_t>(code & 0xFF);
        exkey_append(&c);
    }
    InputEvent up{};
    up.kind = INPUT_KEY_UP;
    up.code = static_cast<int32_t>(code);
    exkey_append(&up);
}

int exkey_process_one() {
    if (!exk_not_waiting_media() || count == 0) return 0;
    InputEvent e{};
    exkey_pop(&e);
    const KeyCode code = static_cast<KeyCode>(e.code);
    const KeyCode kept_last = last_key;
    const KeyCode kept_previous = previous_key;
    const bool modifier = key_is_modifier_only(code) != 0;
    if (e.kind == INPUT_CHARACTER && drop_character) {
        drop_character = false;
        return 1;
    }
    if (e.kind == INPUT_KEY_DOWN && !modifier) {
        previous_key = last_key;
        last_key = code;
        drop_character = false;
    }
    // An end key taken by the entry field has its entry judged, and goes no further.
    const int focus = exkey_send_to_focus(&e);
    if (extextq_run_pending_judging()) return 1;
    if (e.kind == INPUT_KEY_UP) {
        signal_key(kKeyUpEvent, code);
        return 1;
    }
    if (e.kind != INPUT_KEY_DOWN || modifier) return 1;
    bool typed = false;
    if (!dispatch(code, focus, &typed)) {
        exkey_push_front(&e);
        last_key = kept_last;
        previous_key = kept_previous;
        blocked = true;
        blocked_state = exk_state()->state;
        blocked_icon = exk_state()->current;
        return 0;
    }
    // (With Ctrl or Alt a key types no character that a field would take.)
    drop_character = !typed && !(code & (KEY_NAMED | KEY_CTRL | KEY_ALT)) && (code & 0xFF) != 0;
    if (!e.repeat) {
        signal_key(kKeyUpEvent, code);
        signal_key(kKeyDownEvent, code);
    }
    return 1;
}

int exkey_dispatch(KeyCode code, int taken_by_focus) {
    bool typed = false;
    return dispatch(code, taken_by_focus, &typed);
}

int exkey_send_to_focus(const InputEvent* event) {
    NodeId icon = 0;
    int16_t kind = 0;
    exwind_get_highlight(&icon, &kind);
    win::HWND window = scr_get_window();
    if (!icon || !window) return 0;
    uint8_t* object = exobj_find(icon, kind);
    if (!object) return 0;
    int32_t answer = 0;
    if (win::HDC dc = scr_get_dc(window)) {
        DisplayMessage m{};
        m.dc = dc;
        m.data = const_cast<InputEvent*>(event);
        int16_t message = DOB_MSG_KEY_DOWN;
        m.key = event->code;
        if (event->kind == INPUT_KEY_UP) {
            message = DOB_MSG_KEY_UP;
            m.key = static_cast<int32_t>(static_cast<KeyCode>(event->code) & KEY_BASE_MASK);
        } else if (event->kind == INPUT_CHARACTER) {
            message = DOB_MSG_CHAR;
            m.key = event->character;
        }
        answer = dob_send(object, message, &m);
        scr_release_dc(window, dc);
    }
    exobj_unlock();
    return answer;
}

KeyCode exkey_last_key() { return last_key; }
KeyCode exkey_previous_key() { return previous_key; }
