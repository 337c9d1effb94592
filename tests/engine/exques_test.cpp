// Interactions: presenting and waiting, clicks on hot spots judged in order, always-active
// responses, the four branchings with tries limits, conditions, time limits, keys, Tries,
// ResponseStatus and the response variables.
#include "interaction_fixture.h"

#include "engine/exdata.h"
#include "engine/experm.h"
#include "engine/exhot.h"
#include "engine/exjdg.h"
#include "engine/exques.h"
#include "engine/exscore.h"
#include "expr/sv.h"
#include "present/fx.h"

using namespace engine_test;

namespace {

// Drives interactions from start to finish through the fixture and judges them by what their
// responses leave behind. Most tests assemble a piece as JSON text with the string helpers, start
// it, then feed it clicks, keys, ticks or variable changes. The calculations of the responses add
// to x or set it, so its value tells which of them ran, while y becomes 1 once flow has passed the
// interaction. Whether "Q" still waits and how many tries it counts complete the picture. Tests
// that loop over cases close the piece before starting the next one.
class Exques : public InteractionTest {};

// A hot spot response over the area, whose calculation adds `bit` to x.
std::string spot(const std::string& title, const std::string& area, int bit, const std::string& options = "") {
    // The area is written first, so extra options can simply follow it after a comma. Responses of
    // one piece should get different powers of two as their bit: x = 3 then means that 1 and 2
    // both ran, and x = 2 that the second ran alone.
    return R"({"type": "calc", "title": ")" + title + R"(", "response": 3, "options": {"area": )" + area +
           (options.empty() ? "" : ", " + options) + R"(}, "calc": "x := x + )" + std::to_string(bit) + R"("})";
}

// The responses arrive as JSON objects already joined by commas. An empty string gives an empty
// children list, and empty options leave the whole options key out.
std::string interaction(const std::string& responses, const std::string& options = "") {
    return R"({"type": "interaction", "title": "Q")" + (options.empty() ? "" : R"(, "options": {)" + options + "}") +
           R"(, "children": [)" + responses + "]}";
}

// Placed behind an interaction, it sets y when the flow gets that far. While the interaction
// waits, y still reads 0.
const char* after = R"({"type": "calc", "title": "After", "calc": "y := 1"})";

// Three outcomes are told apart. Exit at 20,20 enters the response and moves on, a click at 90,90
// misses the area and does not count as a try, and try_again enters the response but leaves the
// interaction waiting.
TEST_F(Exques, AnInteractionWaitsAndAClickOnAHotSpotEntersItAndFollowsItsBranching) {
    struct Case {
        const char* branching;
        int x, y;
        bool entered;
        bool left;
    } cases[] = {
        {"exit", 20, 20, true, true},
        {"exit", 90, 90, false, false},
        {"try_again", 20, 20, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.branching) + " at " + std::to_string(c.x));
        start(piece_with(interaction(spot("A", "[10, 10, 50, 50]", 1, std::string(R"("branching": ")") + c.branching + "\"")) +
                         "," + after));
        ASSERT_TRUE(waiting_at("Q"));
        click(c.x, c.y);
        EXPECT_EQ(calc_value("x"), c.entered ? 1 : 0);
        EXPECT_EQ(calc_value("y"), c.left ? 1 : 0);
        EXPECT_EQ(waiting_at("Q"), !c.left);
        EXPECT_EQ(tries("Q"), c.entered ? 1 : 0);
        close();
    }
}

// Leaving the interaction clears a sync point of kind 2 set on it, so its kind reads back as 0. A
// click at x = 90 misses the spot and leaves the sync point pending, and one of kind 1 stays
// pending even though the interaction is left.
TEST_F(Exques, LeavingAnInteractionReportsItsEndToASyncPointAwaitingIt) {
    struct Case {
        int kind;
        int x;
        bool reached;
    } cases[] = {{2, 20, true}, {2, 90, false}, {1, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.x));
        start(piece_with(interaction(spot("A", "[10, 10, 50, 50]", 1, R"("branching": "exit")")) + "," + after));
        // The sync point names the interaction by its id, so the piece must be started before the
        // title can be looked up.
        experm_set_sync_point(c.kind, static_cast<int32_t>(by_title("Q")));
        click(c.x, 20);
        SessionStats stats{};
        experm_get_stats(&stats);
        EXPECT_EQ(stats.sync_kind, c.reached ? 0 : c.kind);
        close();
    }
}

// A transition plug-in "Sparkle" (the third), which records how it was run.
struct PluginRun {
    // The hooks are plain functions without a context argument, so the run is recorded in this
    // file-level object. The test resets it before starting its piece.
    int32_t index = 0;
    NodeId icon = 0;
} plugin_run;
// Index 3 is handed out for this one name and 0 for any other, so a recorded index of 3 shows that
// the name was looked up and recognised.
int32_t find_sparkle(const char* name) { return std::string(name) == "Sparkle" ? 3 : 0; }
// Nothing is drawn. The call notes its index and icon for the test to compare.
int run_plugin(win::HDC, win::HDC, const win::RECT*, int32_t index, NodeId icon, int32_t, const TransitionOptions*) {
    plugin_run = {index, icon};
    return 0;
}

TEST_F(Exques, ErasingWithTransition255RunsThePlugInThatItem68Names) {
    const FxPluginHooks hooks{find_sparkle, run_plugin};
    // The hooks object is local to the test, so the previous hooks, returned here, must be put
    // back before the test returns. No fatal assertion stands in between that could skip that
    // step.
    const FxPluginHooks* before = fx_set_plugin_hooks(&hooks);
    plugin_run = {};
    // Item 68 carries the plug-in's name and erase_transition 255 asks for it. The wait at the end
    // holds the piece after the exit, so the test can still see where the flow stopped and look up
    // the icon of "Q".
    start(piece_with(R"({"type": "interaction", "title": "Q", "options": {"erase_transition": 255},
        "group": [{"tag": 68, "hex": "53 70 61 72 6B 6C 65 00"}],
        "graphics": {"elements": [{"rect": [100, 100, 150, 150]}]}, "children": [)" +
                     spot("A", "[10, 10, 50, 50]", 1, R"("branching": "exit")") +
                     R"(]}, {"type": "wait", "title": "End", "options": {"key": true}})"));
    click(20, 20);
    fx_set_plugin_hooks(before);
    EXPECT_TRUE(waiting_at("End"));
    EXPECT_EQ(plugin_run.index, 3);
    EXPECT_EQ(plugin_run.icon, by_title("Q"));
}

// With nothing to wait for, the flow runs straight through to the end and sets y without any
// input. The first case has an empty response list, the second a single always-active spot.
TEST_F(Exques, AnInteractionWithoutResponsesOrWithOnlyAlwaysActiveOnesDoesNotWait) {
    for (const std::string& responses : {std::string(), spot("A", "[0, 0, 10, 10]", 1, R"("always_active": true)")}) {
        start(piece_with(interaction(responses) + "," + after));
        EXPECT_TRUE(exk_is_ended());
        EXPECT_EQ(calc_value("y"), 1);
        close();
    }
}

// With n = 0, a click at 20,20 lies in both A and B and the earlier A gives 1, while 70,70 lies in
// B alone and gives 2. With n = 1, the condition matches provisionally and A confirms it, so C
// runs in place of A and gives 4. At 95,95 no hot spot confirms it and x stays 0.
TEST_F(Exques, TheFirstMatchingResponseInOrderWinsAndProvisionalMatchesNeedADefiniteOne) {
    // A condition before a hot spot: the earlier provisional match wins when the hot spot
    // is clicked while the condition holds; a click elsewhere matches nothing.
    const std::string responses =
        R"({"type": "calc", "title": "C", "response": 8, "options": {"condition": "n = 1", "branching": "exit"},
            "calc": "x := x + 4"},)" +
        spot("A", "[10, 10, 50, 50]", 1, R"("branching": "exit")") + "," +
        spot("B", "[10, 10, 90, 90]", 2, R"("branching": "exit")");
    struct Case {
        int n, x, y, result;
    } cases[] = {{0, 20, 20, 1}, {0, 70, 70, 2}, {1, 20, 20, 4}, {1, 95, 95, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.x));
        start(piece_with(interaction(responses) + "," + after));
        // The variable is set after the start and before the click, so the condition is judged
        // with this value when the click arrives.
        calc_set("n", c.n);
        click(c.x, c.y);
        EXPECT_EQ(calc_value("x"), c.result);
        close();
    }
}

// The point 20,20 lies in both Anywhere and A, yet x becomes 8 and not 9, because the spot of the
// earlier interaction takes the click and A is not entered. A click at 70,70 hits Anywhere alone,
// and 200,200 hits neither.
TEST_F(Exques, AnAlwaysActiveHotSpotOfAnEarlierInteractionAnswersFirst) {
    start(piece_with(R"({"type": "interaction", "title": "P", "children": [)" +
                     spot("Anywhere", "[0, 0, 100, 100]", 8, R"("always_active": true, "branching": "return")") + "]}," +
                     interaction(spot("A", "[10, 10, 50, 50]", 1, R"("branching": "exit")")) + "," + after));
    ASSERT_TRUE(waiting_at("Q"));
    // The flow has already passed P, but its response stays live. The waiting interaction's own
    // spot is not part of this set.
    EXPECT_EQ(exans_live_set().size(), 1u);
    click(20, 20);
    // The always-active response is called and returns to the waiting Interaction.
    EXPECT_EQ(calc_value("x"), 8);
    EXPECT_TRUE(waiting_at("Q"));
    click(70, 70);
    EXPECT_EQ(calc_value("x"), 16);
    click(200, 200);
    EXPECT_EQ(calc_value("x"), 16);
    EXPECT_TRUE(waiting_at("Q"));
}

// The key works any number of times while Q waits, adding 8 on each press. The final click shows
// that Q's own spot still answers after those calls: 16 + 1 = 17.
TEST_F(Exques, AnAlwaysActiveKeypressResponseOfAnEarlierInteractionAnswersItsKey) {
    start(piece_with(R"({"type": "interaction", "title": "P", "children": [
                       {"type": "calc", "title": "k", "response": 6, "calc": "x := x + 8",
                        "options": {"always_active": true, "branching": "return"}}]},)" +
                     interaction(spot("A", "[10, 10, 50, 50]", 1, R"("branching": "exit")")) + "," + after));
    ASSERT_TRUE(waiting_at("Q"));
    EXPECT_EQ(exhot_is_optional_key('k'), 1);
    EXPECT_EQ(key('k'), 1);
    // The always-active response is called and returns to the waiting Interaction.
    EXPECT_EQ(calc_value("x"), 8);
    EXPECT_TRUE(waiting_at("Q"));
    EXPECT_EQ(key('k'), 1);
    EXPECT_EQ(calc_value("x"), 16);
    click(20, 20);
    EXPECT_EQ(calc_value("x"), 17);
}

// A and B both contain the clicked point. With try_again the first click stops at A, giving 1, and
// the second adds 1 again, reaches the limit of 2 and enters Limit, giving 18 and an exit. With
// continue the same click goes on from A to B, which adds 2 and exits, giving 3 after one click.
TEST_F(Exques, TryAgainEntersAReachedTriesLimitAndContinueTheNextMatch) {
    const std::string limit =
        R"({"type": "calc", "title": "Limit", "response": 10, "options": {"tries": 2, "branching": "exit"},
            "calc": "x := x + 16"})";
    struct Case {
        const char* branching;
        int clicks;
        int x;
        bool waiting;
    } cases[] = {
        // Try again waits until the second try reaches the limit.
        {"try_again", 1, 1, true},
        {"try_again", 2, 1 + 1 + 16, false},
        // Continue enters the next response that matches the same click.
        {"continue", 1, 1 + 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.branching) + " " + std::to_string(c.clicks));
        start(piece_with(interaction(spot("A", "[10, 10, 50, 50]", 1, std::string(R"("branching": ")") + c.branching + "\"") +
                                     "," + spot("B", "[0, 0, 60, 60]", 2, R"("branching": "exit")") + "," + limit) +
                         "," + after));
        for (int i = 0; i < c.clicks; ++i) click(20, 20);
        EXPECT_EQ(calc_value("x"), c.x);
        EXPECT_EQ(waiting_at("Q"), c.waiting);
        close();
    }
}

// The first click makes one try, which reaches the limit, so x is 17. Limit has no branching
// option and Q keeps waiting. The second click adds just A's 1, because the limit has already
// matched during this stay in the interaction.
TEST_F(Exques, ATriesLimitMatchesOnlyOncePerEntry) {
    start(piece_with(interaction(spot("A", "[10, 10, 50, 50]", 1) + "," +
                                 R"({"type": "calc", "title": "Limit", "response": 10, "options": {"tries": 1},
                                     "calc": "x := x + 16"})")));
    click(20, 20);
    EXPECT_EQ(calc_value("x"), 1 + 16);
    EXPECT_TRUE(waiting_at("Q"));
    click(20, 20);
    EXPECT_EQ(calc_value("x"), 1 + 16 + 1);
}

// For a keypress response the title is the key list, so "a|A" accepts either letter. The hot spot
// answers the key in its keys option as if it had been clicked, adding its 2.
TEST_F(Exques, AKeyMatchesAKeypressResponseAndTheOptionalKeysOfAHotSpot) {
    start(piece_with(interaction(R"({"type": "calc", "title": "a|A", "response": 6, "calc": "x := x + 1"},)" +
                                 spot("S", "[10, 10, 50, 50]", 2, R"("keys": "2")"))));
    EXPECT_EQ(exhot_is_optional_key('a'), 1);
    EXPECT_EQ(exhot_is_optional_key('b'), 0);
    EXPECT_EQ(key('A'), 1);
    EXPECT_EQ(calc_value("x"), 1);
    EXPECT_EQ(key('2'), 1);
    EXPECT_EQ(calc_value("x"), 3);
    // A key that nothing wants still goes to the Interaction, which takes it.
    EXPECT_EQ(key('b'), 1);
    EXPECT_EQ(calc_value("x"), 3);
    // The unmatched 'b' is taken by the interaction but does not count as a try; the two tries are
    // 'A' and '2'.
    EXPECT_EQ(tries("Q"), 2);
}

// A bar separates keys and a backslash makes the next character literal, so an escaped question
// mark is that character and not the any-key code. Two dashes start a comment that swallows the
// rest, z included, unless the first dash is escaped. Repeated keys are listed once. For menus a
// letter becomes a Ctrl shortcut in upper case, and an Alt prefix selects Alt instead.
TEST_F(Exques, KeyListsAreParsedWithEscapesCommentsAnyKeyAndMenuShortcuts) {
    struct Case {
        const char* text;
        bool menu;
        std::vector<uint32_t> keys;
    } cases[] = {
        {"a|A", false, {'a', 'A'}},
        {"\\||x", false, {'|', 'x'}},
        {"\\?", false, {'?'}},
        {"?", false, {EXHOT_ANY_KEY}},
        {"q-- a comment|z", false, {'q'}},
        {"q\\--|z", false, {'q', '-', 'z'}},
        {"Q", true, {KEY_CTRL | 'Q'}},
        {"q", true, {KEY_CTRL | 'Q'}},
        {"AltQ", true, {KEY_ALT | 'Q'}},
        {"a|a", false, {'a'}},
        {"\\", false, {'\\'}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(exhot_parse_text(c.text, c.menu), c.keys);
    }
}

// Changing n does nothing by itself in this test; the condition is looked at when run() lets the
// engine work. With n = 1 it stays false, and with n = 3 the response is entered and left by its
// exit. No user input was judged, so the try count stays at 0.
TEST_F(Exques, AConditionThatBecomesTrueEntersItsResponseWithoutATry) {
    start(piece_with(interaction(R"({"type": "calc", "title": "C", "response": 8,
        "options": {"condition": "n > 2", "firing": "when_true", "branching": "exit"}, "calc": "x := 5"})") +
                     "," + after));
    ASSERT_TRUE(waiting_at("Q"));
    calc_set("n", 1);
    run();
    EXPECT_EQ(calc_value("x"), 0);
    calc_set("n", 3);
    run();
    EXPECT_EQ(calc_value("x"), 5);
    EXPECT_EQ(calc_value("y"), 1);
    EXPECT_EQ(tries("Q"), 0);
}

// Passing time, not an input, makes the engine look at a while_true condition, so one short tick
// is enough to enter the response.
TEST_F(Exques, APolledConditionEntersItsResponseWhileTrue) {
    start(piece_with(interaction(R"({"type": "calc", "title": "C", "response": 8,
        "options": {"condition": "n > 2", "firing": "while_true", "branching": "exit"}, "calc": "x := 5"})") +
                     "," + after));
    calc_set("n", 3);
    tick(30);
    EXPECT_EQ(calc_value("x"), 5);
    EXPECT_EQ(calc_value("y"), 1);
}

// The limit is half a second. After 400 ms nothing has happened, and at 600 ms the response is
// entered if n = 0 still holds. When active_if is false the deadline passes without effect and Q
// goes on waiting. A time limit does not count as a try.
TEST_F(Exques, ATimeLimitFiresWhenItsActiveIfHolds) {
    for (int active : {1, 0}) {
        SCOPED_TRACE(active);
        start(piece_with(interaction(R"({"type": "calc", "title": "T", "response": 9,
            "options": {"limit": 0.5, "active_if": "n = 0", "branching": "exit"}, "calc": "x := 7"})") +
                         "," + after));
        calc_set("n", active ? 0 : 1);
        tick(400);
        EXPECT_EQ(calc_value("x"), 0);
        tick(200);
        EXPECT_EQ(calc_value("x"), active ? 7 : 0);
        EXPECT_EQ(waiting_at("Q"), !active);
        EXPECT_EQ(tries("Q"), 0);
        close();
    }
}

TEST_F(Exques, TriesResponseStatusAndTheResponseVariablesFollowTheMatches) {
    start(piece_with(interaction(spot("Right|one", "[10, 10, 50, 50]", 1, R"("status": "correct")") + "," +
                                 spot("Wrong", "[60, 10, 100, 50]", 2, R"("status": "wrong")"))));
    const NodeId q = by_title("Q");
    // Reads a system variable by number, with icon 0 for those asked for without an icon. The
    // value may come back as an integer or a real, and the number is copied out before the value
    // is freed.
    auto var = [&](uint16_t id, uint32_t icon = 0) {
        Value v;
        sv_get_value(0, id, icon, &v);
        const int32_t n = v.type == VT_INTEGER ? v.u.integer : static_cast<int32_t>(v.u.real);
        ev_free_value(&v);
        return n;
    };
    EXPECT_EQ(var(8206), 2);  // ChoiceCount
    EXPECT_EQ(var(8210), 1);  // CorrectChoice
    // The wrong spot is clicked before the right one, and the checks rely on that order: the first
    // judged status stays that of Wrong, while the last match is the first response in the list.
    click(70, 20);
    click(20, 20);
    EXPECT_EQ(var(8204), 2);  // Tries
    // ResponseStatus keeps the first judged response's status.
    EXPECT_EQ(var(8207), 2);
    EXPECT_EQ(var(8211), 2);  // ChoicesMatched
    EXPECT_EQ(var(8338), 1);  // AllCorrectMatched
    EXPECT_EQ(var(8214, by_title("Wrong")), 1);
    EXPECT_EQ(var(8318, by_title("Right|one")), 1);
    EXPECT_EQ(var(8205, q), 1);  // ChoiceNumber of the last match
    EXPECT_EQ(var(8287, by_title("Wrong")), 2);
    // Both numbers follow from the area [60, 10, 100, 50]: its left edge is 60, and its sides
    // measure 100 - 60 and 50 - 10, both 40.
    EXPECT_EQ(var(8331, by_title("Wrong")), 60);
    EXPECT_EQ(var(8333, by_title("Wrong")), 40);
    // BranchPath numbers exit as 1.
    sv_set_value(0, 8216, by_title("Wrong"), [] {
        // The lambda returns a pointer, so the value is static and still exists when sv_set_value
        // reads it.
        static Value v;
        ev_make_int_value(1, &v);
        return &v;
    }());
    EXPECT_EQ(exdata_branching(by_title("Wrong")), EXQUES_EXIT);
}

// One wrong, one correct and one unjudged click are made in a single interaction. The first-try
// counts follow the first of them, so the later correct click does not raise the first-correct
// count.
TEST_F(Exques, ScoresCountJudgedInteractionsAndResponsesAndFirstTries) {
    start(piece_with(interaction(spot("Right", "[10, 10, 50, 50]", 1, R"("status": "correct")") + "," +
                                 spot("Wrong", "[60, 10, 100, 50]", 2, R"("status": "wrong")") + "," +
                                 spot("Plain", "[110, 10, 150, 50]", 4))));
    click(70, 20);
    click(20, 20);
    click(120, 20);
    EXPECT_EQ(exscore_get(EXSCORE_INTERACTIONS), 1);
    EXPECT_EQ(exscore_get(EXSCORE_RESPONSES), 3);
    EXPECT_EQ(exscore_get(EXSCORE_CORRECT), 1);
    EXPECT_EQ(exscore_get(EXSCORE_WRONG), 1);
    EXPECT_EQ(exscore_get(EXSCORE_FIRST_WRONG), 1);
    EXPECT_EQ(exscore_get(EXSCORE_FIRST_CORRECT), 0);
    // The percentage is taken over judged responses: 1 correct of 1 + 1 gives 50, and the click on
    // Plain does not lower it.
    EXPECT_EQ(exscore_percent_correct(), 50);
    struct Case {
        int32_t set, read;
    } clamps[] = {{-5, 0}, {70000, 65535}, {12, 12}};
    // Counts are kept within 0 to 65535; a value beyond either end is pulled to that end and not
    // wrapped around.
    for (const Case& c : clamps) {
        exscore_set(EXSCORE_CORRECT, c.set);
        EXPECT_EQ(exscore_get(EXSCORE_CORRECT), c.read);
    }
    // With no judged responses left there is nothing to divide by, and both percentages must read
    // 0.
    exscore_set(EXSCORE_CORRECT, 0);
    exscore_set(EXSCORE_WRONG, 0);
    EXPECT_EQ(exscore_percent_correct(), 0);
    EXPECT_EQ(exscore_percent_wrong(), 0);
}

// Edges are held within -1000 to 2000. The right edge comes from the left before clamping: -5000 +
// 10 is still below -1000, so both edges end there. A negative width gives an empty area at the
// left edge. Fractions are dropped from each number before adding, so 7.9 and 2.9 give 7 and 7 + 2
// = 9.
TEST_F(Exques, AreasPositionedByExpressionsAreClamped) {
    struct Case {
        const char *left, *width;
        int32_t l, r;
    } cases[] = {
        {"5", "10", 5, 15},
        {"-5000", "10", -1000, -1000},
        {"1990", "100", 1990, 2000},
        {"40", "-30", 40, 40},
        {"7.9", "2.9", 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        start(piece_with(interaction(std::string(R"({"type": "calc", "title": "S", "response": 3, "options": {"positioned": true,
            "area": [1, 2, 3, 4], "left": )") + c.left + R"(, "width": )" + c.width + "}}")));
        const win::RECT a = exans_get_area(by_title("S"));
        EXPECT_EQ(a.left, c.l);
        EXPECT_EQ(a.right, c.r);
        // No expression is given for the vertical position, so top and bottom keep the values from
        // the area option.
        EXPECT_EQ(a.top, 2);
        EXPECT_EQ(a.bottom, 4);
        close();
    }
}

} // namespace
