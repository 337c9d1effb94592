// Text entry end to end: typing into the entry fields of Interactions run headless, each
// entry judged against text-entry patterns (alternatives, try numbers, negation,
// wildcards, word options, incremental matching), the field's length limit, end keys,
// ForceCaps, its empty-entry option and preset entries; the try of each match and the
// typed texts read from the user records file after the run; the field in the
// screenshots; a half-typed entry that survives quitting and resuming.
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

// One Interaction per case: its one text-entry response records the try it matched on
// (Tries) and the entry text, and exits.
struct EntryCase {
    const char* pattern;
    const char* response_options;     // JSON members of the response's options, or ""
    const char* interaction_options;  // JSON members of the Interaction's options, or ""
    const char* calc;                 // the Interaction's own calculation, or ""
    std::vector<std::string> script;  // what is typed, one script line each
    const char* matched_try;
    const char* entry_text;
    const char* recorded = "EntryText";  // what the response records as the text
};

const std::vector<EntryCase>& cases() {
    static const std::vector<EntryCase> table = {
        // Enter ends an entry; its character is not part of the text.
        {"red|blue", R"("ignore_case": true)", "", "", {"type Green", "key Enter", "type Blue", "key Enter"}, "2", "Blue"},
        // "#1 a|#2 b": the first word only on the first try, the second only on the second.
        {"#1 cat|#2 dog", "", "", "", {"type dog", "key Enter", "key Backspace", "type dog", "key Enter"}, "2", "dog"},
        {"#1 cat|#2 dog", "", "", "", {"type cat", "key Enter"}, "1", "cat"},
        // A negated alternative matches an entry that lacks its word (extra words allowed).
        {"~wrong", R"("extra_words": true)", "", "", {"type wrong", "key Enter", "type right", "key Enter"}, "2", "right"},
        {"ap*e", "", "", "", {"type apricot", "key Enter", "type apple", "key Enter"}, "2", "apple"},
        // Any order, punctuation ignored; all three words are needed.
        {"big red ball", R"("any_order": true, "ignore_punctuation": true)", "", "",
         {"type ball red", "key Enter", "type ball, big red!", "key Enter"}, "2", "ball, big red!"},
        // One word of the pattern suffices.
        {"big red ball", R"("words_needed": 1, "extra_words": true)", "", "", {"type a red one", "key Enter"}, "1", "a red one"},
        // Words matched on earlier tries count.
        {"red green", R"("incremental": true)", "", "", {"type red", "key Enter", "type green", "key Enter"}, "2", "green"},
        // ForceCaps upper-cases what is typed; the pattern is compared with case.
        {"ABC", "", "", "ForceCaps := 1", {"type abc", "key Enter"}, "1", "ABC"},
        // A five-character field refuses a sixth character.
        {"abcde", "", R"("max_length": 5)", "", {"type abcdefg", "key Enter"}, "1", "abcde"},
        // ... and judges at the fifth when asked to.
        {"hello", "", R"("max_length": 5, "judge_at_max": true)", "", {"type hello"}, "1", "hello"},
        // Tab as the end key; Enter then ends nothing.
        {"tab", "", R"("end_keys": "Tab")", "", {"type tab", "key Enter", "key Tab"}, "1", "tab"},
        // An empty entry matches nothing, even a response that takes any entry.
        {"x", R"("any_entry": true)", R"("empty_matches_nothing": true)", "", {"key Enter", "type y", "key Enter"}, "2", "y"},
        // A preset entry that matches is judged before the Interaction waits.
        {"red", "", "", R"(PresetEntry := \"red\")", {}, "1", "red"},
        // One that does not stands in the field, to be typed on.
        {"green", "", "", R"(PresetEntry := \"gre\")", {"type en", "key Enter"}, "1", "green"},
        // The numbers of the entry.
        {"*", R"("extra_words": true)", "", "", {"type 3 cats and 4.5 dogs", "key Enter"}, "1", "4.5", "NumEntry2"},
        {"*", R"("extra_words": true)", "", "", {"type 3 cats and 4.5 dogs", "key Enter"}, "1", "", "NumEntry3"},
    };
    return table;
}

std::string members(const char* first, const char* second) {
    std::string out = first;
    if (*first && *second) out += ", ";
    return out + second;
}

// Variables 2k + 1 and 2k + 2 take case k's try and entry text.
std::string entry_piece(const std::vector<EntryCase>& table) {
    std::string variables, icons;
    for (size_t k = 0; k < table.size(); ++k) {
        const std::string n = std::to_string(k);
        variables += std::string(k ? ", " : "") + R"({"name": "Try)" + n + R"(", "value": 0}, {"name": "Text)" + n +
                     R"(", "value": ""})";
        const EntryCase& c = table[k];
        icons += R"(, {"type": "interaction", "title": "Q)" + n + R"(", "options": {)" +
                 members(R"("entry_rect": [100, 100, 300, 120])", c.interaction_options) + "}" +
                 (*c.calc ? R"(, "calc": ")" + std::string(c.calc) + "\"" : "") +
                 R"(, "children": [{"type": "calc", "title": ")" + c.pattern + R"(", "response": 2, "calc": ["Try)" + n +
                 R"( := Tries", "Text)" + n + " := " + c.recorded + R"("], "options": {)" +
                 members(R"("branching": "exit")", c.response_options) + "}}]}";
    }
    return R"({"variables": [)" + variables + R"(], "root": {"type": "map", "selectors": )" + kResuming +
           R"(, "children": [)" + stage_display + icons + R"(, {"type": "wait", "title": "End", "options": {"key": true}}]}})";
}

TEST(EntryEndToEnd, TypedEntriesAreJudgedByTheirPatterns) {
    const std::string dir = temp_dir("e2e-entry-judging");
    const std::string piece = make_piece(dir + "/intro.qpp", entry_piece(cases()));
    std::string script = "wait 300\n";
    for (const EntryCase& c : cases()) {
        for (const std::string& line : c.script) script += line + "\nwait 100\n";
        script += "wait 200\n";
    }
    script += "quit\n";
    const RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> values = user_values(dir + "/drive_c", 2 * cases().size());
    ASSERT_EQ(values.size(), 2 * cases().size());
    for (size_t k = 0; k < cases().size(); ++k) {
        EXPECT_EQ(values[2 * k], cases()[k].matched_try) << "case " << k << ": " << cases()[k].pattern;
        EXPECT_EQ(values[2 * k + 1], cases()[k].entry_text) << "case " << k << ": " << cases()[k].pattern;
    }
}

// A single Interaction asking for a colour: its field at 100, 100 - 300, 120.
const char* entry_colour_piece = R"({"variables": [{"name": "Hits", "value": 0}, {"name": "Typed", "value": ""}],
  "root": {"type": "map", "selectors": RESUMING, "children": [STAGE,
    {"type": "interaction", "title": "Colour", "options": {"entry_rect": [100, 100, 300, 120]}, "children": [
      {"type": "calc", "title": "red", "response": 2, "calc": ["Hits := Hits + 1", "Typed := EntryText"],
       "options": {"branching": "exit", "ignore_case": true}}]},
    {"type": "wait", "title": "End", "options": {"key": true}}]}})";

std::string colour_json() {
    std::string json = entry_colour_piece;
    json.replace(json.find("RESUMING"), 8, kResuming);
    json.replace(json.find("STAGE"), 5, stage_display);
    return json;
}

TEST(EntryEndToEnd, TheFieldShowsWhatIsTypedAndAHalfTypedEntrySurvivesResuming) {
    const std::string dir = temp_dir("e2e-entry-resume");
    const std::string piece = make_piece(dir + "/intro.qpp", colour_json());
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/empty.png\ntype Re\nwait 200\nscreenshot " +
                                                dir + "/typed.png\nquit\n", {piece}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const Shot empty = read_shot(dir + "/empty.png"), typed = read_shot(dir + "/typed.png");
    ASSERT_GE(empty.x, 0);
    ASSERT_GE(typed.x, 0);
    // The empty field covers its rectangle; the typed letters are drawn inside it.
    EXPECT_EQ(empty.count_other(100, 100, 300, 120, kStage), 200 * 20);
    const uint32_t field = empty.at(200, 110);
    EXPECT_EQ(empty.count_other(101, 101, 299, 119, field), 0);
    EXPECT_GT(typed.count_other(100, 100, 130, 120, field), 10);
    EXPECT_EQ(typed.count_other(200, 100, 300, 120, field), 0);

    const RunResult second = run_script(dir, "wait 300\nscreenshot " + dir + "/resumed.png\ntype d\nkey Enter\nwait 300\nquit\n",
                                        {piece}, {env}, "engine");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_GE(index_of(trace_lines(second.err, "engine"), "run restored"), 0) << second.err;
    const Shot resumed = read_shot(dir + "/resumed.png");
    ASSERT_GE(resumed.x, 0);
    for (int y = 100; y < 120; ++y)
        for (int x = 100; x < 300; ++x) ASSERT_EQ(resumed.at(x, y), typed.at(x, y)) << x << ", " << y;
    EXPECT_EQ(user_values(dir + "/drive_c", 2), (std::vector<std::string>{"1", "Red"}));
}

// A question whose wrong answers are tried again: the field then holds the last answer
// selected, so that the next one typed replaces it, also after quitting and resuming.
const char* river_piece = R"({"variables": [{"name": "Hits", "value": 0}, {"name": "Typed", "value": ""},
    {"name": "Wrong", "value": 0}],
  "root": {"type": "map", "selectors": RESUMING, "children": [STAGE,
    {"type": "interaction", "title": "River", "options": {"entry_rect": [100, 100, 300, 120]}, "children": [
      {"type": "calc", "title": "Yangtze", "response": 2, "calc": ["Hits := Hits + 1", "Typed := EntryText"],
       "options": {"branching": "exit", "ignore_case": true}},
      {"type": "calc", "title": "*", "response": 2, "calc": "Wrong := Wrong + 1", "options": {"any_entry": true}}]},
    {"type": "wait", "title": "End", "options": {"key": true}}]}})";

TEST(EntryEndToEnd, AWrongAnswerStaysSelectedThroughQuittingAndResuming) {
    const std::string dir = temp_dir("e2e-entry-resume-selected");
    std::string json = river_piece;
    json.replace(json.find("RESUMING"), 8, kResuming);
    json.replace(json.find("STAGE"), 5, stage_display);
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    const std::string env = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const RunResult first = run_script(dir, "wait 300\ntype Volga\nkey Enter\nwait 300\nquit\n", {piece}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 3), (std::vector<std::string>{"0", "", "1"}));
    const RunResult second = run_script(dir, "wait 300\ntype Yangtze\nkey Enter\nwait 300\nquit\n", {piece}, {env}, "engine");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_GE(index_of(trace_lines(second.err, "engine"), "run restored"), 0) << second.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 3), (std::vector<std::string>{"1", "Yangtze", "1"}));
}

// An Interaction whose Edit menu copies, cuts and pastes in its field; the typed text is
// taken as it is when Enter ends it.
const char* clipboard_piece = R"J({"variables": [{"name": "Copied", "value": 0}, {"name": "Cut", "value": 0},
    {"name": "Pasted", "value": 0}, {"name": "AfterCut", "value": ""}, {"name": "Typed", "value": ""}],
  "root": {"type": "map", "options": {"menu_bar": true}, "selectors": RESUMING, "children": [STAGE,
    {"type": "interaction", "title": "Edit", "options": {"entry_rect": [100, 100, 400, 120]}, "children": [
      {"type": "calc", "title": "*", "response": 2, "calc": "Typed := EntryText",
       "options": {"any_entry": true, "branching": "exit"}},
      {"type": "calc", "title": "Copy", "response": 5, "calc": "Copied := Copied + TextCopy()", "options": {"keys": "C"}},
      {"type": "calc", "title": "Cut", "response": 5, "calc": ["Cut := Cut + TextCut()", "AfterCut := EntryText"],
       "options": {"keys": "X"}},
      {"type": "calc", "title": "Paste", "response": 5, "calc": "Pasted := Pasted + TextPaste()",
       "options": {"keys": "V"}}]},
    {"type": "wait", "title": "End", "options": {"key": true}}]}})J";

TEST(EntryEndToEnd, MenuResponsesCopyCutAndPasteInTheField) {
    const std::string dir = temp_dir("e2e-entry-clipboard");
    std::string json = clipboard_piece;
    json.replace(json.find("RESUMING"), 8, kResuming);
    json.replace(json.find("STAGE"), 5, stage_display);
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    std::string script = "wait 300\ntype hello world\n";
    auto keys = [&](const char* key, int times) {
        for (int i = 0; i < times; ++i) script += std::string("key ") + key + "\nwait 100\n";
    };
    // "world" copied and pasted after a blank; the last " world" cut and pasted again.
    keys("Shift+Left", 5);
    keys("Ctrl+C", 1);
    keys("End", 1);
    script += "type  \n";
    keys("Ctrl+V", 1);
    keys("End", 1);
    keys("Shift+Left", 6);
    keys("Ctrl+X", 1);
    keys("End", 1);
    keys("Ctrl+V", 1);
    keys("End", 1);
    keys("Enter", 1);
    script += "wait 300\nquit\n";
    const RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 5),
              (std::vector<std::string>{"1", "1", "2", "hello world", "hello world world"}));
}

// The entry marker option: the marker stands left of the field before the user types and
// after a wrong try; without the option the stage shows there.
TEST(EntryEndToEnd, TheEntryMarkerStandsLeftOfTheFieldWhileTheUserTypes) {
    for (const bool marker : {true, false}) {
        SCOPED_TRACE(marker);
        const std::string dir = temp_dir(marker ? "e2e-entry-marker" : "e2e-entry-no-marker");
        std::string json = colour_json();
        json.replace(json.find(R"("entry_rect")"), 0, marker ? R"("entry_marker": true, )" : "");
        const std::string piece = make_piece(dir + "/intro.qpp", json);
        const std::vector<Shot> shots =
            run_stage_script(dir, piece, "wait 300\nscreenshot\ntype blue\nkey Enter\nwait 300\nscreenshot\nquit\n", 2);
        ASSERT_EQ(shots.size(), 2u);
        // The marker, an 11 x 9 arrowhead, points at 20 pixels left of the field, half its
        // 20-pixel line down: at (80, 110).
        for (const Shot& shot : shots) {
            const int drawn = shot.count_other(70, 106, 81, 115, kStage);
            if (marker) EXPECT_GT(drawn, 30);
            else EXPECT_EQ(drawn, 0);
            EXPECT_EQ(marker, shot.at(80, 110) != kStage);
            EXPECT_EQ(shot.count_other(40, 90, 70, 130, kStage), 0);
            EXPECT_EQ(shot.count_other(81, 90, 100, 130, kStage), 0);
            EXPECT_EQ(shot.count_other(70, 90, 81, 106, kStage), 0);
            EXPECT_EQ(shot.count_other(70, 115, 81, 130, kStage), 0);
        }
    }
}

// A double click in the field selects the word under it: what is typed next replaces it
// (the field takes any entry here).
TEST(EntryEndToEnd, ADoubleClickInTheFieldSelectsAWord) {
    const std::string dir = temp_dir("e2e-entry-word");
    std::string json = colour_json();
    json.replace(json.find(R"("ignore_case")"), 0, R"("any_entry": true, )");
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    const std::vector<Shot> where = run_stage_script(dir, piece, "wait 300\nscreenshot\nquit\n", 1);
    ASSERT_EQ(where.size(), 1u);
    // "one " is about 20 pixels wide in the field's font: x 128 lies inside "two".
    const std::string at = std::to_string(where[0].x + 128) + " " + std::to_string(where[0].y + 110);
    const RunResult r = run_script(dir, "wait 300\ntype one two three\nwait 100\nclick " + at + "\nclick " + at +
                                            "\nwait 100\ntype X\nkey Enter\nwait 300\nquit\n",
                                   {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 2), (std::vector<std::string>{"1", "one X three"}));
}

} // namespace
