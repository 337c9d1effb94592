// Erasing by entry serial: erase levels across an Interaction's responses, erase lists,
// media stops, re-matched responses, and Erase mode 1.
#include "kernel_fixture.h"

#include "base/bytes.h"
#include "engine/exerase.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "present/dob.h"

#include <string>
#include <vector>

using namespace engine_test;

namespace {

int stops = 0;
NodeId sounding = 0;
NodeId sound_icon() { return sounding; }
// Clearing the sounding icon makes a stopped sound count once: a later erase finds nothing playing
// until a test sets the icon again.
void stop_sound() {
    ++stops;
    sounding = 0;
}
NodeId no_video() { return 0; }
void no_stop() {}
// The video pair reports icon 0 and does nothing, so the counter moves for sounds alone.
const ExeraseMedia test_media = {sound_icon, stop_sound, no_video, no_stop};

// Passes each message on to the default handler, so the test objects have no behaviour of their
// own.
int32_t plain_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    return dob_default_handler(object, message, block);
}

// An Interaction "I" with four responses whose erase options are 0-3, an Erase icon in
// mode 1 with no list, and a Calc after them.
const char* erase_entries_piece = R"({"root": {"type": "map", "children": [
    {"type": "interaction", "title": "I", "children": [
        {"type": "calc", "title": "R0", "layout": 1, "selectors": [{"selector": "0x010006C0", "value": 0}]},
        {"type": "calc", "title": "R1", "layout": 1, "selectors": [{"selector": "0x010006C0", "value": 1}]},
        {"type": "calc", "title": "R2", "layout": 1, "selectors": [{"selector": "0x010006C0", "value": 2}]},
        {"type": "calc", "title": "R3", "layout": 1, "selectors": [{"selector": "0x010006C0", "value": 3}]}]},
    {"type": "erase", "title": "E", "variable": "00 20"},
    {"type": "erase", "title": "E7", "variable": "07 20"},
    {"type": "calc", "title": "After"}]}})";

class Erase : public KernelTest {
  protected:
    // The piece must be open before its titles can be looked up. The Interaction is stamped here,
    // ahead of its responses, just as it would be entered before them.
    void SetUp() override {
        KernelTest::SetUp();
        open(erase_entries_piece);
        EXPECT_TRUE(exobj_init());
        stops = 0;
        sounding = 0;
        exerase_set_media(&test_media);
        interaction = by_title("I");
        stamp(interaction);
    }
    // The media hooks are removed first, so that later tests of other fixtures do not reach these
    // counters.
    void TearDown() override {
        exerase_set_media(nullptr);
        dml_free(dob_presentation_list());
        KernelTest::TearDown();
    }
    void stamp(NodeId icon) { exdata_set_serial(icon, static_cast<uint16_t>(exseq_next_number())); }
    // The icon is entered and shows an object carrying its serial (a display advances
    // the counter).
    void show(NodeId icon, int16_t kind = 0) {
        stamp(icon);
        // The record is a common header of DOB_CLASS_DATA_AT bytes and two bytes of class data,
        // with its total length in the first two bytes, low byte first.
        std::vector<uint8_t> r(DOB_CLASS_DATA_AT + 2, 0);
        put_le16(r.data(), static_cast<uint16_t>(DOB_CLASS_DATA_AT + 2));
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_NE(exobj_create(r.data(), plain_class, icon, kind, 2, 0), 0);
        uint8_t* o = exobj_find(icon, kind);
        ASSERT_NE(o, nullptr);
        // The object gets the serial just stamped on its icon and is marked as having a valid one,
        // which ties it to this entry.
        exobj_set_serial(o, static_cast<int16_t>(exdata_serial(icon)));
        exobj_set_serial_valid(o, 1);
        // Pairs with the exobj_find above; the pointer is not used after this.
        exobj_unlock();
    }
    // Plays one matched response in the Interaction's order. The level 1 erase has to come before
    // the new display, or a response with option 0 or 1 would vanish as soon as it was shown.
    void respond(const std::string& title) {
        const NodeId r = by_title(title);
        exerase_level(interaction, 1);
        show(r);
        exerase_child_finished(interaction, r);
    }
    // The kind tells apart several objects of one icon, so an icon may show in kind 0 and not in
    // kind 4.
    bool shows(const std::string& title, int16_t kind = 0) { return exobj_exists(by_title(title), kind) != 0; }
    NodeId interaction = 0;
};

TEST_F(Erase, EachOptionLeavesAtItsLevel) {
    struct Case {
        const char* response;
        bool after_next_response, after_leave;
    } cases[] = {{"R0", false, false}, {"R1", false, false}, {"R2", true, false}, {"R3", true, true}};
    // Options 0 and 1 go at level 1, option 2 goes at level 2, and option 3 outlives both.
    for (const Case& c : cases) {
        respond(c.response);
        EXPECT_TRUE(shows(c.response));
        exerase_level(interaction, 1);
        EXPECT_EQ(shows(c.response), c.after_next_response) << c.response << " when the next response is entered";
        exerase_level(interaction, 2);
        EXPECT_EQ(shows(c.response), c.after_leave) << c.response << " when the Interaction is left";
        // The mask is empty even after R3, whose object still stands: once the Interaction is left
        // it no longer tracks it.
        EXPECT_EQ(exbr_get_erase_mask(interaction), 0);
        // R3 is still showing at this point, so its object has to be removed by hand.
        exobj_erase(by_title(c.response), 0);
    }
}

TEST_F(Erase, ASecondResponseErasesOptionsZeroAndOneAndKeepsTwoAndThree) {
    // All four have shown and finished, in either order of their serials.
    for (const char* order : {"0123", "3210", "2031"}) {
        // The digits give the order of entry: "3210" shows R3 first, so there R3 takes its serial
        // before the others.
        for (const char* p = order; *p; ++p) {
            const NodeId r = by_title(std::string("R") + *p);
            show(r);
            exerase_child_finished(interaction, r);
        }
        // The mask has one bit per option, 1 << option: 1 + 2 + 4 + 8 is 0x0F. Level 1 clears bits
        // 0 and 1, leaving 0x0C.
        EXPECT_EQ(exbr_get_erase_mask(interaction), 0x0F) << order;
        exerase_level(interaction, 1);
        EXPECT_FALSE(shows("R0")) << order;
        EXPECT_FALSE(shows("R1")) << order;
        EXPECT_TRUE(shows("R2")) << order;
        EXPECT_TRUE(shows("R3")) << order;
        EXPECT_EQ(exbr_get_erase_mask(interaction), 0x0C) << order;
        exerase_level(interaction, 2);
        EXPECT_FALSE(shows("R2")) << order;
        EXPECT_TRUE(shows("R3")) << order << ": option 3 survives the leave";
        // Option 3 survived both levels, so its object and serial are cleared by hand to keep them
        // out of the next order.
        exobj_erase(by_title("R3"), 0);
        exdata_set_serial(by_title("R3"), 0);
    }
}

TEST_F(Erase, ErasedRangesAreClosedAndAChildThatShowsNothingLosesItsSerial) {
    const NodeId r1 = by_title("R1"), r0 = by_title("R0");
    show(r1);
    exerase_child_finished(interaction, r1);
    exerase_level(interaction, 1);
    EXPECT_EQ(exseq_live_serial(r1), 0) << "its range was closed";
    // A child stamped without displays (its serial is the counter) shows nothing.
    stamp(r0);
    // With the counter put back to the icon's own serial, nothing counts as displayed since it was
    // entered. The finished child then loses its serial and adds no bit to the mask.
    exseq_set_counter(exdata_serial(r0));
    EXPECT_FALSE(exerase_has_displays(r0));
    exerase_child_finished(interaction, r0);
    EXPECT_EQ(exdata_serial(r0), 0);
    EXPECT_EQ(exbr_get_erase_mask(interaction), 0);
}

TEST_F(Erase, EntriesOfTheEraseListGoByTheirOptions) {
    const NodeId after = by_title("After"), r3 = by_title("R3");
    // A called icon's displays recorded into the Interaction, with the option of the
    // child on the way (R3 holds nothing of After, so After keeps its own option 0).
    show(after);
    exerase_into(interaction, after);
    show(r3);
    exerase_into(interaction, r3);
    const std::vector<uint16_t> list = exbr_erase_list_of(interaction);
    ASSERT_EQ(list.size(), 2u);
    // A list entry packs the serial above two bits of erase option. Serial 10 with option 3 would
    // be 10 * 4 + 3 = 43.
    EXPECT_EQ(list[0], exdata_serial(after) * 4 + 0);
    EXPECT_EQ(list[1], exdata_serial(r3) * 4 + 3);
    // Bit 0 for After and bit 3 for R3 give 0x09; erasing level 1 removes the first and leaves
    // 0x08.
    EXPECT_EQ(exbr_get_erase_mask(interaction), 0x09);
    exerase_level(interaction, 1);
    EXPECT_FALSE(exobj_exists(after, 0));
    EXPECT_TRUE(exobj_exists(r3, 0));
    ASSERT_EQ(exbr_erase_list_of(interaction).size(), 1u) << "the erased entry left the list";
    EXPECT_EQ(exbr_get_erase_mask(interaction), 0x08);
    // A closed serial is dropped from the list when it is next looked at.
    exseq_add_range(exdata_serial(r3), exdata_serial(r3));
    // This entry has option 1 and a serial no object here carries. The next level 1 erase removes
    // it for its level and R3's entry for its closed serial, so the list ends empty.
    exerase_add_entry(interaction, exdata_serial(after) + 40, 1);
    exbr_add_erase_level(interaction, 1);
    exerase_level(interaction, 1);
    EXPECT_TRUE(exbr_erase_list_of(interaction).empty());
}

TEST_F(Erase, ASoundUnderTheInteractionStopsAtTheLevelOfItsChild) {
    respond("R1");
    sounding = by_title("R1");
    exerase_level(interaction, 0);
    // R1 has option 1, so level 0 leaves its sound playing and level 1 stops it.
    EXPECT_EQ(stops, 0);
    exerase_level(interaction, 1);
    EXPECT_EQ(stops, 1);
    sounding = by_title("After");
    exerase_level(interaction, 2);
    EXPECT_EQ(stops, 1) << "a sound outside the Interaction plays on";
    // This call names the icon directly, so neither the Interaction nor a level matters.
    exerase_stop_media_of(by_title("After"));
    EXPECT_EQ(stops, 2);
}

// The child toward an icon is the one on the path down to it. The answer is 0 when the target is
// the Interaction itself or lies outside it.
TEST_F(Erase, ChildTowardAndEnclosingFollowTheTree) {
    EXPECT_EQ(exerase_child_toward(interaction, by_title("R2")), by_title("R2"));
    EXPECT_EQ(exerase_child_toward(interaction, interaction), 0u);
    EXPECT_EQ(exerase_child_toward(interaction, by_title("After")), 0u);
    exk_set_current(by_title("R2"));
    EXPECT_EQ(exerase_enclosing(), interaction);
    exk_set_current(by_title("After"));
    // After sits directly in the map, so no Interaction encloses it.
    EXPECT_EQ(exerase_enclosing(), 0u);
}

TEST_F(Erase, ModeOneWithAnEmptyListErasesEveryObject) {
    show(by_title("R0"));
    show(by_title("R3"));
    // An object of kind 4 checks that the sweep is not limited to kind 0.
    show(by_title("After"), 4);
    exerase_all_but(by_title("E"), nullptr, 0, 1);
    EXPECT_FALSE(shows("R0"));
    EXPECT_FALSE(shows("R3"));
    EXPECT_FALSE(shows("After", 4));
}

TEST_F(Erase, ErasingByLevelRunsWithoutTransitionAndModeOneWithTheEraseIconsOwn) {
    respond("R1");
    // Transition 6 is set beforehand so the check proves that the erase replaced it, and did not
    // merely find no transition set.
    exwind_set_transition(6, by_title("R1"), EXWIND_LAYERS_DISPLAY);
    exerase_level(interaction, 1);
    EXPECT_EQ(exwind_get_transition(), EXWIND_NO_TRANSITION);
    show(by_title("R0"));
    exerase_all_but(by_title("E7"), nullptr, 0, 1);
    EXPECT_EQ(exwind_get_transition(), 7);
    EXPECT_EQ(exwind_get_transition_icon(), by_title("E7"));
}

TEST_F(Erase, ModeOneKeepsTheListedObjectsAndHidesWithoutTheEraseFlag) {
    show(by_title("R0"));
    show(by_title("R3"));
    show(by_title("R3"), 4);
    // A list entry takes four bytes, the icon's number and then the object's kind, both 16 bits
    // with the low byte first. The count passed below is in entries, so it is 1.
    uint8_t list[4];
    put_le16(list, nd_number_of(by_title("R3")));
    put_le16(list + 2, 0);
    // The last argument is the erase flag: with 0, unlisted objects stay in existence but lose
    // DOB_DRAWN.
    exerase_all_but(by_title("E"), list, 1, 0);
    EXPECT_TRUE(shows("R3"));
    uint8_t* kept = exobj_find(by_title("R3"), 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(dob_flags(kept) & DOB_DRAWN);
    exobj_unlock();
    uint8_t* hidden = exobj_find(by_title("R0"), 0);
    ASSERT_NE(hidden, nullptr) << "hidden, not erased";
    EXPECT_FALSE(dob_flags(hidden) & DOB_DRAWN);
    exobj_unlock();
    hidden = exobj_find(by_title("R3"), 4);
    ASSERT_NE(hidden, nullptr) << "the same icon's object of another kind is not listed";
    EXPECT_FALSE(dob_flags(hidden) & DOB_DRAWN);
    exobj_unlock();
}

TEST_F(Erase, AnEraseIconInModeOneWithoutAListErasesEverything) {
    show(by_title("R1"));
    show(by_title("After"));
    // Types other than Erase and Map get an executor that does nothing, so the kernel walks past
    // them and the Erase icons do the erasing themselves.
    for (int t = 1; t <= 13; ++t)
        if (t != ND_ERASE && t != ND_MAP) exk_set_executor(t, [](IconMessage*) { return 0; });
    run();
    EXPECT_FALSE(shows("R1"));
    EXPECT_FALSE(shows("After"));
}

} // namespace
