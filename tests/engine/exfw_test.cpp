#include "engine/exeval.h"
#include "engine/exfw.h"
#include "engine/exwind.h"
#include "exec_fixture.h"

using namespace engine_test;

namespace {

class ExfwTest : public ExecTest {};

std::string framework(const std::string& lists) {
    return R"({"root": {"type": "map", "children": [
        {"type": "framework", "title": "W", "word_flags": 1, "group": [)" +
           calc_item(EXEVAL_CALC, "x := x + 1") + "]" + lists + R"(},
        {"type": "calc", "title": "Out"}]}})";
}

TEST_F(ExfwTest, EntryPaneThenTheFirstPageThenHalt) {
    open(framework_piece);
    start_trace();
    run();
    EXPECT_EQ(entered(), "W Entry Page1");
    EXPECT_EQ(exk_state()->state, EXK_HALTED);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Page1")));
    const NodeId w = by_title("W");
    EXPECT_EQ(exbr_get_selected(w), static_cast<int32_t>(by_title("Page1")));
    EXPECT_EQ(exbr_get_count(w), 1);
    EXPECT_EQ(exdata_times(by_title("Page1")), 1);
    EXPECT_EQ(exk_get_framework(), w);
}

TEST_F(ExfwTest, TurningAPageCountsIt) {
    open(framework_piece);
    run();
    EXPECT_TRUE(exj_jump(by_title("Page2"), EXJ_ERASE | EXJ_FROM_OUTSIDE | EXJ_PAGE_FLAG));
    start_trace();
    run();
    // Each page turned to runs the entry pane first, with the page as the navigation target.
    EXPECT_EQ(entered(), "Entry Page2");
    const NodeId w = by_title("W");
    EXPECT_EQ(exbr_get_selected(w), static_cast<int32_t>(by_title("Page2")));
    EXPECT_EQ(exbr_get_count(w), 2);
    EXPECT_EQ(exk_state()->state, EXK_HALTED);
}

TEST_F(ExfwTest, ATurnedPageTakesTheFrameworksTransition) {
    std::string piece = framework_piece;
    const std::string at = R"("title": "W",)";
    piece.insert(piece.find(at) + at.size(), R"( "selectors": [{"selector": "0x04040001", "value": 12}],)");
    open(piece);
    run();
    EXPECT_EQ(exwind_get_transition(), 12);
    EXPECT_EQ(exwind_get_transition_icon(), by_title("W"));
    EXPECT_EQ(exwind_page_transition_pending(), 1);
}

TEST_F(ExfwTest, ExitPaneRunsWhenTheFrameworkIsLeft) {
    open(framework_piece);
    run();
    start_trace();
    EXPECT_TRUE(exj_jump(by_title("Out"), EXJ_ERASE | EXJ_FROM_OUTSIDE));
    run();
    EXPECT_EQ(entered(), "Exit Out");
    EXPECT_TRUE(exk_is_ended());
}

TEST_F(ExfwTest, PanesAndPagesDecideWhatFollowsTheEntry) {
    struct Case {
        const char* what;
        std::string lists;
        std::string entered;
        int32_t state;
    } cases[] = {
        // An entry pane without pages: message 13 answers 3 and the kernel halts.
        {"entry only", R"(, "list3": [{"type": "calc", "title": "Entry"}])", "W Entry", EXK_HALTED},
        // Pages without an entry pane: the first page is entered at once.
        {"pages only", R"(, "children": [{"type": "calc", "title": "Page1"}])", "W Page1", EXK_HALTED},
        // Neither: nothing happens on message 11, and the Framework is left at the next step.
        {"neither", "", "W Out", EXK_ENDED},
        // An exit pane alone does not run on entry.
        {"exit only", R"(, "list4": [{"type": "calc", "title": "Exit"}])", "W Out", EXK_ENDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(framework(c.lists));
        start_trace();
        run();
        EXPECT_EQ(entered(), c.entered);
        EXPECT_EQ(exk_state()->state, c.state);
        // The Framework's calculation ran once, on entry.
        EXPECT_EQ(calc_value("x"), 1);
        close();
    }
}

TEST_F(ExfwTest, MessagesAnswerAsTheKernelExpects) {
    open(framework_piece);
    const NodeId w = by_title("W");
    struct Case {
        const char* child;
        int32_t message;
        int answer;
    } cases[] = {
        {"Page1", EXK_MSG_CHILD_FINISHED, 3},
        {"Page2", EXK_MSG_FRAMEWORK_CONTINUES, 1},
        {"Exit", EXK_MSG_FRAMEWORK_CONTINUES, 2},
        {"Out", EXK_MSG_FRAMEWORK_CONTINUES, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        EXPECT_EQ(exk_send_to(c.message, w, static_cast<int32_t>(by_title(c.child))), c.answer);
    }
    // After the entry pane with a navigation target inside the Framework: run the queue.
    exk_set_navigation(0, static_cast<int32_t>(by_title("Page2")), 1);
    EXPECT_EQ(exk_send_to(EXK_MSG_FRAMEWORK_CONTINUES, w, static_cast<int32_t>(by_title("Entry"))), 2);
    exk_set_navigation(0, static_cast<int32_t>(by_title("Out")), 1);
    EXPECT_EQ(exk_send_to(EXK_MSG_FRAMEWORK_CONTINUES, w, static_cast<int32_t>(by_title("Entry"))), 1);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Page1")));
}

} // namespace
