// The input script of a headless run: the key names cover every character a US keyboard
// types and every named key, and every line that is not understood ends with its number.
#include "platform/backend/headless/script.h"
#include "platform/user/user.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace win;

// Checks the script reader at two levels: key_from_name(), which turns a name into a virtual key
// and tells whether Shift is needed, and parse_script(), which turns whole lines into a list of
// actions or an error. The key tests compare exact codes and the order of presses; the last one
// feeds incomplete or unknown lines and looks at the start of the error.
TEST(ScriptKeys, EveryCharacterOfAUsKeyboardAndEveryNamedKeyIsAKey) {
    // The printable ASCII characters from '!' to '~', without the space.
    for (char c = 33; c < 127; ++c) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_NE(headless::key_from_name(std::string(1, c)), 0);
    }
    struct Case {
        const char* name;
        int vk;
        bool shifted;
    };
    const Case cases[] = {
        {"\"", VK_OEM_7, true}, {"~", VK_OEM_3, true},      {"^", '6', true},          {"!", '1', true},
        {"?", VK_OEM_2, true},  {"(", '9', true},           {":", VK_OEM_1, true},     {"'", VK_OEM_7, false},
        {"a", 'A', false},      {"LeftArrow", VK_LEFT, false}, {"Break", VK_PAUSE, false}, {"SysReq", VK_SNAPSHOT, false},
        {"Clear", VK_CLEAR, false}, {"Return", VK_RETURN, false}, {"Help", VK_HELP, false},  {"F16", VK_F1 + 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so the call must set it in both cases.
        bool shifted = !c.shifted;
        EXPECT_EQ(headless::key_from_name(c.name, &shifted), c.vk);
        EXPECT_EQ(shifted, c.shifted);
    }
}

TEST(ScriptKeys, ShiftedCharactersCtrlBreakAndCommentsInKeyLines) {
    std::vector<headless::Action> actions;
    std::string error;
    // In "key # # the hash key" the first # is the key, typed as Shift+3, and the second starts
    // the comment. Ctrl+Break gives VK_CANCEL, while Break alone is VK_PAUSE.
    ASSERT_TRUE(headless::parse_script("key ?\nkey Ctrl+Break\nkey # # the hash key\nkey Enter # a comment\n", &actions, &error))
        << error;
    std::vector<std::pair<int, bool>> keys;
    // Keeps code and direction only. Modifiers go down before their key and come up after it.
    for (const headless::Action& a : actions)
        if (a.kind == headless::Action::key) keys.emplace_back(a.value, a.down);
    const std::vector<std::pair<int, bool>> expected = {
        {VK_SHIFT, true},   {VK_OEM_2, true},  {VK_OEM_2, false}, {VK_SHIFT, false}, {VK_CONTROL, true},
        {VK_CANCEL, true},  {VK_CANCEL, false}, {VK_CONTROL, false}, {VK_SHIFT, true}, {'3', true},
        {'3', false},       {VK_SHIFT, false}, {VK_RETURN, true}, {VK_RETURN, false},
    };
    EXPECT_EQ(keys, expected);
}

TEST(ScriptLines, EveryLineNotUnderstoodEndsWithItsNumber) {
    const char* lines[] = {"screenshot ", "screenshot \t ", "screenshot", "key", "key Ctrl+", "key Nope", "type",
                           "wait", "move 1", "frobnicate"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        std::vector<headless::Action> actions;
        std::string error;
        // The one line here that is accepted: "type" may stand without a text.
        if (std::string(line) == "type") {
            EXPECT_TRUE(headless::parse_script(std::string("wait 1\n") + line + "\n", &actions, &error)) << error;
            continue;
        }
        EXPECT_FALSE(headless::parse_script(std::string("wait 1\n") + line + "\n", &actions, &error));
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}
