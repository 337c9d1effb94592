/*
 * Checks where each kind of page link leads and what it leaves behind. A link record is built by
 * hand or read from a Navigate icon and given to exhylk_navigate, which answers 1 if it starts a
 * move and 0 if there is nowhere to go. The move itself is carried out by the following run(), so
 * the selected page, the trace and the history are looked at only after that.
 */
#include "engine/exhist.h"
#include "engine/exhylk.h"
#include "exec_fixture.h"

using namespace engine_test;

namespace {

class ExhylkTest : public ExecTest {
  protected:
    NodeId framework() { return by_title("W"); }
    NodeId selected() { return static_cast<NodeId>(exbr_get_selected(framework())); }
    // Fields not named here stay zero, and a target of 0 means that the link has none.
    LinkRecord link(int16_t kind, NodeId origin, NodeId target = 0) {
        LinkRecord l{};
        l.kind = kind;
        l.origin = static_cast<int32_t>(origin);
        l.target = static_cast<int32_t>(target);
        return l;
    }
};

// A Framework W of three pages; page P2 holds a Calc. A Navigate icon N9 computes its page
// from the expression `page`.
std::string pages_piece(const std::string& page_expression = "0") {
    return R"({"root": {"type": "map", "children": [
        {"type": "framework", "title": "W", "children": [
            {"type": "map", "title": "P1"},
            {"type": "map", "title": "P2", "children": [{"type": "wait", "title": "Inside", "options": {"key": true}}]},
            {"type": "map", "title": "P3"}]},
        {"type": "wait", "title": "Out", "options": {"key": true}},
        {"type": "navigate", "title": "N9", "options": {"kind": "calculated", "page": ")" +
           page_expression + R"("}}]}})";
}

TEST_F(ExhylkTest, EachKindFindsItsPageFromTheCurrentOne) {
    // Next and Previous wrap round at the ends. With no current page, Next goes to the first page
    // and Previous does nothing.
    struct Case {
        int16_t kind;
        const char* current;  // "" none
        const char* entered;  // "" nothing happens
    } cases[] = {
        {HLK_NEXT, "P1", "P2"},     {HLK_NEXT, "P2", "P3"},     {HLK_NEXT, "P3", "P1"},     {HLK_NEXT, "", "P1"},
        {HLK_PREVIOUS, "P1", "P3"}, {HLK_PREVIOUS, "P2", "P1"}, {HLK_PREVIOUS, "P3", "P2"}, {HLK_PREVIOUS, "", ""},
        {HLK_FIRST, "P2", "P1"},    {HLK_FIRST, "P3", "P1"},    {HLK_FIRST, "", "P1"},
        {HLK_LAST, "P1", "P3"},     {HLK_LAST, "P2", "P3"},     {HLK_LAST, "", "P3"},
        {HLK_PAGE, "P1", ""},  // no target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " from " + c.current);
        open(pages_piece());
        run();
        if (*c.current) {
            EXPECT_TRUE(exj_jump(by_title(c.current), EXJ_ERASE | EXJ_FROM_OUTSIDE));
            run();
        } else {
            exbr_set_selected(framework(), 0);
        }
        const NodeId before = selected();
        // The origin is P1 in every case and serves to find the Framework; the page counted from
        // is the selected one. Next with P2 selected therefore gives P3 and not P2.
        const LinkRecord l = link(c.kind, by_title("P1"));
        EXPECT_EQ(exhylk_navigate(&l), *c.entered ? 1 : 0);
        run();
        EXPECT_EQ(selected(), *c.entered ? by_title(c.entered) : before);
        close();
    }
}

TEST_F(ExhylkTest, ACalculatedPageIsTheIconsPageOrNothing) {
    struct Case {
        const char* expression;
        const char* entered;
    } cases[] = {
        {R"(IconID@\"P3\")", "P3"},
        {R"(IconID@\"Inside\")", "P2"},  // an icon inside a page stands for its page
        {R"(IconID@\"Out\")", ""},       // an icon outside the Framework is no page
        {"123456", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        open(pages_piece(c.expression));
        run();
        LinkRecord l;
        ASSERT_EQ(hlk_read_navigate(by_title("N9"), &l), 1);
        EXPECT_EQ(l.slot, static_cast<int16_t>(HLK_PAGE_SLOT));
        // N9 stands outside W, so the link is given an origin inside it for the move to have a
        // Framework.
        l.origin = static_cast<int32_t>(by_title("P1"));
        EXPECT_EQ(exhylk_navigate(&l), *c.entered ? 1 : 0);
        run();
        // When nothing is entered, the selection stays on P1, where the run left it.
        EXPECT_EQ(selected(), by_title(*c.entered ? c.entered : "P1"));
        close();
    }
}

TEST_F(ExhylkTest, ExitLeavesTheFrameworkAndNeedsOne) {
    open(pages_piece());
    run();
    // Out has no Framework around it, so there is nothing to leave.
    const LinkRecord outside = link(HLK_EXIT, by_title("Out"));
    EXPECT_EQ(exhylk_navigate(&outside), 0);
    const LinkRecord inside = link(HLK_EXIT, by_title("P1"));
    // Tracing starts after the first run, so the only icon it shows is the one that follows the
    // Framework.
    start_trace();
    EXPECT_EQ(exhylk_navigate(&inside), 1);
    run();
    EXPECT_EQ(entered(), "Out");
}

TEST_F(ExhylkTest, ACallFromOutsideTheFrameworkIsReturnableAndAJumpIsNot) {
    for (int call : {1, 0}) {
        SCOPED_TRACE(call);
        open(std::string(R"({"root": {"type": "map", "children": [
            {"type": "navigate", "title": "Go", "options": {"target": "P2", "call": )") +
             (call ? "true" : "false") + R"(}},
            {"type": "wait", "title": "Out", "options": {"key": true}},
            {"type": "framework", "title": "W", "children": [{"type": "map", "title": "P1"},
                {"type": "map", "title": "P2", "children": [{"type": "wait", "title": "Inside", "options": {"key": true}}]}]}]}})");
        run();
        EXPECT_EQ(selected(), by_title("P2"));
        // Both ways stop at the same icon on P2; only the call leaves a frame behind to return by.
        EXPECT_EQ(exj_frames().size(), call ? 1u : 0u);
        EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Inside")));
        close();
    }
}

TEST_F(ExhylkTest, BackWalksTheHistoryWithoutRecordingItsMoves) {
    open(pages_piece());
    run();
    for (const char* page : {"P2", "P3"}) {
        EXPECT_TRUE(exj_jump(by_title(page), EXJ_ERASE | EXJ_FROM_OUTSIDE));
        run();
    }
    // The first page was recorded when the piece ran, and the two jumps add P2 and P3.
    EXPECT_EQ(exhist_count(), 3);
    const LinkRecord back = link(HLK_BACK, by_title("P1"));
    for (const char* page : {"P2", "P1"}) {
        EXPECT_EQ(exhylk_navigate(&back), 1);
        run();
        EXPECT_EQ(selected(), by_title(page));
    }
    EXPECT_EQ(exhylk_navigate(&back), 0);
    EXPECT_EQ(exhist_count(), 3);
    EXPECT_EQ(exhist_get_page(1), by_title("P3"));
}

TEST_F(ExhylkTest, UntitledNavigateIconsAreNamedAfterTheirKind) {
    // The raw string and JSON together leave two backslashes in the page's title; the name made
    // from it shows one.
    open(R"({"root": {"type": "map", "children": [
        {"type": "framework", "title": "W", "children": [{"type": "map", "title": "Glossary \\\\ Index"}]},
        {"type": "navigate", "options": {"kind": "next"}},
        {"type": "navigate", "options": {"kind": "back"}},
        {"type": "navigate", "options": {"kind": "recent_pages"}},
        {"type": "navigate", "options": {"target": "Glossary \\\\ Index"}},
        {"type": "navigate"},
        {"type": "navigate", "title": "Own"}]}})");
    // The program start message puts in the function that names untitled icons, and the last line
    // of the test takes it out again so that it does not reach other tests.
    ModuleMessage start{EX_MSG_PROGRAM_START, 0, nullptr, 0};
    exhist_module_proc(&start);
    const char* expected[] = {"Next Page", "Go Back", "Recent Pages", "Go to Glossary \\ Index", "Navigate", "Own"};
    // Icons are numbered in the order of the piece, children straight after their parent: W, its
    // page, then the first Navigate icon at W + 2.
    uint16_t number = nd_number_of(by_title("W")) + 2;
    for (const char* title : expected) {
        char got[80];
        nd_title(nd_id(1, number++), got, sizeof got);
        EXPECT_STREQ(got, title);
    }
    nd_set_untitled_namer(nullptr);
}

} // namespace
