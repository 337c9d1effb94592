// Response buttons: a button response appears as an engine object of kind 1 drawn by the
// button model, which follows the mouse while pressed, toggles when it is a check box and
// has its response judged when released inside. A response button with the default
// option answers Enter. A paused icon and a Wait with the button option show a Continue
// button (kind 4) of the same class, which ends the pause or the wait.
//
// The class data (after the display-object head) is the button head of EXBTN_HEAD_LAYOUT
// (its state: 0 normal, 1 under the pointer, 2 pressed, 3 disabled; 4-7 the same checked),
// then the label, NUL-terminated, in 412 bytes.
#pragma once

#include "base/layout.h"
#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

constexpr uint32_t EXBTN_LABEL_SIZE = 412;
constexpr uint32_t EXBTN_HEAD_SIZE = 8;
constexpr uint32_t EXBTN_DATA_SIZE = EXBTN_HEAD_SIZE + EXBTN_LABEL_SIZE;
// The fixed head of the class data; the label follows it.
struct ButtonHead {
    uint32_t id = 0;
    int16_t state = 0;
    uint16_t flags = 0;
};
inline constexpr auto EXBTN_HEAD_LAYOUT = layout::table<ButtonHead, EXBTN_HEAD_SIZE>(
    layout::u32("id", 0, &ButtonHead::id), layout::s16("state", 4, &ButtonHead::state),
    layout::u16("flags", 6, &ButtonHead::flags));

// Flags.
constexpr uint16_t EXBTN_ENABLED = 0x0001;   // the response's active-if holds
constexpr uint16_t EXBTN_ACTIVE = 0x0002;    // its Interaction waits
constexpr uint16_t EXBTN_CHECKED = 0x0004;
constexpr uint16_t EXBTN_CHECK_BOX = 0x0008; // the style toggles on each release
constexpr uint16_t EXBTN_DEFAULT = 0x0010;
constexpr uint16_t EXBTN_SHOWN_DISABLED = 0x0020;
constexpr uint16_t EXBTN_HIDDEN = 0x0040;
constexpr uint16_t EXBTN_PENDING = 0x0080;   // the look is recomputed at the next flush
constexpr uint16_t EXBTN_PRESSED = 0x0100;
constexpr uint16_t EXBTN_FRAMED = 0x0200;    // a 4-pixel frame around the button, never hit

// A pressed look shown by a key or Enter lasts this long.
constexpr uint32_t EXBTN_HOLD_MS = 150;

// The label of a response: its title without backslash escapes, cut at a "--" comment.
void exbtn_label(NodeId response, char* out, int size);
// The rectangle a button without a stored area takes: fitted to its label, centred on
// (72, 108).
win::RECT exbtn_default_rect(const char* label, bool is_default);

// Creates the response's button unless it exists.
void exbtn_create(NodeId response, bool enabled);
// The response's button moved to a new area (fitted to its label); old and new places are
// drawn again.
void exbtn_move(NodeId response, const win::RECT& area);
void exbtn_enable(NodeId response, bool on);
// The visibility plane of an Interaction's response buttons, raised to the screen plane
// while its display is dragged, and the plane its layer gives them.
void exbtn_set_buttons_visibility(NodeId interaction, int16_t plane);
void exbtn_restore_buttons_visibility(NodeId interaction);
// Setting shows the look at once; clearing leaves the pressed look until the next flush.
void exbtn_set_active(NodeId response, bool on);
void exbtn_flush_changed();
// The response's checked run flag copied into its button, whose look follows at once.
void exbtn_refresh_checked(NodeId response);
// Pressed look, 150 ms, released look (a check box toggles), then fired.
void exbtn_press_by_key(NodeId response);
// Inverts the response's area (inset by 1 pixel) for 150 ms: a hot spot with the
// highlight option chosen by its key.
void exbtn_flash_area(NodeId response);
// Has the response of a button released inside judged (the mouse dispatch calls it after
// the release, once the presentation list is free).
void exbtn_fire_released();
// The Continue button of a paused icon or a Wait (object kind 4): shown, erased (1 when
// there was one), asked for, and given its enabled or disabled look.
void exbtn_show_continue(NodeId icon);
[[nodiscard]] int exbtn_erase_continue(NodeId icon);
[[nodiscard]] int exbtn_has_continue(NodeId icon);
void exbtn_set_continue_look(NodeId icon, bool enabled);
// The default button's response, 0 when none.
NodeId exbtn_get_default();
void exbtn_clear_default();
// Enter: presses the default button when it is enabled and shown; 1 when it was pressed.
[[nodiscard]] int exbtn_press_default_button();
// The state word and flags of the response's button (-1 and 0 when it has none).
[[nodiscard]] int exbtn_state(NodeId response);
uint16_t exbtn_flags(NodeId response);

int32_t exbtn_class_proc(uint8_t* object, int16_t message, DisplayMessage* block);
