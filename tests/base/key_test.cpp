/*
 * Checks key codes: how they are made from virtual keys and window messages, turned into names,
 * parsed back from names, classified and compared. A code holds a character or virtual key in its
 * low 16 bits, with flag bits above: 0x10000 for a named key, 0x20000 for Shift, 0x40000 for Ctrl,
 * 0x80000 for Alt and 0x100000 for Caps Lock. Keyboard state and layout are shared by the whole
 * process, so the fixture resets both before and after each test.
 */
#include "base/key.h"
#include "platform/user/input_state.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class KeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win::input::reset();
        win::input::set_layout("us");
    }
    void TearDown() override {
        win::input::reset();
        win::input::set_layout("us");
    }
};

// The buffer starts as "?" so that a call which leaves it untouched shows up. A size below 64
// tests the cut; a larger one would overrun buf.
std::string text_of(int options, KeyCode code, int32_t size = 64) {
    char buf[64] = "?";
    key_code_text(options, code, buf, size);
    return buf;
}

// key_name_parse changes its text in place, so a literal has to be copied to a writable buffer
// first. The text must fit in 64 bytes with its terminator.
KeyCode parse(const char* text) {
    char buf[64];
    std::strcpy(buf, text);
    return key_name_parse(buf);
}

} // namespace

TEST_F(KeyTest, VirtualKeysBecomeCodes) {
    struct Case {
        uint32_t vk;
        KeyCode modifiers;
        KeyCode code;
    };
    // Ctrl or Alt gives the upper-case letter whatever Shift and Caps Lock say. Without them the
    // layout picks the character: Shift and Caps Lock cancel out, so 'A' with both is 0x120061, a
    // small a with both bits kept. Shift+1 becomes '!' (0x21) and still carries the Shift bit,
    // giving 0x20021. Number pad keys become their plain characters, while function and arrow keys
    // keep the virtual key and gain 0x10000.
    const Case cases[] = {
        {'A', KEY_CTRL, 0x40041},
        {'A', KEY_CTRL | KEY_SHIFT, 0x60041},
        {'A', KEY_CTRL | KEY_CAPS_LOCK, 0x140041},
        {'A', KEY_ALT, 0x80041},
        {'A', KEY_CAPS_LOCK, 0x100041},
        {'A', 0, 'a'},
        {'A', KEY_SHIFT, 0x20041},
        {'A', KEY_SHIFT | KEY_CAPS_LOCK, 0x120061},
        {'1', KEY_SHIFT, 0x20021},
        {'1', KEY_CTRL, 0x40031},
        {win::VK_OEM_2, 0, '/'},
        {win::VK_OEM_2, KEY_SHIFT, 0x2003F},
        {win::VK_BACK, KEY_SHIFT, 0x20008},
        {win::VK_TAB, 0, 9},
        {12, 0, 12},
        {win::VK_RETURN, KEY_CTRL, 0x4000D},
        {win::VK_SPACE, 0, ' '},
        {win::VK_NUMPAD0 + 7, 0, '7'},
        {win::VK_MULTIPLY, 0, '*'},
        {win::VK_ADD, 0, '+'},
        {win::VK_SUBTRACT, 0, '-'},
        {win::VK_DECIMAL, 0, '.'},
        {win::VK_DIVIDE, KEY_SHIFT, 0x2002F},
        {win::VK_F1, 0, 0x10070},
        {127, KEY_ALT, 0x9007F},
        {win::VK_NUMLOCK, 0, 0x10090},
        {win::VK_ESCAPE, 0, 0x1001B},
        {win::VK_LEFT, KEY_CTRL, 0x50025},
        {win::VK_SHIFT, KEY_SHIFT, 0x30010},
        {win::VK_PAUSE, 0, 0x10013},
        {108, 0, 0},          // the separator key types nothing
        {win::VK_F24, 0, 0},  // beyond F16, and no character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        EXPECT_EQ(key_from_vk(c.vk, c.modifiers), c.code);
    }
}

TEST_F(KeyTest, DeadKeyGivesNoCode) {
    ASSERT_TRUE(win::input::set_layout("us-intl"));
    EXPECT_EQ(key_from_vk(win::VK_OEM_7, 0), 0u);
    // The dead key must leave no pending accent behind, or this e would come out accented.
    EXPECT_EQ(key_from_vk('E', 0), static_cast<KeyCode>('e'));
}

TEST_F(KeyTest, ModifierBitsAndEvents) {
    EXPECT_EQ(key_modifier_bits(), 0u);
    win::input::sync_key(win::VK_SHIFT, true);
    win::input::sync_key(win::VK_CAPITAL, true);
    // Caps Lock is a toggle: press and release leave it on, while Shift counts as long as it is
    // held.
    win::input::sync_key(win::VK_CAPITAL, false);
    EXPECT_EQ(key_modifier_bits(), KEY_SHIFT | KEY_CAPS_LOCK);
    win::input::sync_key(win::VK_CONTROL, true);
    win::input::sync_key(win::VK_MENU, true);
    EXPECT_EQ(key_modifier_bits(), KEY_SHIFT | KEY_CAPS_LOCK | KEY_CTRL | KEY_ALT);
    // Ctrl and Alt are released so that the events below see Shift and Caps Lock alone.
    win::input::sync_key(win::VK_CONTROL, false);
    win::input::sync_key(win::VK_MENU, false);

    // The -1 marks show which fields a call leaves alone, such as character on a key down.
    InputEvent e{-1, -1, -1, -1};
    // Bit 30 of the message's lParam says the key was already down, which makes this an
    // auto-repeat; the low 1 is the repeat count.
    key_event_make(win::WM_KEYDOWN, 'A', 1 | (1 << 30), &e);
    EXPECT_EQ(e.kind, INPUT_KEY_DOWN);
    EXPECT_EQ(e.code, 0x120061);  // Shift with Caps Lock on types a
    EXPECT_EQ(e.repeat, 1);
    EXPECT_EQ(e.character, -1);
    key_event_make(win::WM_KEYDOWN, win::VK_F1, 1, &e);
    EXPECT_EQ(e.code, 0x130070);
    EXPECT_EQ(e.repeat, 0);
    // Key up carries no modifiers.
    key_event_make(win::WM_KEYUP, 'A', 1, &e);
    EXPECT_EQ(e.kind, INPUT_KEY_UP);
    // Shift is still held and Caps Lock still on here, yet the code is the plain letter and not
    // 0x120061.
    EXPECT_EQ(e.code, 'a');
    e = InputEvent{-1, -1, -1, -1};
    key_event_make(win::WM_CHAR, 0xE9, 1, &e);
    EXPECT_EQ(e.kind, INPUT_CHARACTER);
    EXPECT_EQ(e.character, 0xE9);
    EXPECT_EQ(e.code, -1);
    EXPECT_EQ(e.repeat, -1);
    key_event_make(win::WM_PAINT, 0, 0, &e);
    EXPECT_EQ(e.kind, INPUT_CHARACTER);
}

TEST_F(KeyTest, Names) {
    struct Case {
        int options;
        KeyCode code;
        int name_result;
        const char* text;  // key_code_text; null when the key has no name
    };
    // Shift can select the name instead of being spelled out: 0x10013 is Break and 0x30013 is
    // Pause. Result 3 goes with texts that do not spell Shift, so 0x20041 is "A", while 0x2000D
    // with result 1 is "ShiftEnter". KEY_OPT_MENU joins the parts with '+' and shows letters in
    // upper case, so 0x40061 reads "Ctrl+A" and not "Ctrla". Codes such as 0xE9 and 0x10090 have a
    // name just when KEY_OPT_HIGH_BYTE is given.
    const Case cases[] = {
        {0, 0x10013, 1, "Break"},
        {0, 0x30013, 3, "Pause"},
        {0, 0x1002A, 1, "SysReq"},
        {0, 0x3002A, 3, "Print"},
        {0, 13, 1, "Enter"},
        {0, 0x2000D, 1, "ShiftEnter"},
        {0, 0x20008, 1, "ShiftBackspace"},
        {0, 0x1001B, 1, "Esc"},
        {0, 0x10026, 1, "UpArrow"},
        {0, 0x101, 1, "Help"},
        {0, 0x20041, 3, "A"},
        {0, 0x40041, 3, "CtrlA"},
        {KEY_OPT_MENU, 0x40041, 3, "Ctrl+A"},
        {KEY_OPT_MENU, 0x40061, 3, "Ctrl+A"},
        {0, 0x40061, 3, "Ctrla"},
        {KEY_OPT_MENU, 0xF0070, 1, "Ctrl+Alt+Shift+F1"},
        {0, 0x1007F, 1, "F16"},
        {0, ' ', 3, " "},
        {0, 0x10090, 0, nullptr},
        {KEY_OPT_HIGH_BYTE, 0x10090, 7, "\x90"},
        {KEY_OPT_HIGH_BYTE, 0x400E9, 7, "Ctrl\xe9"},
        {0, 0xE9, 0, nullptr},
        {0, 0x1F, 0, nullptr},
        {0, 0x7F, 0, nullptr},
        {0, 0x10020, 0, nullptr},
        {0, 0x10010, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " options " << c.options);
        char name[64] = "?";
        EXPECT_EQ(key_code_name(c.options, c.code, name, sizeof name), c.name_result);
        if (c.name_result == 0) {
            EXPECT_STREQ(name, "");
        }
        char text[64] = "?";
        // Unlike key_code_name, this reports plain success as 1, whichever nonzero result the name
        // gave.
        EXPECT_EQ(key_code_text(c.options, c.code, text, sizeof text), c.text ? 1 : 0);
        EXPECT_EQ(std::string(text), c.text ? c.text : "");
    }
    // Texts are cut to the buffer.
    EXPECT_EQ(text_of(KEY_OPT_MENU, 0x40070, 5), "Ctrl");
    // Size 4 leaves room for three characters and the terminator.
    EXPECT_EQ(text_of(0, 0x1002A, 4), "Sys");
}

TEST_F(KeyTest, Parsing) {
    struct Case {
        const char* text;
        KeyCode code;
    };
    // Modifier prefixes are taken off in any order and their bits combined, so a repeated Ctrl
    // changes nothing. Cmd counts as Ctrl and Opt as Alt. A letter after Ctrl or Alt becomes upper
    // case, but after Shift or alone it keeps its case: Shifta is 0x20061. The '+' form made for
    // menus does not parse, and function keys run from F1 to F16.
    const Case cases[] = {
        {"Enter", 13},
        {"Return", 13},
        {"rEtUrN", 13},
        {"Esc", 0x1001B},
        {"Pause", 0x30013},
        {"Break", 0x10013},
        {"ShiftEnd", 0x30023},
        {"CtrlShiftF1", 0x70070},
        {"F16", 0x1007F},
        {"f1", 0x10070},
        {"F0", 0},
        {"F17", 0},
        {"Fx", 0},
        {"AltA", 0x80041},
        {"Alta", 0x80041},
        {"Ctrla", 0x40041},
        {"ShiftA", 0x20041},
        {"Shifta", 0x20061},
        {"a", 'a'},
        {"A", 'A'},
        {"+", '+'},
        {"Ctrl1", 0x40031},
        {"CmdQ", 0x40051},
        {"OptX", 0x80058},
        {"ControlZ", 0x4005A},
        {"CtrlCtrlA", 0x40041},
        {"Ctrl+A", 0},
        {"Nothing", 0},
        {"", 0},
        // Modifier names alone name no key.
        {"Ctrl", 0},
        {"CtrlShift", 0},
        {"Opt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse(c.text), c.code);
    }
    char text[] = "ShiftEsc";
    key_name_parse(text);
    // The caller's own buffer is left in upper case, so text needed later must be copied first.
    EXPECT_STREQ(text, "SHIFTESC");
    EXPECT_EQ(key_named_key_parse("PAUSE"), 0x30013u);
    EXPECT_EQ(key_named_key_parse("Pause"), 0u);  // the text must be upper case
    EXPECT_EQ(key_named_key_parse("F"), 0u);
}

TEST_F(KeyTest, NamesParseBackToTheirCodes) {
    // These codes survive the round trip with options 0. A small letter with Ctrl would not:
    // 0x40061 is written "Ctrla", which parses to 0x40041.
    const KeyCode codes[] = {0x8,     0x9,     0xC,     0x1001B, 0x10021, 0x10022, 0x10023, 0x10024, 0x10025,
                             0x10027, 0x10026, 0x10028, 0x1002D, 0x1002E, 0x101,   0xD,     0x30013, 0x10013,
                             0x3002A, 0x1002A, 0x40041, 0xC005A, 0x20008, 0x70070, 0x1007F, 0x5002E};
    for (KeyCode code : codes) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        std::string text = text_of(0, code);
        EXPECT_EQ(parse(text.c_str()), code);
    }
    for (KeyCode f = KEY_F1; f <= KEY_F16; ++f) EXPECT_EQ(parse(text_of(0, f | KEY_ALT).c_str()), f | KEY_ALT);
}

TEST_F(KeyTest, KeyNameStrings) {
    const char* names[] = {"Shift",  "Opt",    "Alt",    "F",         "Backspace",  "Tab",     "Clear",
                           "Enter",  "Pause",  "SysReq", "Esc",       "PageUp",     "PageDown", "End",
                           "Home",   "LeftArrow", "RightArrow", "UpArrow", "DownArrow", "Print", "Insert",
                           "Delete", "Help",   "Break",  "Cmd",       "Return",     "Ctrl",    "Control"};
    // The position in names is the index passed in, so the order of the table matters. The result
    // is the length without the terminator.
    for (int32_t i = 0; i < 28; ++i) {
        char buf[32];
        EXPECT_EQ(key_name_string(i, buf, sizeof buf), static_cast<int32_t>(std::strlen(names[i])));
        EXPECT_STREQ(buf, names[i]);
    }
}

TEST_F(KeyTest, Classes) {
    struct Case {
        KeyCode code;
        int printable, modifier_only, normalized;
    };
    // Space, 0x7F and 0xE9 do not count as printable. Normalizing strips the modifier bits, so
    // 0x20041 gives 'A', but a code with the named-key bit gives 0, even 0x10041. Break (0x10013)
    // is no modifier, although the virtual keys on both sides of it are.
    const Case cases[] = {
        {'a', 1, 0, 'a'},       {0x20041, 1, 0, 'A'},    {' ', 0, 0, ' '},       {0x7F, 0, 0, 0x7F},
        {13, 0, 0, 13},         {0xE9, 0, 0, 0xE9},      {0x10041, 0, 0, 0},     {0x10010, 0, 1, 0},
        {0x30010, 0, 1, 0},     {0x10011, 0, 1, 0},      {0x10012, 0, 1, 0},     {0x10014, 0, 1, 0},
        {0x10090, 0, 1, 0},     {0x10013, 0, 0, 0},      {0x10091, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        EXPECT_EQ(key_is_printable(c.code), c.printable);
        EXPECT_EQ(key_is_modifier_only(c.code), c.modifier_only);
        EXPECT_EQ(key_normalize(c.code), c.normalized);
    }
    struct Vk {
        uint32_t vk;
        int special;
    };
    // The values sit on both sides of each boundary, such as 47 and 48 or 95 and 96, with 108 a
    // gap between special keys. Bits above the low 16 do not matter: 0x10008 answers like 8.
    const Vk vks[] = {{0, 1},   {8, 1},   {13, 1},   {47, 1},  {48, 0},  {'A', 0},     {95, 0},  {96, 1},
                      {107, 1}, {108, 0}, {109, 1},  {127, 1}, {128, 0}, {143, 0},     {144, 1}, {145, 0},
                      {0x10008, 1}, {0x10041, 0}};
    for (const Vk& v : vks) {
        SCOPED_TRACE(v.vk);
        EXPECT_EQ(key_vk_is_special(v.vk), v.special);
    }
}

TEST_F(KeyTest, CodesEqual) {
    struct Case {
        KeyCode a, b;
        int equal;
    };
    // For letters the Caps Lock bit and the case are ignored: 0x140041 without Caps Lock is
    // 0x40041, which differs from 0x40061 in case alone.
    const Case cases[] = {
        {'a', 'A', 1},
        {0x100041, 0x41, 1},        // Caps Lock does not matter for letters
        {0x140041, 0x40061, 1},
        {0x40041, 0x41, 0},         // other modifiers do
        {0x20041, 0x41, 0},
        {'a', 'b', 0},
        {0xE9, 0xC9, 1},            // accented letters of the code page
        {'1', '1', 1},
        {0x100031, '1', 0},         // non-letters compare whole codes
        {13, 13, 1},
        {0x10070, 0x10070, 1},
        {0x10070, 0x30070, 0},
        {0x10041, 'A', 0},          // a named key is no letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b);
        EXPECT_EQ(key_codes_equal(c.a, c.b), c.equal);
        // The comparison must give the same answer with its arguments swapped.
        EXPECT_EQ(key_codes_equal(c.b, c.a), c.equal);
    }
}
