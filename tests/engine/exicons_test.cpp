// The icon functions on a builder-made tree with a Framework's further lists, a Decision
// and the executed-icon log.
#include "base/bytes.h"
#include "engine/exdata.h"
#include "engine/exicons.h"
#include "engine/exobj.h"
#include "exec_fixture.h"
#include "expr/ev_sysfunc.h"
#include "present/dob.h"

#include <string>
#include <vector>

using namespace engine_test;

namespace {

// Calls the icon system functions by number on a small tree and compares what they answer with
// nodes looked up by title. The fixture registers the functions and then opens the tree before
// each test. Its helpers turn a list of integers into script values, make the call and read the
// result as a number or as text. Besides direct answers, the tests look at state the functions
// share with the engine: the executed-icon log, the flag words of a Decision's paths and the
// display objects of icons.
constexpr int16_t ICON_TITLE = 31050, REPLACE_SELECTION = 31080, ICON_LOG_TITLE = 31115, ERASE_ICON = 31116,
                  ICON_LOG_ID = 31133, ICON_NEXT = 31148, ICON_PREV = 31149, NUM_CHILDREN = 31150,
                  FIRST_CHILD = 31151, LAST_CHILD = 31152, PARENT = 31153, CHILD_ID_TO_NUM = 31154,
                  CHILD_NUM_TO_ID = 31155, TYPE_NAME = 31156, TITLE_SHORT = 31158, ICON_TYPE = 31172;

// In this raw string the two backslashes are a JSON escape, so the title in the tree holds one
// backslash before its first dashes. The functions reach W's list3 with list argument 1 and its
// list4 with 2. Its pages are what they use when no list is given.
const char* tree = R"({"root": {"type": "map", "title": "Top", "children": [
    {"type": "decision", "title": "D", "selectors": [{"selector": "0x02000318", "value": 1}],
     "children": [{"type": "calc", "title": "P1"}, {"type": "calc", "title": "P2"}]},
    {"type": "calc", "title": "Short\\--note -- comment"},
    {"type": "framework", "title": "W",
     "children": [{"type": "calc", "title": "Page1"}, {"type": "calc", "title": "Page2"}, {"type": "calc", "title": "Page3"}],
     "list3": [{"type": "calc", "title": "Entry"}],
     "list4": [{"type": "calc", "title": "Exit"}, {"type": "calc", "title": "Exit2"}]}]}})";

class IconFunctions : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        exicons_register();
        open(tree);
    }
    void TearDown() override {
        // EraseIcon leaves an object of Page2 in the presentation list, so the list is emptied
        // here while the tree is still open.
        dml_free(dob_presentation_list());
        close();
        ExecTest::TearDown();
    }
    // Every argument is passed as an integer value. An empty list gives a count of 0, which is how
    // a function is called without arguments. The caller owns the result.
    static Value call(int16_t id, const std::vector<int32_t>& numbers) {
        std::vector<Value> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) ev_make_int_value(numbers[i], &args[i]);
        Value result;
        ev_call_sysfunc(0, id, static_cast<int>(args.size()), args.data(), &result);
        return result;
    }
    // Reads the integer member without looking at the type, so it suits functions that answer a
    // number, or calls made only for their effect.
    int32_t number(int16_t id, const std::vector<int32_t>& numbers) { return call(id, numbers).u.integer; }
    std::string text(int16_t id, const std::vector<int32_t>& numbers) {
        Value v = call(id, numbers);
        // The text is copied before the unlock and the free, because the locked pointer belongs to
        // the value. A result that is no string reads as "".
        std::string t = v.type == VT_STRING ? ev_lock_text(&v) : "";
        if (v.type == VT_STRING) ev_unlock_text(&v);
        ev_free_value(&v);
        return t;
    }
    int32_t id(const char* title) { return static_cast<int32_t>(by_title(title)); }
};

TEST_F(IconFunctions, TheTreeFunctionsWalkTheListsOfTheParent) {
    const int32_t w = id("W");
    struct Case {
        const char* what;
        int16_t function;
        std::vector<int32_t> args;
        int32_t expected;
    };
    // Positions count from 1, and 0 means no such icon or position. The list comes last in the
    // arguments: {w, 2, 2} asks for the second icon of list 2, Exit2. For P2 under the root the
    // answer is 1, the position of D, which contains it, and not P2's own position 2 within D.
    const Case cases[] = {
        {"pages", NUM_CHILDREN, {w}, 3},
        {"entry list", NUM_CHILDREN, {w, 1}, 1},
        {"exit list", NUM_CHILDREN, {w, 2}, 2},
        {"no such list", NUM_CHILDREN, {w, 3}, 0},
        {"first page", FIRST_CHILD, {w}, id("Page1")},
        {"first exit", FIRST_CHILD, {w, 2}, id("Exit")},
        {"last exit", LAST_CHILD, {w, 2}, id("Exit2")},
        {"last of a leaf", LAST_CHILD, {id("Entry")}, 0},
        {"position 0", CHILD_NUM_TO_ID, {w, 0}, 0},
        {"position past the end", CHILD_NUM_TO_ID, {w, 4}, 0},
        {"the count's position is the last", CHILD_NUM_TO_ID, {w, 3}, id("Page3")},
        {"in a further list", CHILD_NUM_TO_ID, {w, 2, 2}, id("Exit2")},
        {"position of a page", CHILD_ID_TO_NUM, {w, id("Page2")}, 2},
        {"position in its list", CHILD_ID_TO_NUM, {w, id("Exit2"), 2}, 2},
        {"not in the list asked", CHILD_ID_TO_NUM, {w, id("Exit2")}, 0},
        {"not below the parent", CHILD_ID_TO_NUM, {w, id("P1")}, 0},
        {"below, through a child", CHILD_ID_TO_NUM, {static_cast<int32_t>(nd_parent(by_title("D"))), id("P2")}, 1},
        {"next", ICON_NEXT, {id("Page1")}, id("Page2")},
        {"next at the end", ICON_NEXT, {id("Page3")}, 0},
        {"previous in a further list", ICON_PREV, {id("Exit2")}, id("Exit")},
        {"previous at the start", ICON_PREV, {id("Page1")}, 0},
        {"parent", PARENT, {id("Exit")}, w},
        {"type", ICON_TYPE, {w}, 12},
        {"invalid id", ICON_TYPE, {0x00017777}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(number(c.function, c.args), c.expected) << c.what;
}

TEST_F(IconFunctions, NamesAndTitlesComeFromTheStringTableAndTheTree) {
    // The argument is a type number, not an icon id; a number without a name gives empty text.
    EXPECT_EQ(text(TYPE_NAME, {8}), "Calc");
    EXPECT_EQ(text(TYPE_NAME, {12}), "Framework");
    EXPECT_EQ(text(TYPE_NAME, {14}), "");
    EXPECT_EQ(text(TYPE_NAME, {0}), "");
    EXPECT_EQ(text(ICON_TITLE, {id("Page2")}), "Page2");
    EXPECT_EQ(text(ICON_TITLE, {0x00017777}), "");
    // A backslash before the dashes keeps them as text, while the later plain dashes start the
    // comment and cut the title there. The space before them stays, hence the blank at the end of
    // the result.
    EXPECT_EQ(text(TITLE_SHORT, {id("Short\\--note -- comment")}), "Short--note ");
}

TEST_F(IconFunctions, TheLogGivesTheMostRecentIconsAndTheirTitles) {
    // The log gets its size before the run so that the icons entered by the run are recorded.
    exk_set_log_size(10);
    run();
    // The log holds the icons entered, the most recent at 0.
    const int32_t last = number(ICON_LOG_ID, {0});
    ASSERT_NE(last, 0);
    const std::string t0 = text(ICON_TITLE, {last});
    const std::string t1 = text(ICON_TITLE, {number(ICON_LOG_ID, {1})});
    const std::string t2 = text(ICON_TITLE, {number(ICON_LOG_ID, {2})});
    // Titles come in the order of the range asked for, so 2 to 0 reads from the oldest to the
    // latest and 0 to 1 the other way. A carriage return stands between titles, with none after
    // the last.
    EXPECT_EQ(text(ICON_LOG_TITLE, {2, 0}), t2 + "\r" + t1 + "\r" + t0);
    EXPECT_EQ(text(ICON_LOG_TITLE, {0, 1}), t0 + "\r" + t1);
    EXPECT_EQ(text(ICON_LOG_TITLE, {1}), t1);
    EXPECT_EQ(text(ICON_LOG_TITLE, {-3, -1}), "");
    EXPECT_EQ(text(ICON_LOG_TITLE, {50, 60}), "");
    EXPECT_EQ(number(ICON_LOG_ID, {-1}), 0);
    // With a size of 10 the entries are 0 to 9, so 11 is past the end just as -1 is before the
    // start.
    EXPECT_EQ(number(ICON_LOG_ID, {11}), 0);
    exk_set_log_size(0);
}

TEST_F(IconFunctions, ReplaceSelectionPutsPathsBackInPlay) {
    const NodeId d = by_title("D"), p1 = by_title("P1"), p2 = by_title("P2");
    // A set bit means the path can be selected again. Taking a path clears that bit alone and
    // keeps the rest of the word.
    auto back_in_play = [](NodeId path) { return (exdata_word(path) & EXDATA_PATH_NOT_TAKEN) != 0; };
    auto take = [](NodeId path) { exdata_set_word(path, static_cast<uint16_t>(exdata_word(path) & ~EXDATA_PATH_NOT_TAKEN)); };
    take(p1);
    take(p2);
    number(REPLACE_SELECTION, {static_cast<int32_t>(p2)});
    EXPECT_FALSE(back_in_play(p1));
    EXPECT_TRUE(back_in_play(p2)) << "a path of a Decision";
    take(p2);
    number(REPLACE_SELECTION, {static_cast<int32_t>(d)});
    EXPECT_TRUE(back_in_play(p1) && back_in_play(p2)) << "a Decision: all its paths";
    // Both paths are taken again so that a call that does nothing leaves both bits clear.
    take(p1);
    take(p2);
    number(REPLACE_SELECTION, {id("Entry")});
    EXPECT_FALSE(back_in_play(p1) || back_in_play(p2)) << "anything else does nothing";
    // Without an argument: the current Decision's selected path comes back; when none is
    // left and the Decision selects among the unused paths at random, all of them.
    run();
    // The run must leave D as the current Decision, because the calls without an argument act on
    // that one.
    ASSERT_EQ(exk_get_decision(), d);
    const NodeId selected = static_cast<NodeId>(exbr_get_selected(d));
    ASSERT_TRUE(selected == p1 || selected == p2);
    // Either path may have been selected, so the other is worked out from the answer instead of
    // being fixed.
    const NodeId other = selected == p1 ? p2 : p1;
    take(selected);
    // The other path is marked unused, so one is still left and the call below is the case that
    // returns the selected path.
    exdata_set_word(other, static_cast<uint16_t>(exdata_word(other) | EXDATA_PATH_NOT_TAKEN));
    number(REPLACE_SELECTION, {});
    EXPECT_TRUE(back_in_play(selected));
    // Now none is left. Both bits are checked afterwards, since the return of the selected path
    // alone would not show the second case.
    take(p1);
    take(p2);
    number(REPLACE_SELECTION, {});
    EXPECT_TRUE(back_in_play(p1) && back_in_play(p2));
}

// A Calc icon's object is the group of pictures its calculation drew. Reserved nodes
// (numbers 6 and below) are never erased: the pages have higher numbers.
TEST_F(IconFunctions, EraseIconLeavesTheExecutingIconAlone) {
    EXPECT_TRUE(exobj_init());
    std::vector<uint8_t> r(DOB_CLASS_DATA_AT + 9, 0);
    // The first 16-bit word of a record is its length. The same buffer serves for each object
    // created below.
    put_le16(r.data(), static_cast<uint16_t>(DOB_CLASS_DATA_AT + 8));
    const win::RECT bounds{10, 10, 50, 50};
    dob_set_bounds(r.data(), &bounds);
    for (const char* t : {"Page2", "Page3"}) ASSERT_NE(exobj_create(r.data(), dob_default_handler, by_title(t), EXOBJ_KIND_PICTURES, 2, 0), 0);
    // Makes Page2 the executing icon, the one that both ways of erasing must spare.
    exk_set_current(by_title("Page2"));
    number(ERASE_ICON, {id("Page2")});
    EXPECT_TRUE(exobj_exists(by_title("Page2"), EXOBJ_KIND_PICTURES)) << "the executing icon";
    number(ERASE_ICON, {id("Page3")});
    EXPECT_FALSE(exobj_exists(by_title("Page3"), EXOBJ_KIND_PICTURES));
    // Page3's object was just erased, so it is made again to give the call with -1 something to
    // remove.
    ASSERT_NE(exobj_create(r.data(), dob_default_handler, by_title("Page3"), EXOBJ_KIND_PICTURES, 2, 0), 0);
    number(ERASE_ICON, {-1});
    EXPECT_TRUE(exobj_exists(by_title("Page2"), EXOBJ_KIND_PICTURES)) << "-1 erases all but the executing icon";
    EXPECT_FALSE(exobj_exists(by_title("Page3"), EXOBJ_KIND_PICTURES));
}

} // namespace
