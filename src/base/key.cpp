/*
 * Makes key codes from keyboard messages, turns them into text and parses such text back.
 * key_event_make feeds the message's virtual key to key_from_vk; key_code_text puts modifier names
 * before what key_code_name gives; key_name_parse strips those names and leaves longer remainders
 * to key_named_key_parse. Naming and parsing share the key_names table and the string table, so a
 * row or string changed for one changes the other. The KEY_NAMED bit keeps virtual keys apart from
 * characters with the same low byte.
 */
#include "base/key.h"

#include "base/text.h"

#include <cstdio>
#include <cstring>

namespace {

// A code that carries KEY_SHIFT matches in key_code_name only when the code being named has Shift;
// parsing its name gives the Shift bit too.
struct KeyName {
    KeyCode code;
    int32_t string;
};

// Looked up from the top: the first row wins. Pause and Print carry the Shift bit, so
// that the keys alone are named Break and SysReq; 13 is named Enter, and Return is only
// taken when parsing.
const KeyName key_names[] = {
    {0x8, 4},      {0x9, 5},      {0xC, 6},      {0x1001B, 10}, {0x10021, 11}, {0x10022, 12},
    {0x10023, 13}, {0x10024, 14}, {0x10025, 15}, {0x10027, 16}, {0x10026, 17}, {0x10028, 18},
    {0x1002D, 20}, {0x1002E, 21}, {0x101, 22},   {0xD, 7},      {0xD, 25},     {0x30013, 8},
    {0x10013, 23}, {0x3002A, 19}, {0x1002A, 9},
};

// The modifier names of parsing, in the order they are tried, upper-cased on first use.
struct ModifierName {
    KeyCode bits;
    int32_t string;
    char name[12];
};
// The first name that begins the text is taken, so a name that is itself the start of another must
// stand after it. Several names may give the same bit.
ModifierName modifier_names[] = {
    {KEY_CTRL, 26, ""}, {KEY_ALT, 2, ""},  {KEY_SHIFT, 0, ""},
    {KEY_CTRL, 24, ""}, {KEY_ALT, 1, ""},  {KEY_CTRL, 27, ""},
};
bool modifier_names_loaded = false;

void load_modifier_names() {
    if (modifier_names_loaded) return;
    for (ModifierName& m : modifier_names) {
        key_name_string(m.string, m.name, sizeof m.name);
        win::CharUpperA(m.name);
    }
    modifier_names_loaded = true;
}

// Case of one character of the system code page.
uint8_t upper_of(uint8_t ch) {
    return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(win::CharUpperA(reinterpret_cast<win::LPSTR>(static_cast<uintptr_t>(ch)))));
}
uint8_t lower_of(uint8_t ch) {
    return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(win::CharLowerA(reinterpret_cast<win::LPSTR>(static_cast<uintptr_t>(ch)))));
}
bool is_letter(uint8_t ch) { return ch != 0 && win::IsCharAlphaA(static_cast<win::CHAR>(ch)); }

bool is_control(KeyCode c) { return c < 32 || c == 127; }

} // namespace

KeyCode key_from_vk(uint32_t vk, KeyCode modifiers) {
    // Backspace, Tab and Enter have the same number as virtual key and as character, so they stay
    // without KEY_NAMED, as the rows of key_names expect.
    if (vk >= 8 && vk <= 13) return vk | modifiers;
    if (vk == 32) return ' ' | modifiers;
    // Digits of the numeric pad become the plain digits: 97 gives '1', the same code as the key in
    // the main row.
    if (vk >= 96 && vk <= 105) return static_cast<KeyCode>('0' + (vk - 96)) | modifiers;
    switch (vk) {
    case 106: return '*' | modifiers;
    case 107: return '+' | modifiers;
    case 109: return '-' | modifiers;
    case 110: return '.' | modifiers;
    case 111: return '/' | modifiers;
    default: break;
    }
    // F1 is virtual key 112 (0x70), which gives KEY_F1, 0x10070. These must be caught before
    // ToAscii, which has no character for them.
    if ((vk >= 112 && vk <= 127) || vk == 144) return KEY_NAMED | vk | modifiers;
    if (vk < 48) return KEY_NAMED | vk | modifiers;
    // The character of the key with only Shift down, and only when Shift is given.
    win::BYTE state[256] = {};
    if (modifiers & KEY_SHIFT) state[win::VK_SHIFT] = 0x80;
    win::WORD chars[2] = {};
    // A negative result is a dead key and 0 is no character; both give no code. Ctrl is not in the
    // state, since it would turn letters into control characters.
    if (win::ToAscii(vk, 0, state, chars, 0) <= 0) return 0;
    auto ch = static_cast<uint8_t>(chars[0]);
    if (is_letter(ch)) {
        // With Ctrl or Alt, letters take one case whatever Shift and Caps Lock say, the case
        // key_name_parse also uses. Otherwise Caps Lock swaps the case, so Shift with Caps Lock
        // gives the small letter.
        if (modifiers & (KEY_CTRL | KEY_ALT)) ch = upper_of(ch);
        else if (modifiers & KEY_CAPS_LOCK) ch = ch == upper_of(ch) ? lower_of(ch) : upper_of(ch);
    }
    return ch | modifiers;
}

KeyCode key_modifier_bits() {
    KeyCode bits = 0;
    if (win::GetKeyState(win::VK_SHIFT) & 0x8000) bits |= KEY_SHIFT;
    if (win::GetKeyState(win::VK_MENU) & 0x8000) bits |= KEY_ALT;
    if (win::GetKeyState(win::VK_CONTROL) & 0x8000) bits |= KEY_CTRL;
    // The low bit is the toggle state, so this tells that Caps Lock is on, not that its key is
    // held.
    if (win::GetKeyState(win::VK_CAPITAL) & 1) bits |= KEY_CAPS_LOCK;
    return bits;
}

// Each message sets only its own fields; the others keep what the caller left in them.
void key_event_make(win::UINT message, win::WPARAM wparam, win::LPARAM lparam, InputEvent* event) {
    if (!event) return;
    auto vk = static_cast<uint32_t>(wparam & 0xFF);
    switch (message) {
    case win::WM_KEYDOWN:
        event->kind = INPUT_KEY_DOWN;
        event->code = static_cast<int32_t>(key_from_vk(vk, key_modifier_bits()));
        // Bit 30 of lparam tells that the key was already down before this message.
        event->repeat = (lparam >> 30) & 1 ? 1 : 0;
        break;
    case win::WM_KEYUP:
        event->kind = INPUT_KEY_UP;
        // Released keys carry no modifiers, and their character is the unshifted one, so it can
        // differ from the code of the key-down event.
        event->code = static_cast<int32_t>(key_from_vk(vk, 0));
        break;
    case win::WM_CHAR:
        event->kind = INPUT_CHARACTER;
        event->character = static_cast<int32_t>(wparam & 0xFF);
        break;
    default: break;
    }
}

int32_t key_name_string(int32_t number, char* buffer, int32_t size) {
    return text_load_string(buffer, size, KEY_STRING_BASE, number);
}

int key_code_name(int options, KeyCode code, char* buffer, int32_t size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    KeyCode c = code & KEY_BASE_MASK;
    for (const KeyName& row : key_names) {
        // Shift+Pause is 0x30013: c is 0x10013, and adding the Shift bit matches the 0x30013 row,
        // string 8. Without Shift, the search goes on to the 0x10013 row, string 23.
        if ((code & KEY_SHIFT) && (c | KEY_SHIFT) == row.code) {
            key_name_string(row.string, buffer, size);
            return KEY_NAME_MADE | KEY_NAME_SHOWS_SHIFT;
        }
        if (c == row.code) {
            key_name_string(row.string, buffer, size);
            return KEY_NAME_MADE;
        }
    }
    if (c >= KEY_F1 && c <= KEY_F16) {
        char prefix[8];
        key_name_string(KEY_STRING_F, prefix, sizeof prefix);
        char name[16];
        // 0x10074 gives the prefix followed by 5.
        std::snprintf(name, sizeof name, "%s%u", prefix, static_cast<unsigned>(c - KEY_F1 + 1));
        text_copy_bounded(buffer, name, size);
        return KEY_NAME_MADE;
    }
    if ((options & KEY_OPT_HIGH_BYTE) && (c & 0x80)) {
        char name[2] = {static_cast<char>(c & 0xFF), 0};
        text_copy_bounded(buffer, name, size);
        return KEY_NAME_MADE | KEY_NAME_SHOWS_SHIFT | KEY_NAME_ONE_BYTE;
    }
    // Named keys lie above 128 because of KEY_NAMED and cannot get here as characters. The
    // character already reflects Shift, hence KEY_NAME_SHOWS_SHIFT.
    if (c < 128 && !is_control(c)) {
        auto ch = static_cast<uint8_t>(c);
        if ((options & KEY_OPT_MENU) && ch >= 'a' && ch <= 'z') ch = upper_of(ch);
        char name[2] = {static_cast<char>(ch), 0};
        text_copy_bounded(buffer, name, size);
        return KEY_NAME_MADE | KEY_NAME_SHOWS_SHIFT;
    }
    return 0;
}

int key_code_text(int options, KeyCode code, char* buffer, int32_t size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = 0;
    char name[64];
    // The name is made first, in its own buffer, because its flags decide whether Shift is written
    // before it. A key without a name leaves the buffer empty, even with modifiers.
    int made = key_code_name(options, code, name, sizeof name);
    if (!(made & KEY_NAME_MADE)) return 0;
    auto add_modifier = [&](int32_t string) {
        char modifier[16];
        key_name_string(string, modifier, sizeof modifier);
        text_append_bounded(buffer, modifier, size);
        if (options & KEY_OPT_MENU) text_append_bounded(buffer, "+", size);
    };
    if (code & KEY_CTRL) add_modifier(KEY_STRING_CTRL);
    if (code & KEY_ALT) add_modifier(KEY_STRING_ALT);
    if ((code & KEY_SHIFT) && !(made & KEY_NAME_SHOWS_SHIFT)) add_modifier(KEY_STRING_SHIFT);
    text_append_bounded(buffer, name, size);
    return 1;
}

// The text must already be in upper case, since the names are upper-cased and compared exactly.
KeyCode key_named_key_parse(const char* text) {
    if (!text) return 0;
    char prefix[8];
    key_name_string(KEY_STRING_F, prefix, sizeof prefix);
    win::CharUpperA(prefix);
    size_t prefix_length = std::strlen(prefix);
    if (prefix_length && key_prefix_equal(prefix, text)) {
        int32_t number = text_to_int(text + prefix_length);
        // "F12" gives 0x1007B; a number outside 1 to 16 falls through to the table.
        if (number >= 1 && number <= 16) return KEY_F1 + static_cast<KeyCode>(number - 1);
    }
    for (const KeyName& row : key_names) {
        char name[64];
        key_name_string(row.string, name, sizeof name);
        win::CharUpperA(name);
        if (name[0] && std::strcmp(name, text) == 0) return row.code;
    }
    return 0;
}

KeyCode key_name_parse(char* text) {
    if (!text || !text[0]) return 0;
    // Kept before the text is upper-cased, so that a single letter without Ctrl or Alt keeps the
    // case it was written in.
    auto last = static_cast<uint8_t>(text[std::strlen(text) - 1]);
    win::CharUpperA(text);
    load_modifier_names();
    KeyCode modifiers = 0;
    const char* rest = text;
    // Starts again from the first name after each one found, so modifiers may come in any order
    // and may repeat.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const ModifierName& m : modifier_names) {
            if (m.name[0] && key_prefix_equal(m.name, rest)) {
                modifiers |= m.bits;
                rest += std::strlen(m.name);
                stripped = true;
                break;
            }
        }
    }
    size_t left = std::strlen(rest);
    // Modifier names alone name no key.
    if (left == 0) return 0;
    if (left > 1) {
        KeyCode key = key_named_key_parse(rest);
        // An unknown name gives 0 even when modifiers were found before it.
        return key ? key | modifiers : 0;
    }
    if ((modifiers & (KEY_CTRL | KEY_ALT)) && is_letter(last)) last = upper_of(last);
    return last | modifiers;
}

// An empty a fits every text, which is why the callers test for an empty name first.
int key_prefix_equal(const char* a, const char* b) {
    if (!a || !b) return 0;
    return std::strncmp(a, b, std::strlen(a)) == 0 ? 1 : 0;
}

int key_is_printable(KeyCode code) {
    KeyCode c = code & KEY_BASE_MASK;
    return c > 32 && c < 127 ? 1 : 0;
}

int key_is_modifier_only(KeyCode code) {
    // The mask is needed because pressing Shift also sets its modifier bit: 0x30010 must count as
    // 0x10010.
    switch (code & KEY_BASE_MASK) {
    case 0x10010:
    case 0x10011:
    case 0x10012:
    case 0x10014:
    case 0x10090: return 1;
    default: return 0;
    }
}

int key_vk_is_special(uint32_t virtual_key) {
    uint32_t v = virtual_key & 0xFFFF;
    if (v <= 47) return 1;
    // The numeric pad's digits and operators count as special here, although key_from_vk gives
    // characters for them.
    if (v >= 96 && v <= 107) return 1;
    if (v >= 109 && v <= 127) return 1;
    return v == 144 ? 1 : 0;
}

int key_normalize(KeyCode code) { return (code & KEY_NAMED) ? 0 : static_cast<int>(code & 0xFF); }

// Letters compare in upper case with their modifier bits, Caps Lock left out: a letter
// response would otherwise fail whenever Caps Lock is on.
int key_codes_equal(KeyCode a, KeyCode b) {
    auto la = static_cast<uint8_t>(key_normalize(a));
    auto lb = static_cast<uint8_t>(key_normalize(b));
    if (is_letter(la) && is_letter(lb)) {
        // Shift, Ctrl and Alt stay in the mask: 'a' equals 'A' with the Caps Lock bit, but not 'A'
        // with the Shift bit.
        constexpr KeyCode mask = 0xFF0000 & ~KEY_CAPS_LOCK;
        return (a & mask) == (b & mask) && upper_of(la) == upper_of(lb) ? 1 : 0;
    }
    // Named keys end up here, because key_normalize gives 0 for them and is_letter refuses 0;
    // every bit of the codes then counts.
    return a == b ? 1 : 0;
}
