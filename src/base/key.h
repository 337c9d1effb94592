// Key codes: one 32-bit code for every key the program deals with (keys pressed, the
// keys of key responses and menu entries, the Key system variable), made from keyboard
// messages, named from the string table and parsed back from names.
#pragma once

#include "platform/win.h"

#include <cstdint>

// Bits 0-7 hold the character, or the virtual key of a named key.
using KeyCode = uint32_t;

constexpr KeyCode KEY_NAMED = 0x10000;  // bits 0-7 are a virtual key, not a character
constexpr KeyCode KEY_SHIFT = 0x20000;
constexpr KeyCode KEY_CTRL = 0x40000;
constexpr KeyCode KEY_ALT = 0x80000;
constexpr KeyCode KEY_CAPS_LOCK = 0x100000;  // Caps Lock was on
// The modifier-free part of a code.
constexpr KeyCode KEY_BASE_MASK = 0x1FFFF;
// F1 to F16.
constexpr KeyCode KEY_F1 = 0x10070;
constexpr KeyCode KEY_F16 = 0x1007F;

// Key names are strings KEY_STRING_BASE + number.
constexpr int32_t KEY_STRING_BASE = 1408;
constexpr int32_t KEY_STRING_SHIFT = 0;
constexpr int32_t KEY_STRING_ALT = 2;
constexpr int32_t KEY_STRING_F = 3;
constexpr int32_t KEY_STRING_CTRL = 26;

// Options of key_code_name and key_code_text.
constexpr int KEY_OPT_MENU = 1;       // letters upper-cased, "+" after each modifier name
constexpr int KEY_OPT_HIGH_BYTE = 2;  // a low byte of 0x80 or above names the key by itself

// Results of key_code_name.
constexpr int KEY_NAME_MADE = 1;
constexpr int KEY_NAME_SHOWS_SHIFT = 2;
constexpr int KEY_NAME_ONE_BYTE = 4;

// One key event of the engine's input queue.
struct InputEvent {
    int32_t kind;       // 0 key up, 1 key down, 2 character
    int32_t code;       // the KeyCode
    int32_t repeat;     // auto-repeated key down
    int32_t character;  // kind 2
};

constexpr int32_t INPUT_KEY_UP = 0;
constexpr int32_t INPUT_KEY_DOWN = 1;
constexpr int32_t INPUT_CHARACTER = 2;

// The code of a virtual key with the modifier bits; 0 when the key gives no character.
KeyCode key_from_vk(uint32_t virtual_key, KeyCode modifiers);
// Shift, Ctrl, Alt and Caps Lock of the keyboard state of the message being handled.
KeyCode key_modifier_bits();
// Fills the event from WM_KEYDOWN, WM_KEYUP or WM_CHAR; other messages leave it alone.
void key_event_make(win::UINT message, win::WPARAM wparam, win::LPARAM lparam, InputEvent* event);

// The name of the key without modifiers into the buffer; answers KEY_NAME_MADE, with
// KEY_NAME_SHOWS_SHIFT when the name already shows Shift (and KEY_NAME_ONE_BYTE for the
// one-byte name of KEY_OPT_HIGH_BYTE), or 0 with an empty name.
[[nodiscard]] int key_code_name(int options, KeyCode code, char* buffer, int32_t size);
// The full text, modifiers first ("Ctrl", "Alt", "Shift"); 1, or 0 when the key has no name.
int key_code_text(int options, KeyCode code, char* buffer, int32_t size);
// The code that a text such as "CtrlShiftF1", "AltA" or "Esc" names, or 0. The text is
// upper-cased in place.
KeyCode key_name_parse(char* text);
// The code of a function key ("F1" to "F16") or a named key of an upper-case text, or 0.
KeyCode key_named_key_parse(const char* text);
// Key-name string `number` into the buffer; answers its length.
int32_t key_name_string(int32_t number, char* buffer, int32_t size);
// 1 when b begins with all of a.
[[nodiscard]] int key_prefix_equal(const char* a, const char* b);
// 1 for a character below 128 that is neither a control character nor the blank.
[[nodiscard]] int key_is_printable(KeyCode code);
// 1 when the key is Shift, Ctrl, Alt, Caps Lock or Num Lock by itself.
[[nodiscard]] int key_is_modifier_only(KeyCode code);
// 1 for the virtual keys that give no character of their own.
[[nodiscard]] int key_vk_is_special(uint32_t virtual_key);
// The character byte of a character key, 0 for a named key.
[[nodiscard]] int key_normalize(KeyCode code);
// 1 when the codes name the same key; letters match in either case and whatever the
// Caps Lock bit, with their other modifiers equal.
[[nodiscard]] int key_codes_equal(KeyCode a, KeyCode b);
