// Keys end to end, headless: the key that answers a keypress response is not typed into
// the next Interaction's entry field (in a fresh run and in a resumed one); KeyNum holds
// the whole key code of the last key; the script's key names type what the command-line
// documentation says. Values read from the user records file after the run.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

constexpr const char* kResuming = R"([{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}])";

// Q1 is answered by the key y; Q2, right after it, asks for a city in its entry field.
std::string two_questions_piece() {
    return std::string(R"({"variables": [{"name": "Answer", "value": ""}, {"name": "City", "value": ""}],
      "root": {"type": "map", "selectors": )") + kResuming + R"(, "children": [)" + stage_display + R"(,
        {"type": "interaction", "title": "Q1", "children": [
          {"type": "calc", "title": "y", "response": 6, "calc": "Answer := Key", "options": {"branching": "exit"}}]},
        {"type": "interaction", "title": "Q2", "options": {"entry_rect": [100, 100, 400, 120]}, "children": [
          {"type": "calc", "title": "*", "response": 2, "calc": "City := EntryText",
           "options": {"any_entry": true, "branching": "exit"}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

TEST(KeysEndToEnd, TheKeyThatAnsweredAResponseIsNotTypedIntoTheNextField) {
    const std::string dir = temp_dir("e2e-keys-answer");
    const std::string piece = make_piece(dir + "/intro.qpp", two_questions_piece());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    RunResult r = run_script(dir, "wait 300\nkey y\nwait 200\ntype abc\nkey Enter\nwait 300\nquit\n", {piece}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 2), (std::vector<std::string>{"y", "abc"}));
}

TEST(KeysEndToEnd, TheKeyThatAnsweredAResponseIsNotTypedIntoTheNextFieldOfAResumedRun) {
    const std::string dir = temp_dir("e2e-keys-answer-resumed");
    const std::string piece = make_piece(dir + "/intro.qpp", two_questions_piece());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    RunResult first = run_script(dir, "wait 300\nquit\n", {piece}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    RunResult second = run_script(dir, "wait 300\nkey y\nwait 200\ntype Amsterdam\nkey Enter\nwait 300\nquit\n", {piece},
                                  {env}, "engine");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_GE(index_of(trace_lines(second.err, "engine"), "run restored"), 0) << second.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 2), (std::vector<std::string>{"y", "Amsterdam"}));
}

// Each key ends a Wait for a key; the Calc after it keeps KeyNum and Key.
TEST(KeysEndToEnd, KeyNumHoldsTheWholeKeyCode) {
    const struct {
        const char* key;   // the script's key
        const char* num;   // KeyNum
        const char* name;  // Key
    } keys[] = {
        {"F5", "65652", "F5"},           // 0x10074, a named key: not the 116 of t
        {"t", "116", "t"},
        {"Shift+B", "66", "B"},          // the queue drops Shift from a key that types a character
        {"Ctrl+T", "262228", "CtrlT"},   // 0x40054
        {"Left", "65573", "LeftArrow"},  // 0x10025
    };
    std::string variables, icons, script = "wait 300\n";
    for (size_t k = 0; k < std::size(keys); ++k) {
        const std::string n = std::to_string(k);
        variables += std::string(k ? ", " : "") + R"({"name": "Num)" + n + R"(", "value": 0}, {"name": "Name)" + n +
                     R"(", "value": ""})";
        icons += R"(, {"type": "wait", "title": "W)" + n + R"(", "options": {"key": true}}, {"type": "calc", "title": "C)" +
                 n + R"(", "calc": ["Num)" + n + R"( := KeyNum", "Name)" + n + R"( := Key"]})";
        script += std::string("key ") + keys[k].key + "\nwait 200\n";
    }
    const std::string dir = temp_dir("e2e-keys-keynum");
    const std::string piece = make_piece(dir + "/intro.qpp", R"({"variables": [)" + variables +
                                                                 R"(], "root": {"type": "map", "selectors": )" + kResuming +
                                                                 R"(, "children": [)" + stage_display + icons +
                                                                 R"(, {"type": "wait", "title": "End", "options": {"key": true}}]}})");
    RunResult r = run_script(dir, script + "quit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 2 * std::size(keys));
    ASSERT_EQ(values.size(), 2 * std::size(keys));
    for (size_t k = 0; k < std::size(keys); ++k) {
        EXPECT_EQ(values[2 * k], keys[k].num) << keys[k].key;
        EXPECT_EQ(values[2 * k + 1], keys[k].name) << keys[k].key;
    }
}

// A letter names its key, which types the small letter; Shift makes the capital. Other
// characters are typed as named, with Shift where the US keyboard needs it.
TEST(KeysEndToEnd, TheScriptsKeyNamesTypeWhatTheDocumentationSays) {
    const std::string dir = temp_dir("e2e-keys-names");
    const std::string piece = make_piece(
        dir + "/intro.qpp",
        std::string(R"({"variables": [{"name": "Typed", "value": ""}], "root": {"type": "map", "selectors": )") + kResuming +
            R"(, "children": [)" + stage_display + R"(,
        {"type": "interaction", "title": "Q", "options": {"entry_rect": [100, 100, 400, 120]}, "children": [
          {"type": "calc", "title": "*", "response": 2, "calc": "Typed := EntryText",
           "options": {"any_entry": true, "branching": "exit"}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})");
    RunResult r = run_script(dir,
                             "wait 300\nkey X\nkey Shift+X\nkey A\nkey Shift+a\nkey ?\nkey #\nkey 7\nkey Shift+7\nkey Enter\n"
                             "wait 300\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 1), (std::vector<std::string>{"xXaA?#7&"}));
}

} // namespace
