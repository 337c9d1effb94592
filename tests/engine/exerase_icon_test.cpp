// The Erase icon's executor over engine objects: what item 11 names, everything, and
// entries that name nothing.
#include "base/bytes.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exwind.h"
#include "exec_fixture.h"
#include "present/dob.h"

using namespace engine_test;

namespace {

// The tests create engine objects directly, without display icons, so the fixture empties the
// presentation list itself before the kernel is taken down.
class EraseIconTest : public ExecTest {
  protected:
    void TearDown() override {
        dml_free(dob_presentation_list());
        ExecTest::TearDown();
    }
    // Makes a bare object for an icon of file 1. The number has to match a "number" in the piece,
    // since the Erase icon finds its targets by it.
    void make(uint16_t number, int16_t kind) {
        std::vector<uint8_t> r(DOB_CLASS_DATA_AT + 9, 0);
        put_le16(r.data(), static_cast<uint16_t>(DOB_CLASS_DATA_AT + 8));
        const win::RECT bounds{10, 10, 50, 50};
        dob_set_bounds(r.data(), &bounds);
        ASSERT_NE(exobj_create(r.data(), dob_default_handler, nd_id(1, number), kind, 2, 0), 0);
    }
};

// Icons 20 and 21 (the tests give them their engine objects), then an Erase icon with its
// mode, its transition and item 11.
std::string erase_piece(int mode, const std::string& entries, int transition = 0) {
    // Item 11 is a flat list of pairs, icon number then object kind: "20, 0, 20, 5" names the
    // display and the clock of icon 20.
    return R"({"root": {"type": "map", "children": [
        {"type": "calc", "number": 20, "title": "A"}, {"type": "calc", "number": 21, "title": "B"},
        {"type": "erase", "number": 22, "title": "E", "selectors": [{"selector": "0x020105E0", "value": )" +
           std::to_string(mode) + R"(}, {"selector": "0x04000001", "value": )" + std::to_string(transition) +
           R"(}], "group": [{"tag": 11, "u16": [)" + entries + "]}]}]}}";
}

// A lone 20 has no kind beside it and erases nothing. Mode 2 ignores the list: it names only icon
// 21, yet the objects of icon 20 go too.
TEST_F(EraseIconTest, ModesEraseWhatTheySay) {
    struct Case {
        const char* what;
        int mode;
        const char* entries;
        bool a_display, a_clock, b_display;
    } cases[] = {
        {"listed display", 0, "20, 0", false, true, true},
        {"listed display and clock", 0, "20, 0, 20, 5", false, false, true},
        {"listed of another icon", 0, "21, 0", true, true, false},
        {"no icon of that number", 0, "90, 0", true, true, true},
        {"a kind nothing has", 0, "21, 4", true, true, true},
        {"pull-down menu", 0, "20, 7", true, true, true},
        {"a broken entry", 0, "20", true, true, true},
        {"everything", 2, "21, 0", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(erase_piece(c.mode, c.entries));
        EXPECT_TRUE(exobj_init());
        // The objects must exist before run(), because the Erase icon acts during it and the two
        // Calc icons make none.
        make(20, EXOBJ_KIND_DISPLAY);
        make(20, EXOBJ_KIND_CLOCK);
        make(21, EXOBJ_KIND_DISPLAY);
        run();
        EXPECT_TRUE(exk_is_ended());
        EXPECT_EQ(exobj_exists(nd_id(1, 20), EXOBJ_KIND_DISPLAY) != 0, c.a_display);
        EXPECT_EQ(exobj_exists(nd_id(1, 20), EXOBJ_KIND_CLOCK) != 0, c.a_clock);
        EXPECT_EQ(exobj_exists(nd_id(1, 21), EXOBJ_KIND_DISPLAY) != 0, c.b_display);
        // Several rows leave objects behind; without this they would still be listed when the next
        // row makes its own.
        dml_free(dob_presentation_list());
        close();
    }
}

// The pending kind is set first and the icon's own is applied over it. A pending zoom with own
// kind 9 ends as 9, owned by the Erase icon; with own kind 0 it ends as 0, owned by nobody.
TEST_F(EraseIconTest, TheIconsTransitionErasesAndAPendingZoomIsDropped) {
    struct Case {
        int32_t pending;
        int32_t own;
        int32_t after;
        enum { NOBODY, ERASE_ICON, UNCHANGED } owner;  // whose transition is pending afterwards
    } cases[] = {
        {EXWIND_NONE_SET, 9, 9, Case::ERASE_ICON},
        {EXWIND_ZOOM_BOTH, 9, 9, Case::ERASE_ICON},
        // The zoom gives way to no transition, which the icon's own (none) leaves alone.
        {EXWIND_ZOOM_VERTICAL, 0, 0, Case::NOBODY},
        // A request equal to the pending kind changes nothing.
        {14, 14, 14, Case::UNCHANGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending);
        open(erase_piece(0, "20, 0", c.own));
        // The displays go first; the pending transition is set just before the Erase icon.
        while (exk_state()->current != static_cast<int32_t>(nd_id(1, 22))) ASSERT_EQ(exk_step(), 0);
        exwind_set_transition_kind(c.pending);
        // Read after the pending kind is set, so the last row compares against the owner that this
        // call left, not an earlier one.
        const NodeId before = exwind_get_transition_icon();
        run();
        EXPECT_EQ(exwind_get_transition(), c.after);
        const NodeId owner = c.owner == Case::ERASE_ICON ? nd_id(1, 22) : c.owner == Case::UNCHANGED ? before : 0;
        EXPECT_EQ(exwind_get_transition_icon(), owner);
        close();
    }
}

// No object is made for icon 20 here, so the sync point is cleared by the Erase icon running, even
// with nothing to erase. Both kinds, 1 and 2, must end with kind and icon at 0.
TEST_F(EraseIconTest, AnAwaitedSyncPointHearsOfTheErase) {
    for (int32_t kind : {1, 2}) {
        SCOPED_TRACE(kind);
        open(erase_piece(0, "20, 0"));
        experm_set_sync_point(kind, static_cast<int32_t>(nd_id(1, 22)));
        run();
        SessionStats stats{};
        experm_get_stats(&stats);
        EXPECT_EQ(stats.sync_kind, 0);
        EXPECT_EQ(stats.sync_icon, 0);
        close();
    }
}

} // namespace
