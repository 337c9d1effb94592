// Pull-down menu responses: the built-in "File" menu, an Interaction's menu of its
// responses with greyed items and accelerators, choices judged, the menu following the
// Interaction, and the bar kept in the user records between runs.
#include "interaction_fixture.h"

#include "calc_support.h"
#include "engine/exmenu.h"
#include "present/menu.h"

#include <cstring>

using namespace engine_test;

namespace {

// Starts pieces whose Interactions have pull-down menu responses, then reads the menu bar back
// through its popups, positions and item flags. A choice is made with a command id or a key, and
// run() lets the engine judge it. Each item's calculation adds its own number to x, so the value
// of x tells which items ran. Module 13 is driven by messages: program start comes before a piece
// starts, and save and restore carry the bar through a block.
class Exmenu : public InteractionTest {
  protected:
    void SetUp() override {
        InteractionTest::SetUp();
        ModuleMessage m{};
        m.message = EX_MSG_PROGRAM_START;
        ex_send_module(13, &m);
    }
    MenuBar* bar() { return menu_piece_bar(); }
    // The labels of a popup's items, in order.
    std::vector<std::string> items_of(int id) {
        std::vector<std::string> out;
        // A popup is fetched by its position, so the id is translated first. Without a popup there
        // the list stays empty, which a comparison then reports.
        win::HMENU sub = win::GetSubMenu(bar()->menu, menu_item_position(bar(), id));
        for (int i = 0; sub && i < win::GetMenuItemCount(sub); ++i) {
            char text[128] = {};
            win::GetMenuStringA(sub, static_cast<win::UINT>(i), text, sizeof text, win::MF_BYPOSITION);
            out.push_back(text);
        }
        return out;
    }
    // An icon's number is also its id in the menus, both for an Interaction's popup and for a
    // response's item.
    int id_of(const std::string& title) { return nd_number_of(by_title(title)); }
};

// Builds a response icon whose choice adds the given number to x. The options are bare JSON
// members placed after the branching, so a "branching" among them repeats the key; the tests that
// pass "exit" count on the later one winning.
std::string item(const std::string& title, int bit, const std::string& options = "") {
    return R"({"type": "calc", "title": ")" + title + R"(", "response": 5, "calc": "x := x + )" + std::to_string(bit) +
           R"(", "options": {"branching": "try_again")" + (options.empty() ? "" : ", " + options) + "}}";
}

// Wraps the responses in one Interaction. The last argument is the JSON of icons that follow it,
// and the comma is added only when there are some.
std::string menu_piece(const std::string& title, const std::string& responses, const std::string& after = "") {
    return piece_with(R"({"type": "interaction", "title": ")" + title + R"(", "children": [)" + responses + "]}" +
                      (after.empty() ? "" : ", " + after));
}

TEST_F(Exmenu, AnInteractionAddsAMenuOfItsResponsesBesideTheFileMenu) {
    // The four backslashes become two in the JSON and one in the title, where it keeps the first
    // dashes as text. The second dashes start a comment, so the label is "Green -- leaf " with its
    // final space.
    start(menu_piece("Colours", item("Red", 1, R"("keys": "R")") + "," + item("(Blue)", 2) + "," +
                                    item("Green \\\\-- leaf -- a comment", 4)));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(menu_item_position(bar(), EXMENU_ID_FILE), 0);
    EXPECT_EQ(menu_item_position(bar(), id_of("Colours")), 1);
    EXPECT_EQ(items_of(id_of("Colours")), (std::vector<std::string>{"Red\tCtrl+R", "(Blue)", "Green -- leaf "}));
    EXPECT_EQ(menu_get_item_flags(bar(), id_of("(Blue)")), MENU_DISABLED) << "a label beginning with ( is greyed";
    EXPECT_EQ(menu_find_by_key(bar(), KEY_CTRL | 'Q'), EXMENU_ID_QUIT);

    // The answer 1 says only that the command was taken as a response; the calculation has run
    // once run() returns.
    EXPECT_EQ(exmenu_do_command(id_of("Red")), 1);
    run();
    EXPECT_EQ(calc_value("x"), 1);
    // The accelerator was given as a capital R, and a small r with Ctrl reaches it too, taking x
    // from 1 to 2.
    EXPECT_EQ(key(KEY_CTRL | 'r'), 1);
    EXPECT_EQ(calc_value("x"), 2);
    EXPECT_EQ(key('r'), 1);
    EXPECT_EQ(calc_value("x"), 2) << "the accelerator needs Ctrl";
    EXPECT_EQ(exmenu_do_command(id_of("Colours")), 0) << "a menu is no response";
    EXPECT_EQ(exmenu_do_command(0x8000 | id_of("Red")), 0) << "system ids";
    EXPECT_EQ(exmenu_do_command(MENU_ID_ABOUT), 0);
}

TEST_F(Exmenu, AMenuTitledFileReplacesTheBuiltInOne) {
    // The title is in small letters, so the comparison with "File" ignores case. The Interaction's
    // menu then stands at position 0.
    start(menu_piece("file", item("Open", 1)));
    EXPECT_FALSE(menu_has_item(bar(), EXMENU_ID_FILE));
    EXPECT_EQ(menu_item_position(bar(), id_of("file")), 0);
}

TEST_F(Exmenu, AResponseNumbered30001IsJudgedNotQuit) {
    start(menu_piece("Q", R"({"type": "calc", "number": 30001, "title": "Odd", "response": 5, "calc": "x := 7",
                             "options": {"branching": "try_again"}})"));
    // The icon's number is sent as the command id. x becomes 7 only if the response was judged,
    // and "try_again" brings the piece back to waiting at Q.
    EXPECT_EQ(exmenu_do_command(30001), 1);
    run();
    EXPECT_EQ(calc_value("x"), 7);
    EXPECT_TRUE(waiting_at("Q"));
}

TEST_F(Exmenu, LeavingTheInteractionKeepsOnlyItsAlwaysActiveItems) {
    // Once leaves Q for Plain, and Leave goes on to the Wait, which holds the piece so that the
    // bar can still be read after both Interactions. Once adds 1 and Always adds 2, hence the 3
    // expected while Plain waits.
    start(menu_piece("Q", item("Once", 1, R"("branching": "exit")") + "," + item("Always", 2, R"("always_active": true)"),
                     R"({"type": "interaction", "title": "Plain", "children": [)" + item("Leave", 4, R"("branching": "exit")") +
                         R"(]}, {"type": "wait", "title": "End", "options": {"key": true}})"));
    EXPECT_EQ(items_of(id_of("Q")), (std::vector<std::string>{"Once", "Always"}));
    EXPECT_FALSE(menu_has_item(bar(), id_of("Plain")));
    exmenu_do_command(id_of("Once"));
    run();
    EXPECT_TRUE(waiting_at("Plain"));
    EXPECT_EQ(items_of(id_of("Q")), std::vector<std::string>{"Always"});
    EXPECT_TRUE(menu_has_item(bar(), id_of("Plain")));
    exmenu_do_command(id_of("Always"));
    run();
    EXPECT_EQ(calc_value("x"), 3) << "the always-active item answers while another Interaction waits";
    exmenu_do_command(id_of("Leave"));
    run();
    EXPECT_FALSE(menu_has_item(bar(), id_of("Plain"))) << "a menu without always-active items goes";
}

TEST_F(Exmenu, AnItemFollowsItsActiveIf) {
    start(menu_piece("Q", item("Maybe", 1, R"("active_if": "n = 1")")));
    EXPECT_EQ(menu_get_item_flags(bar(), id_of("Maybe")), MENU_DISABLED);
    EXPECT_EQ(exmenu_key(KEY_CTRL | 'M'), 0);
    // Setting the variable is followed by run() before the flags are read again, giving the engine
    // its turn to look at the condition. Flags of 0 mean the item can be chosen.
    calc_set("n", 1);
    run();
    EXPECT_EQ(menu_get_item_flags(bar(), id_of("Maybe")), 0);
}

TEST_F(Exmenu, TheSavedBlockKeepsTheItemsInOrderAndRefusesOtherSizes) {
    start(menu_piece("Q", item("One", 1, R"("always_active": true)")));
    uint8_t block[EX_BLOCK_BUFFER] = {};
    ModuleMessage save{};
    save.message = EX_MSG_SAVE;
    save.block = block;
    save.block_size = EXMENU_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(13, &save), 0);

    ModuleMessage wrong{};
    wrong.message = EX_MSG_RESTORE;
    wrong.block = block;
    // Two bytes more than the saved size must be refused as a mismatch. The correct restore that
    // follows uses the same block.
    wrong.block_size = EXMENU_BLOCK_SIZE + 2;
    EXPECT_EQ(ex_send_module(13, &wrong), EX_ERR_MISMATCH);

    ModuleMessage restore{};
    restore.message = EX_MSG_RESTORE;
    restore.block = block;
    restore.block_size = EXMENU_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(13, &restore), 0);
    EXPECT_EQ(menu_item_position(bar(), EXMENU_ID_FILE), 0);
    EXPECT_EQ(menu_item_position(bar(), id_of("Q")), 1);
    // The restore is sent while the piece still has its menu, so a list of exactly one item also
    // shows that nothing was added twice.
    EXPECT_EQ(items_of(id_of("Q")), std::vector<std::string>{"One"});
}

} // namespace
