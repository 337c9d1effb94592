// Keyboard state, the keyboard layouts and the translation of keys into characters.
#include "platform/user/input.h"
#include "platform/platform.h"
#include "platform/user/input_state.h"
#include "platform/user/user.h"
#include "platform/user/wm.h"

#include <cctype>
#include <cstring>
#include <string>

namespace win {

void post_translated(const MSG& m);  // message.cpp

namespace {

uint8_t sync_state[256];   // bit 7 down, bit 0 toggled
uint8_t async_state[256];  // bit 7 down, bit 0 pressed since the last query
bool intl_layout = false;

// The US layout: the unshifted and shifted characters of the punctuation keys.
struct Punct {
    int vk;
    char plain, shifted;
};
const Punct punctuation[] = {
    {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},    {VK_SPACE, ' ', ' '},
};
const char shifted_digits[] = ")!@#$%^&*(";

bool down(int vk) { return (sync_state[vk & 0xFF] & 0x80) != 0; }

// Dead keys of the US-International layout and what they compose with, in
// Windows-1252: the accent, then pairs of base letter and result.
struct DeadKey {
    char accent;
    const char* pairs;
};
const DeadKey dead_keys[] = {
    {'\'', "a\xe1" "e\xe9" "i\xed" "o\xf3" "u\xfa" "y\xfd" "A\xc1" "E\xc9" "I\xcd" "O\xd3" "U\xda" "Y\xdd" "c\xe7" "C\xc7"},
    {'"', "a\xe4" "e\xeb" "i\xef" "o\xf6" "u\xfc" "y\xff" "A\xc4" "E\xcb" "I\xcf" "O\xd6" "U\xdc"},
    {'`', "a\xe0" "e\xe8" "i\xec" "o\xf2" "u\xf9" "A\xc0" "E\xc8" "I\xcc" "O\xd2" "U\xd9"},
    {'~', "a\xe3" "o\xf5" "n\xf1" "A\xc3" "O\xd5" "N\xd1"},
    {'^', "a\xe2" "e\xea" "i\xee" "o\xf4" "u\xfb" "A\xc2" "E\xca" "I\xce" "O\xd4" "U\xdb"},
};

bool is_dead_char(int ch) {
    if (!intl_layout) return false;
    for (const DeadKey& d : dead_keys)
        if (d.accent == ch) return true;
    return false;
}

int pending_dead = 0;  // the dead key waiting for the next character

// The key down being handled when the desktop's layout typed its characters.
bool desktop_typed = false;
int desktop_vk = 0;
std::string desktop_text;

bool typed_by_desktop(int vk) { return desktop_typed && desktop_vk == (vk & 0xFF); }

} // namespace

namespace input {

void sync_key(int vk, bool is_down) {
    uint8_t& s = sync_state[vk & 0xFF];
    if (is_down && !(s & 0x80)) s ^= 1;  // toggles on each press
    s = static_cast<uint8_t>(is_down ? (s | 0x80) : (s & ~0x80));
}

void async_key(int vk, bool is_down) {
    uint8_t& s = async_state[vk & 0xFF];
    s = static_cast<uint8_t>(is_down ? (s | 0x81) : (s & ~0x80));
}

bool async_down(int vk) { return (async_state[vk & 0xFF] & 0x80) != 0; }

void sync_typed(int vk, const std::string* ansi) {
    desktop_typed = ansi != nullptr;
    desktop_vk = vk & 0xFF;
    desktop_text = ansi ? *ansi : std::string();
}

} // namespace input

namespace {

// The character a key types with the given modifier state; 0 for none. Sets *dead when
// the key is a dead key of the layout (and then answers its character).
int char_for_state(int vk, bool shift, bool ctrl, bool caps, bool* dead) {
    *dead = false;
    int ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) return vk - 'A' + 1;
        bool upper = shift != caps;
        ch = upper ? vk : std::tolower(vk);
    } else if (vk >= '0' && vk <= '9') {
        if (ctrl) return 0;
        ch = shift ? shifted_digits[vk - '0'] : vk;
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        ch = '0' + (vk - VK_NUMPAD0);
    } else if (vk == VK_MULTIPLY) ch = '*';
    else if (vk == VK_ADD) ch = '+';
    else if (vk == VK_SUBTRACT) ch = '-';
    else if (vk == VK_DECIMAL) ch = '.';
    else if (vk == VK_DIVIDE) ch = '/';
    else if (vk == VK_BACK) ch = ctrl ? 0x7F : 8;
    else if (vk == VK_TAB) ch = ctrl ? 0 : 9;
    else if (vk == VK_RETURN) ch = ctrl ? 10 : 13;
    else if (vk == VK_ESCAPE) ch = 27;
    else if (vk == VK_CANCEL && ctrl) ch = 3;
    else {
        for (const Punct& p : punctuation)
            if (p.vk == vk) {
                if (ctrl && vk != VK_SPACE) {
                    if (vk == VK_OEM_4) return 27;
                    if (vk == VK_OEM_5) return 28;
                    if (vk == VK_OEM_6) return 29;
                    return 0;
                }
                ch = shift ? p.shifted : p.plain;
            }
        if (vk == '6' + 0 && shift) ch = '^';
    }
    if (ch && is_dead_char(ch)) *dead = true;
    return ch;
}

} // namespace

namespace input {

int char_for_key(int vk, bool* dead) {
    return char_for_state(vk, down(VK_SHIFT), down(VK_CONTROL), (sync_state[VK_CAPITAL] & 1) != 0, dead);
}

int compose(int dead_char, int ch) {
    for (const DeadKey& d : dead_keys) {
        if (d.accent != dead_char) continue;
        for (const char* p = d.pairs; p[0] && p[1]; p += 2)
            if (p[0] == ch) return static_cast<unsigned char>(p[1]);
    }
    return 0;
}

int scan_code(int vk) {
    // Set 1 scan codes of the US keyboard for the keys a piece is likely to look at.
    static const char row1[] = "QWERTYUIOP", row2[] = "ASDFGHJKL", row3[] = "ZXCVBNM";
    if (vk >= 'A' && vk <= 'Z') {
        if (const char* p = std::strchr(row1, vk)) return 0x10 + static_cast<int>(p - row1);
        if (const char* p = std::strchr(row2, vk)) return 0x1E + static_cast<int>(p - row2);
        if (const char* p = std::strchr(row3, vk)) return 0x2C + static_cast<int>(p - row3);
    }
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    if (vk == '0') return 0x0B;
    if (vk >= VK_F1 && vk <= VK_F10) return 0x3B + (vk - VK_F1);
    switch (vk) {
    case VK_ESCAPE: return 0x01;
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_RETURN: return 0x1C;
    case VK_CONTROL: return 0x1D;
    case VK_SHIFT: return 0x2A;
    case VK_MENU: return 0x38;
    case VK_SPACE: return 0x39;
    case VK_CAPITAL: return 0x3A;
    case VK_UP: return 0x48;
    case VK_DOWN: return 0x50;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_HOME: return 0x47;
    case VK_END: return 0x4F;
    case VK_PRIOR: return 0x49;
    case VK_NEXT: return 0x51;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    default: return 0;
    }
}

bool key_for_char(unsigned char ch, int* vk, bool* shift) {
    if (ch >= 'a' && ch <= 'z') {
        *vk = std::toupper(ch);
        *shift = false;
        return true;
    }
    if (ch >= 'A' && ch <= 'Z') {
        *vk = ch;
        *shift = true;
        return true;
    }
    if (ch >= '0' && ch <= '9') {
        *vk = ch;
        *shift = false;
        return true;
    }
    for (int d = 0; d < 10; ++d)
        if (shifted_digits[d] == ch) {
            *vk = '0' + d;
            *shift = true;
            return true;
        }
    for (const Punct& p : punctuation) {
        if (p.plain == static_cast<char>(ch)) {
            *vk = p.vk;
            *shift = false;
            return true;
        }
        if (p.shifted == static_cast<char>(ch)) {
            *vk = p.vk;
            *shift = true;
            return true;
        }
    }
    if (ch == '\r' || ch == '\n') {
        *vk = VK_RETURN;
        *shift = false;
        return true;
    }
    if (ch == '\t') {
        *vk = VK_TAB;
        *shift = false;
        return true;
    }
    return false;
}

bool layout_composes() { return intl_layout; }

int layout_character(int vk, bool shift, bool caps) {
    bool dead = false;
    return char_for_state(vk & 0xFF, shift, false, caps, &dead);
}

bool set_layout(const std::string& name) {
    if (name == "us") intl_layout = false;
    else if (name == "us-intl") intl_layout = true;
    else return false;
    pending_dead = 0;
    return true;
}

void reset() {
    std::memset(sync_state, 0, sizeof sync_state);
    std::memset(async_state, 0, sizeof async_state);
    pending_dead = 0;
    sync_typed(0, nullptr);
}
const ResetAtStart reset_at_start(reset);

} // namespace input

SHORT GetKeyState(int vk) {
    uint8_t s = sync_state[vk & 0xFF];
    return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

SHORT GetAsyncKeyState(int vk) {
    uint8_t& s = async_state[vk & 0xFF];
    SHORT r = static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
    s &= 0x80;
    return r;
}

int ToAscii(UINT virtual_key, UINT, const BYTE* key_state, WORD* chars, UINT) {
    if (!key_state || !chars) return 0;
    // The key being handled types what the desktop's layout typed for it.
    if (typed_by_desktop(static_cast<int>(virtual_key))) {
        if (desktop_text.empty()) return 0;
        int ch = static_cast<unsigned char>(desktop_text[0]);
        // The desktop's text has the Caps Lock of the keyboard; the state asked about may
        // not have it.
        if (((sync_state[VK_CAPITAL] & 1) != 0) != ((key_state[VK_CAPITAL] & 1) != 0) && std::isalpha(ch))
            ch = std::isupper(ch) ? std::tolower(ch) : std::toupper(ch);
        chars[0] = static_cast<WORD>(ch);
        return 1;
    }
    bool dead = false;
    int ch = char_for_state(static_cast<int>(virtual_key & 0xFF), (key_state[VK_SHIFT] & 0x80) != 0,
                            (key_state[VK_CONTROL] & 0x80) != 0, (key_state[VK_CAPITAL] & 1) != 0, &dead);
    if (!ch) return 0;
    chars[0] = static_cast<WORD>(ch);
    return dead ? -1 : 1;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    if ((msg->lParam & input::KEY_TYPED_BY_DESKTOP) && typed_by_desktop(static_cast<int>(msg->wParam))) {
        // The desktop composed a dead key already; its characters are queued in order.
        MSG out = *msg;
        out.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        for (auto it = desktop_text.rbegin(); it != desktop_text.rend(); ++it) {
            out.wParam = static_cast<WPARAM>(static_cast<unsigned char>(*it));
            post_translated(out);
        }
        return desktop_text.empty() ? FALSE : TRUE;
    }
    bool dead = false;
    int ch = input::char_for_key(static_cast<int>(msg->wParam), &dead);
    if (!ch) return FALSE;
    bool sys = msg->message == WM_SYSKEYDOWN;
    MSG out = *msg;
    out.wParam = static_cast<WPARAM>(ch);
    if (dead && !pending_dead) {
        pending_dead = ch;
        out.message = sys ? WM_SYSDEADCHAR : WM_DEADCHAR;
        post_translated(out);
        return TRUE;
    }
    if (pending_dead) {
        int accent = pending_dead;
        pending_dead = 0;
        // The dead key twice, or with a space, types the accent itself; a character it
        // does not combine with types the accent and then the character.
        int composed = (ch == accent || ch == ' ') ? accent : input::compose(accent, ch);
        if (!composed) {
            MSG second = out;
            second.message = sys ? WM_SYSCHAR : WM_CHAR;
            post_translated(second);
            composed = accent;
        }
        out.wParam = static_cast<WPARAM>(composed);
    }
    out.message = sys ? WM_SYSCHAR : WM_CHAR;
    post_translated(out);
    return TRUE;
}

} // namespace win
