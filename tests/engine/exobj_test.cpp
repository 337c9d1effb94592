// Engine objects: the trailer, creation and its refusals, stacking by layer, layer
// changes in both modes, hit tests from a start object, erasing by serials and layers,
// visibility by plane, and the binding of class procedures across a save and restore.
#include "calc_support.h"
#include "kernel_fixture.h"

#include "base/bytes.h"
#include "engine/exobj.h"
#include "present/dob.h"

#include <string>
#include <vector>

using namespace engine_test;

namespace {

// Messages that the recording classes received, as "message:icon number".
std::vector<std::string> received;
// What the recording class answers to a hit test and to the opaque query.
win::RECT hit_area{0, 0, 0, 0};
int32_t opaque_answer = 0;

// Notes each message before it answers, so queries show up in `received` too. A hit test is
// decided by `hit_area` and not by the object's bounds, which lets a test make all objects hit at
// one point. Other messages get the base handling.
int32_t recording_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    received.push_back(std::to_string(message) + ":" + std::to_string(nd_number_of(exobj_icon(object))));
    if (message == DOB_MSG_HIT) return win::PtInRect(&hit_area, block->point) ? -1 : 0;
    if (message == DOB_MSG_OPAQUE) return opaque_answer;
    return dob_default_handler(object, message, block);
}
// Behaves like recording_class but has an address of its own, so the class table can tell the two
// apart.
int32_t second_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    return recording_class(object, message, block);
}
// A class that records nothing. The save test makes an object of it while it is in no table entry,
// and later puts it in the entries that the tests have used.
int32_t unlisted_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    return dob_default_handler(object, message, block);
}

// The events that the engine marked, each with the id it was marked for. SetUp puts record_mark in
// place of the kernel's own service.
std::vector<std::pair<int, int32_t>> marks;
void record_mark(int event, NodeId id) { marks.emplace_back(event, static_cast<int32_t>(id)); }

// A display record of `class_size` bytes of class data.
std::vector<uint8_t> display_record(uint32_t class_size = 8, win::RECT bounds = {10, 10, 50, 50}) {
    // The buffer is one byte longer than the length word says, so an odd length rounded up to even
    // still lies inside it.
    std::vector<uint8_t> r(DOB_CLASS_DATA_AT + class_size + 1, 0);
    put_le16(r.data(), static_cast<uint16_t>(DOB_CLASS_DATA_AT + class_size));
    dob_set_bounds(r.data(), &bounds);
    // The class data counts up from 0xA0, so a test can see whether a given byte came through: the
    // ninth byte is 0xA8.
    for (uint32_t i = 0; i < class_size; ++i) r[DOB_CLASS_DATA_AT + i] = static_cast<uint8_t>(0xA0 + i);
    return r;
}

// Opens a small piece and starts the object module with recorders in place. The tests name objects
// by icon number, and use the titled icons where the icon's own layer or options matter.
class Exobj : public KernelTest {
  protected:
    ExkServices services{};
    void SetUp() override {
        KernelTest::SetUp();
        // "Keep" has layer 3 in its slot. "I" has -4, which its child "R" takes for a button.
        // "Wipe" and "Word" differ in one option byte, 1 against 8, and only the 1 asks for the
        // previous objects to be erased.
        open(R"({"root": {"type": "map", "children": [
            {"type": "display", "title": "Keep", "variable": "00 00 00 00", "group": [)" +
             calc_item(EXOBJ_LAYER_SLOT, "3") + R"(]},
            {"type": "display", "title": "Wipe", "variable": "00 00 00 01"},
            {"type": "interaction", "title": "I", "group": [)" +
             calc_item(EXOBJ_LAYER_SLOT, "-4") + R"(], "children": [{"type": "calc", "title": "R"}]},
            {"type": "display", "title": "Word", "variable": "00 00 00 08"}]}})");
        EXPECT_TRUE(exobj_init());
        // The current services are copied and only the mark is replaced, so the kernel's other
        // services go on working.
        services = exk_services();
        services.mark_event = record_mark;
        exk_set_services(&services);
        received.clear();
        marks.clear();
        hit_area = {0, 0, 0, 0};
        opaque_answer = 0;
    }
    void TearDown() override {
        // The list is shared by all tests, and objects left in it would make the next test's
        // creations fail as duplicates.
        dml_free(dob_presentation_list());
        KernelTest::TearDown();
    }
    // Makes a display object and answers its id, or 0 when the creation is refused. The planes are
    // 2 for the background, 4 for the middle and 8 for the screen. With the default kind 0, an
    // icon can have one such object at a time.
    int32_t make(int n, int32_t layer, int16_t plane = 2, int16_t kind = 0, DobHandler proc = recording_class) {
        std::vector<uint8_t> r = display_record();
        return exobj_create(r.data(), proc, icon(n), kind, plane, layer);
    }
    // The icon numbers of the live engine objects, bottom to top.
    std::vector<int> order() {
        // Erased records can still be in the list, so they are left out here, as are records that
        // are not engine objects.
        std::vector<int> out;
        RecordList* list = dob_presentation_list();
        if (!dml_lock(list)) return out;
        for (uint8_t* r = dml_first(list); r; r = dml_next(r))
            if (exobj_is_engine_object(r) && !(dob_flags(r) & DOB_ERASED)) out.push_back(nd_number_of(exobj_icon(r)));
        dml_unlock(list);
        return out;
    }
    // Counts every record in the list, erased ones too, unlike order().
    int records() {
        int n = 0;
        RecordList* list = dob_presentation_list();
        if (!dml_lock(list)) return 0;
        for (uint8_t* r = dml_first(list); r; r = dml_next(r)) ++n;
        dml_unlock(list);
        return n;
    }
};

TEST_F(Exobj, TheTrailerHoldsItsFieldsAtTheirOffsets) {
    // Nine bytes of class data make the record odd in length, so that the rounding shows in the
    // size checked below.
    std::vector<uint8_t> r = display_record(9);
    int32_t id = exobj_create(r.data(), recording_class, icon(7), 5, 4, -12);
    ASSERT_NE(id, 0);
    uint8_t* o = exobj_find(icon(7), 5);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dob_id(o), id);
    // The odd size is rounded up to even by the list.
    EXPECT_EQ(get_le16(o), DOB_CLASS_DATA_AT + 10 + EXOBJ_TRAILER_SIZE);
    EXPECT_EQ(dob_flags(o), DOB_LAYER_MIDDLE | DOB_DRAWN);
    EXPECT_EQ(dob_handler(o), exobj_wrapper);
    EXPECT_EQ(o[DOB_CLASS_DATA_AT + 8], 0xA8);
    // The trailer is found from the record's end, 170 bytes back, because the class data before it
    // differs in length from class to class. Its fields are then read as raw bytes, so a change of
    // the layout fails here even if the accessors change with it.
    const uint8_t* t = o + get_le16(o) - 170;
    EXPECT_EQ(get_le32(t + 4), icon(7));
    EXPECT_EQ(get_le16(t + 8), 5);
    EXPECT_EQ(get_le16(t + 10), 0);
    EXPECT_EQ(static_cast<int32_t>(get_le32(t + 12)), -12);
    EXPECT_EQ(get_le32(t + 16), 2u);  // idle
    for (int i = 20; i < 156; ++i) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(get_le32(t + 156), 0u);
    EXPECT_EQ(get_le16(t + 160), 4);
    EXPECT_EQ(get_le32(t + 162), 0u);
    EXPECT_EQ(get_le32(t + 166), 0u);
    EXPECT_EQ(exobj_class(o), recording_class);
    // exobj_find leaves the list locked when it finds an object, so each find needs its unlock.
    // The next line checks that the count is back at 0.
    exobj_unlock();
    EXPECT_EQ(dob_presentation_list()->locks, 0);
    // Shown through the wrapper, and Layer marked changed.
    EXPECT_EQ(received, std::vector<std::string>{"7:7"});
    EXPECT_EQ(marks, (std::vector<std::pair<int, int32_t>>{{1, EXOBJ_LAYER_VARIABLE}}));
}

TEST_F(Exobj, CreationIsRefusedForADuplicateOrIconZero) {
    ASSERT_NE(make(3, 0), 0);
    // The other layer makes no difference: the icon and the kind alone decide what is a duplicate.
    EXPECT_EQ(make(3, 5), 0);
    std::vector<uint8_t> r = display_record();
    EXPECT_EQ(exobj_create(r.data(), recording_class, 0, 0, 2, 0), 0);
    // Neither refusal may leave a record behind, and the first object keeps its layer 0.
    EXPECT_EQ(records(), 1);
    int32_t layer_of_first = 0;
    uint8_t* o = exobj_find(icon(3), 0);
    ASSERT_NE(o, nullptr);
    layer_of_first = exobj_layer(o);
    exobj_unlock();
    EXPECT_EQ(layer_of_first, 0);
    // Another kind of the same icon is another object; an erased one can be made again.
    EXPECT_NE(make(3, 0, 2, EXOBJ_KIND_BUTTON), 0);
    exobj_erase(icon(3), 0);
    EXPECT_FALSE(exobj_exists(icon(3), 0));
    EXPECT_NE(make(3, 0), 0);
}

TEST_F(Exobj, ObjectsAreStackedByLayerAndANewOneLiesAboveItsOwnLayer) {
    // Take the layers 5, 1, 5, 1: icon 1 is alone, icon 2 goes under it, icon 3 goes above its
    // equal 1, and icon 4 goes above 2 but under 1, which gives 2, 4, 1, 3. The huge layers are
    // different: 0x100000 made after 0x200000 still lies on top, while 6 goes under 0x100000.
    const struct {
        std::vector<int32_t> layers;  // icon i + 1 gets layers[i]
        std::vector<int> bottom_to_top;
    } cases[] = {
        {{1, 3, 2}, {1, 3, 2}},
        {{5, 5, 5}, {1, 2, 3}},
        {{5, 1, 5, 1}, {2, 4, 1, 3}},
        {{5, 0x100000, 6}, {1, 3, 2}},
        {{0x200000, 0x100000}, {1, 2}},
        {{-3, -7, 0}, {2, 1, 3}},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.layers.size(); ++i) ASSERT_NE(make(static_cast<int>(i + 1), c.layers[i]), 0);
        // The layers in order of stacking, bottom to top.
        std::vector<int32_t> expected_layers;
        for (int n : c.bottom_to_top) expected_layers.push_back(c.layers[static_cast<size_t>(n - 1)]);
        std::vector<int> got = order();
        std::vector<int32_t> got_layers;
        for (int n : got) got_layers.push_back(c.layers[static_cast<size_t>(n - 1)]);
        EXPECT_EQ(got_layers, expected_layers);
        EXPECT_EQ(got, c.bottom_to_top);
        // Every case makes the same icons again, which would be refused as duplicates if the list
        // were not emptied.
        dml_free(dob_presentation_list());
    }
}

TEST_F(Exobj, ErasedAndScreenPlaneObjectsDoNotStopTheRunAboveANewLayer) {
    ASSERT_NE(make(1, 1), 0);
    ASSERT_NE(make(2, 9), 0);
    ASSERT_NE(make(3, 20, 8), 0);  // screen plane, at the top
    ASSERT_NE(make(4, 9), 0);
    exobj_erase(icon(4), 0);
    // Passing over 4 (erased) and 3 (screen plane), the run above layer 5 is {2}.
    ASSERT_NE(make(5, 5), 0);
    // Object 5 lies right above 1 and under 2. Had the erased or the screen plane object ended the
    // run, it would have stayed above 2.
    EXPECT_EQ(order(), (std::vector<int>{1, 5, 2, 3}));
}

// Object 1 starts at the bottom of the layers 1, 2, 3. The modes differ only when the new layer
// equals that of the neighbour above: set to 2, the object goes above object 2 in mode 1 and stays
// under it in mode 2.
TEST_F(Exobj, SetLayerEqualToTheUpperNeighbourMovesAboveItInMode1AndStaysInMode2) {
    const struct {
        int mode;
        int32_t layer;
        std::vector<int> bottom_to_top;
    } cases[] = {
        {1, 2, {2, 1, 3}},   // equal to the neighbour above: moves above it
        {2, 2, {1, 2, 3}},   // a function setting: stays
        {1, 1, {1, 2, 3}},   // within the neighbours: only the field changes
        {2, 9, {2, 3, 1}},   // above everything
        {1, 3, {2, 3, 1}},
        {2, 0, {1, 2, 3}},   // below everything, already lowest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.layer);
        ASSERT_NE(make(1, 1), 0);
        ASSERT_NE(make(2, 2), 0);
        ASSERT_NE(make(3, 3), 0);
        exobj_set_layer(icon(1), 0, c.layer, c.mode);
        EXPECT_EQ(order(), c.bottom_to_top);
        uint8_t* o = exobj_find(icon(1), 0);
        ASSERT_NE(o, nullptr);
        // The layer field takes the new value even where the object does not move, and the class
        // has to come through a move in the list.
        EXPECT_EQ(exobj_layer(o), c.layer);
        EXPECT_EQ(exobj_class(o), recording_class);
        exobj_unlock();
        dml_free(dob_presentation_list());
    }
}

TEST_F(Exobj, TheIconsLayerComesFromItsSlotOrForButtonsFromTheParents) {
    ASSERT_NE(make(1, 1), 0);
    ASSERT_NE(make(2, 5), 0);
    std::vector<uint8_t> r = display_record();
    const NodeId keep = by_title("Keep"), response = by_title("R");
    // All three objects are made with layer 9, so each layer found afterwards must come from
    // exobj_apply_icon_layer.
    ASSERT_NE(exobj_create(r.data(), recording_class, keep, 0, 2, 9), 0);
    ASSERT_NE(exobj_create(r.data(), recording_class, response, EXOBJ_KIND_BUTTON, 2, 9), 0);
    // The clock belongs to the same icon as the display above, but its kind takes neither the
    // icon's slot nor the parent's: it gets layer 0.
    ASSERT_NE(exobj_create(r.data(), recording_class, keep, EXOBJ_KIND_CLOCK, 2, 9), 0);
    exobj_apply_icon_layer(keep, 0);
    exobj_apply_icon_layer(response, EXOBJ_KIND_BUTTON);
    exobj_apply_icon_layer(keep, EXOBJ_KIND_CLOCK);
    const struct {
        NodeId icon;
        int16_t kind;
        int32_t layer;
    } expected[] = {{keep, 0, 3}, {response, EXOBJ_KIND_BUTTON, -4}, {keep, EXOBJ_KIND_CLOCK, 0}};
    for (const auto& e : expected) {
        uint8_t* o = exobj_find(e.icon, e.kind);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(exobj_layer(o), e.layer);
        exobj_unlock();
    }
    const int k = nd_number_of(keep), rr = nd_number_of(response);
    // The response button (-4), the clock (0), 1, the display (3), 2.
    EXPECT_EQ(order(), (std::vector<int>{rr, k, 1, k, 2}));
}

TEST_F(Exobj, ATopObjectSetLowMovesDownBelowTheHigherLayers) {
    ASSERT_NE(make(1, 1), 0);
    ASSERT_NE(make(2, 4), 0);
    ASSERT_NE(make(3, 8), 0);
    // Creating objects marks Layer as well, so those marks are dropped to leave the two that the
    // layer changes make.
    marks.clear();
    // Layer 2 fits between the layers 1 and 4, so the object passes 2 and stops above 1. With -5
    // it then goes under both.
    exobj_set_layer(icon(3), 0, 2, 2);
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 2}));
    exobj_set_layer(icon(3), 0, -5, 1);
    EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(marks.size(), 2u);
}

TEST_F(Exobj, HitTestsRunThroughTheScreenMiddleAndBackgroundPlanesFromTheTop) {
    // The area covers the tested point for every object, so only the plane, the order and the
    // drawn flag decide the hit.
    hit_area = {0, 0, 100, 100};
    ASSERT_NE(make(1, 0, 2), 0);
    ASSERT_NE(make(2, 0, 2), 0);
    ASSERT_NE(make(3, 5, 4), 0);
    ASSERT_NE(make(4, 0, 8), 0);
    ASSERT_NE(make(5, 1, 2), 0);
    exobj_hide(icon(5), 0);  // not drawn: never hit
    const struct {
        int start;  // 0 none
        int expected;  // 0 nothing hit
    } cases[] = {{0, 4}, {4, 0}, {3, 2}, {2, 1}, {1, 0}, {5, 2}};
    // Without a start the screen plane wins, though object 3 has the higher layer. With a start
    // the search goes on below that object: from 3 it finds 2, from 2 it finds 1. The hidden
    // object 5 can still serve as a start, and a start at 4 in the screen plane finds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        NodeId found = 0;
        int16_t kind = -1;
        int hit = exobj_hit_test({20, 20}, c.start ? icon(c.start) : 0, 0, &found, &kind);
        EXPECT_EQ(hit, c.expected ? 1 : 0);
        if (c.expected) {
            EXPECT_EQ(found, icon(c.expected));
            EXPECT_EQ(kind, 0);
        }
    }
    NodeId found = 0;
    // A point outside the area hits nothing, and the caller may pass null for the kind.
    EXPECT_EQ(exobj_hit_test({200, 200}, 0, 0, &found, nullptr), 0);
}

TEST_F(Exobj, AWalkGoesFromTheTopAndStopsAtTheFirstRefusal) {
    ASSERT_NE(make(1, 0), 0);
    ASSERT_NE(make(2, 0, 2, 4), 0);
    ASSERT_NE(make(3, 0), 0);
    exobj_erase(icon(3), 0);
    std::vector<int> seen;
    // The visitor answers 0 to stop the walk and 1 to go on. It refuses kind 4, which only object
    // 2 has.
    auto visit = [](uint8_t* o, void* data) {
        auto* v = static_cast<std::vector<int>*>(data);
        v->push_back(nd_number_of(exobj_icon(o)));
        return exobj_kind(o) == 4 ? 0 : 1;
    };
    NodeId at = 0;
    int16_t kind = -1;
    // The answer 1 says that the walk was stopped, and the icon and kind name the object that
    // stopped it. Object 3 is erased and never visited, and object 1 is never reached.
    EXPECT_EQ(exobj_walk(visit, &seen, &at, &kind), 1);
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(at, icon(2));
    EXPECT_EQ(kind, 4);
    exobj_erase(icon(2), 4);
    seen.clear();
    EXPECT_EQ(exobj_walk(visit, &seen, &at, &kind), 0);
    EXPECT_EQ(seen, std::vector<int>{1});
    // The lock must be given back both after a stopped walk and after a complete one.
    EXPECT_EQ(dob_presentation_list()->locks, 0);
}

// A change of the list made from inside a walk or a step: at the object of icon `at`,
// an object of icon 4 and layer `layer` is made (layer -1 puts it at the bottom, under
// the objects the walk has still to reach, and moves them; layer 1 puts it on top).
struct ListChange {
    int at;  // 0: none
    int32_t layer;
};
ListChange list_change{0, 0};
std::vector<int> stepped;

// Does nothing unless the object is the chosen one. Were that object visited twice, the second
// creation would be refused as a duplicate of icon 4 and the check would fail, so this also guards
// against repeated visits.
void make_change_at(const uint8_t* object) {
    if (nd_number_of(exobj_icon(object)) != list_change.at) return;
    std::vector<uint8_t> r = display_record();
    EXPECT_NE(exobj_create(r.data(), recording_class, icon(4), 0, 2, list_change.layer), 0);
}

// Answers the step message itself, noting the object and changing the list in the middle of the
// engine's own pass. Everything else gets the base handling.
int32_t changing_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    if (message != DOB_MSG_STEP) return dob_default_handler(object, message, block);
    stepped.push_back(nd_number_of(exobj_icon(object)));
    make_change_at(object);
    return 1;
}

// The objects 1, 2 and 3 share a layer, so the pass goes 3, 2, 1. An object 4 put at the bottom
// during the call for 2 moves the others, yet 1 must still come next and a walk then reaches 4.
// Put on top, 4 lies above the place already reached and is not visited.
TEST_F(Exobj, WalksAndStepsGoOnBelowTheirObjectWhateverTheCallsInsert) {
    const struct {
        ListChange change;
        std::vector<int> seen;
    } cases[] = {{{0, 0}, {3, 2, 1}}, {{2, -1}, {3, 2, 1, 4}}, {{1, -1}, {3, 2, 1, 4}}, {{3, 1}, {3, 2, 1}},
                 {{2, 1}, {3, 2, 1}}};
    for (bool steps : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (steps ? "steps" : "walk") << ", change at " << c.change.at
                                            << " of layer " << c.change.layer);
            // The list is emptied at the start of each case, so the fourth object of the case
            // before does not stand in the way.
            dml_free(dob_presentation_list());
            for (int n = 1; n <= 3; ++n) {
                ASSERT_NE(make(n, 0, 2, 0, changing_class), 0);
                uint8_t* o = exobj_find(icon(n), 0);
                ASSERT_NE(o, nullptr);
                // exobj_step_objects calls only objects whose stepping flag is set. Object 4 is
                // made without it.
                exobj_set_stepping(o, 1);
                exobj_unlock();
            }
            list_change = c.change;
            std::vector<int> seen;
            if (steps) {
                stepped.clear();
                EXPECT_EQ(exobj_step_objects(), 0);
                seen = stepped;
                for (int n = 1; n <= 3; ++n) {
                    uint8_t* o = exobj_find(icon(n), 0);
                    ASSERT_NE(o, nullptr);
                    // Once the class has answered the step with 1, the object is no longer
                    // stepping.
                    EXPECT_EQ(exobj_stepping(o), 0);
                    exobj_unlock();
                }
            } else {
                auto visit = [](uint8_t* o, void* data) {
                    static_cast<std::vector<int>*>(data)->push_back(nd_number_of(exobj_icon(o)));
                    make_change_at(o);
                    return 1;
                };
                EXPECT_EQ(exobj_walk(visit, &seen, nullptr, nullptr), 0);
            }
            // A step visits only the objects that were stepping when it began.
            std::vector<int> expected = c.seen;
            // In a step the list of visits ends with the three objects that were stepping, so the
            // 4 that a walk would reach is cut off.
            if (steps && expected.size() > 3) expected.resize(3);
            EXPECT_EQ(seen, expected);
            // The inserted object must be in the list once, whether or not the pass reached it.
            EXPECT_EQ(records(), c.change.at ? 4 : 3);
            EXPECT_EQ(dob_presentation_list()->locks, 0);
        }
    }
}

TEST_F(Exobj, ErasingBySerialsTakesOnlySerialValidObjectsInTheRange) {
    for (int n = 1; n <= 5; ++n) {
        ASSERT_NE(make(n, 0), 0);
        uint8_t* o = exobj_find(icon(n), 0);
        ASSERT_NE(o, nullptr);
        exobj_set_serial(o, static_cast<int16_t>(n * 10));
        // The serials are 10 to 50, and only object 3 with serial 30 is not valid. It lies inside
        // the range erased below and has to survive it.
        exobj_set_serial_valid(o, n != 3);
        exobj_unlock();
    }
    exobj_erase_serials(30, 20);  // high below low: nothing
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 4, 5}));
    // Both ends belong to the range, so 2 with serial 20 and 4 with serial 40 go.
    exobj_erase_serials(20, 40);
    EXPECT_EQ(order(), (std::vector<int>{1, 3, 5}));
    exseq_set_counter(60);
    // With the counter at 60, the open range runs from 50 to 60 and takes object 5.
    exobj_erase_serials(50, 0);  // high 0: up to the serial counter
    EXPECT_EQ(order(), (std::vector<int>{1, 3}));
}

// Object 1 lies in the background at layer -1, objects 2 and 3 in the middle plane at 0 and 4. Up
// to layer 3, both 1 and 2 go. Up to layer 0, object 2 would be in range by its layer but is
// spared for its plane. Up to -2 nothing is low enough.
TEST_F(Exobj, ErasingUpToALayerSparesHigherLayersAndForLayerZeroTheMiddlePlane) {
    const struct {
        int32_t layer;
        std::vector<int> left;
    } cases[] = {{3, {3}}, {0, {2, 3}}, {-1, {2, 3}}, {-2, {1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layer);
        ASSERT_NE(make(1, -1, 2), 0);
        ASSERT_NE(make(2, 0, 4), 0);
        ASSERT_NE(make(3, 4, 4), 0);
        for (int n = 1; n <= 3; ++n) {
            uint8_t* o = exobj_find(icon(n), 0);
            ASSERT_NE(o, nullptr);
            // Objects without a valid serial are passed over, so all three are made valid to leave
            // the layer and the plane as the only difference.
            exobj_set_serial_valid(o, 1);
            exobj_unlock();
        }
        exobj_erase_up_to_layer(c.layer);
        EXPECT_EQ(order(), c.left);
        dml_free(dob_presentation_list());
    }
}

TEST_F(Exobj, ADisplayWithEraseThePreviousOptionErasesTheObjectsUpToItsLayer) {
    ASSERT_NE(make(1, 1), 0);
    ASSERT_NE(make(2, 3), 0);
    ASSERT_NE(make(3, 2), 0);
    // Objects 1 and 2 get valid serials at the layers 1 and 3. The new displays come at layer 2,
    // so only 1 is both valid and low enough to be erased.
    for (int n : {1, 2}) {
        uint8_t* o = exobj_find(icon(n), 0);
        ASSERT_NE(o, nullptr);
        exobj_set_serial_valid(o, 1);
        exobj_unlock();
    }
    std::vector<uint8_t> r = display_record();
    // Without the option nothing is erased; with it the serial-valid objects at or below
    // its layer go (3 is not serial-valid and stays).
    ASSERT_NE(exobj_create(r.data(), recording_class, by_title("Keep"), 0, 2, 2), 0);
    EXPECT_EQ(order().size(), 4u);
    // The option is bit 0 of the byte: the display option word's bit 3 beside it is not it.
    ASSERT_NE(exobj_create(r.data(), recording_class, by_title("Word"), 0, 2, 2), 0);
    EXPECT_EQ(order().size(), 5u);
    ASSERT_NE(exobj_create(r.data(), recording_class, by_title("Wipe"), 0, 2, 2), 0);
    std::vector<int> expected = {3, nd_number_of(by_title("Keep")), nd_number_of(by_title("Word")),
                                 nd_number_of(by_title("Wipe")), 2};
    EXPECT_EQ(order(), expected);
    // Another kind of the same icon erases nothing.
    ASSERT_NE(exobj_create(r.data(), recording_class, by_title("Wipe"), EXOBJ_KIND_BUTTON, 2, 9), 0);
    EXPECT_EQ(order().size(), 6u);
}

TEST_F(Exobj, VisibilityMovesAnObjectBetweenPlanesIncludingTheScreenPlane) {
    // A move to a higher plane sends 25 and 7. The two moves to plane 2 both send 32 first, then 8
    // where the opaque answer is 0 and 7 where it is 1. The last two cases change nothing: the
    // same plane again, and 6, which is the bits 2 and 4 together and not one plane.
    const struct {
        int16_t from, to;
        int32_t opaque;
        const char* message;  // what the object was sent after the change
    } cases[] = {
        {2, 4, 0, "25:1 7:1"},
        {4, 8, 0, "25:1 7:1"},
        {8, 2, 0, "32:1 8:1"},
        {4, 2, 1, "32:1 7:1"},
        {2, 2, 0, ""},
        {4, 6, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        ASSERT_NE(make(1, 0, c.from), 0);
        opaque_answer = c.opaque;
        // Making the object has already sent it a message, so the record starts again here.
        received.clear();
        uint8_t* o = exobj_find(icon(1), 0);
        ASSERT_NE(o, nullptr);
        exobj_set_visibility(o, c.to);
        // An empty message text marks the cases in which the plane has to stay as it was.
        bool changes = *c.message != 0;
        EXPECT_EQ(dob_flags(o) & DOB_LAYERS, changes ? c.to : c.from);
        exobj_unlock();
        std::string got;
        for (const std::string& m : received) got += (got.empty() ? "" : " ") + m;
        EXPECT_EQ(got, c.message);
        dml_free(dob_presentation_list());
    }
}

TEST_F(Exobj, SaveAndRestoreBindClassProceduresByTheirTableIndex) {
    exobj_register_class(EXOBJ_CLASS_BUTTON, recording_class, DOB_CLASS_DATA_AT + 8);
    // The size 0 sets no demand on the length of the record, so the object of this class is bound
    // again below although its size was never named. The button entry demands 8 bytes of class
    // data.
    exobj_register_class(EXOBJ_CLASS_CLOCK, second_class, 0);
    ASSERT_NE(make(1, 0, 2, 0, recording_class), 0);
    ASSERT_NE(make(2, 0, 2, 0, second_class), 0);
    ASSERT_NE(make(3, 0, 2, 0, unlisted_class), 0);
    ASSERT_NE(make(4, 0, 2, 0, dob_default_handler), 0);
    EXPECT_EQ(exobj_class_index(recording_class), EXOBJ_CLASS_BUTTON);
    EXPECT_EQ(exobj_class_index(unlisted_class), 0);
    EXPECT_EQ(exobj_class_of_index(EXOBJ_CLASS_CLOCK), second_class);
    EXPECT_EQ(exobj_class_of_index(EXOBJ_CLASS_PLACEHOLDER), dob_default_handler);  // not registered
    // An index with no class registered answers the base handler and not null.
    EXPECT_EQ(exobj_class_of_index(12), dob_default_handler);

    // The saved form of each record: the table index in the trailer, no handler.
    std::vector<std::vector<uint8_t>> saved;
    RecordList* list = dob_presentation_list();
    ASSERT_NE(dml_lock(list), nullptr);
    for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
        // Each record is copied under the lock and only the copy is turned into its saved form, so
        // the live objects keep their handlers.
        std::vector<uint8_t> copy(r, r + get_le16(r));
        exobj_before_save(copy.data());
        saved.push_back(copy);
    }
    dml_unlock(list);
    ASSERT_EQ(saved.size(), 4u);
    // Index 0 serves both for the base class and for a class that is not in the table.
    const uint32_t indexes[] = {EXOBJ_CLASS_BUTTON, EXOBJ_CLASS_CLOCK, 0, 0};
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dob_handler(saved[i].data()), nullptr);
        EXPECT_EQ(get_le32(saved[i].data() + saved[i].size() - 170), indexes[i]);
    }

    // Restored, the same indexes bind the procedures registered now.
    const DobHandler bound[] = {recording_class, second_class, dob_default_handler, dob_default_handler};
    for (size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> r = saved[i];
        exobj_after_restore(r.data());
        EXPECT_EQ(dob_handler(r.data()), exobj_wrapper);
        EXPECT_EQ(exobj_class(r.data()), bound[i]);
        EXPECT_EQ(dob_flags(r.data()) & DOB_ERASED, 0);
        // All four objects have layer 0, so the list holds them in the order of their making and
        // record i belongs to icon i + 1.
        EXPECT_EQ(exobj_icon(r.data()), icon(static_cast<int>(i + 1)));
    }
    // The class table outlives the test, so the entries are given a class that records nothing.
    exobj_register_class(EXOBJ_CLASS_BUTTON, unlisted_class, 0);
    exobj_register_class(EXOBJ_CLASS_CLOCK, unlisted_class, 0);
}

TEST_F(Exobj, RestoredRecordsThatDoNotFitTheirClassAreDroppedAsErased) {
    exobj_register_class(EXOBJ_CLASS_BUTTON, recording_class, DOB_CLASS_DATA_AT + 8);
    // Builds a record as it looks when saved: class data, room for the trailer, no handler, and
    // the class index in the trailer's first field, 170 bytes from the end.
    auto saved_object = [&](uint32_t class_size, uint32_t index) {
        std::vector<uint8_t> r = display_record(class_size + EXOBJ_TRAILER_SIZE);
        dob_set_flags(r.data(), DOB_LAYER_BACKGROUND | DOB_DRAWN);
        put_le32(r.data() + get_le16(r.data()) - 170, index);
        return r;
    };
    // The button class is registered for exactly 8 bytes of class data, so both 12 and 4 are
    // refused. Index 77 names no class, which means the base handler and no size to compare with,
    // and the record is kept. The last record is 2 bytes too short for a trailer even without
    // class data.
    const struct {
        const char* name;
        std::vector<uint8_t> record;
        bool kept;
    } cases[] = {
        {"fits its class", saved_object(8, EXOBJ_CLASS_BUTTON), true},
        {"longer than its class", saved_object(12, EXOBJ_CLASS_BUTTON), false},
        {"shorter than its class", saved_object(4, EXOBJ_CLASS_BUTTON), false},
        {"index beyond the table", saved_object(30, 77), true},
        {"no room for a trailer", display_record(EXOBJ_TRAILER_SIZE - 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> r = c.record;
        exobj_after_restore(r.data());
        // A dropped record stays where it is but becomes harmless: it gets the base handler, is
        // flagged erased and is no longer drawn.
        EXPECT_EQ(dob_handler(r.data()), c.kept ? exobj_wrapper : dob_default_handler);
        EXPECT_EQ((dob_flags(r.data()) & DOB_ERASED) != 0, !c.kept);
        if (!c.kept) {
            EXPECT_EQ(dob_flags(r.data()) & DOB_DRAWN, 0);
        }
    }
    // A record restored with a handler of its own is not an engine object either.
    std::vector<uint8_t> plain = display_record(EXOBJ_TRAILER_SIZE);
    // A saved engine object has no handler, so a handler found in the record shows that it is
    // something else, even though there is room for a trailer.
    dob_set_handler(plain.data(), dob_rect_handler);
    exobj_after_restore(plain.data());
    EXPECT_EQ(dob_handler(plain.data()), dob_default_handler);
    EXPECT_NE(dob_flags(plain.data()) & DOB_ERASED, 0);
    exobj_register_class(EXOBJ_CLASS_BUTTON, unlisted_class, 0);
}

TEST_F(Exobj, TheWrapperMarksLayerOnEraseAndHideClearsDrawing) {
    ASSERT_NE(make(1, 0), 0);
    ASSERT_NE(make(2, 0, 2, 0, dob_default_handler), 0);
    marks.clear();
    received.clear();
    // Hiding sends one message and marks nothing, in contrast to the erase below.
    exobj_hide(icon(1), 0);
    EXPECT_EQ(received, std::vector<std::string>{"8:1"});
    uint8_t* o = exobj_find(icon(1), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dob_flags(o) & DOB_DRAWN, 0);
    exobj_unlock();
    EXPECT_TRUE(marks.empty());
    // The record of messages was not cleared, so the first entry is still the one from the hide.
    // The erase adds 27 and then 8.
    exobj_erase(icon(1), 0);
    // The base handling of the erase adds the object's area to its erase list.
    EXPECT_EQ(received, (std::vector<std::string>{"8:1", "27:1", "8:1"}));
    EXPECT_EQ(marks.size(), 1u);
    // An object of the base class takes the base handling alone.
    exobj_erase(icon(2), 0);
    EXPECT_EQ(marks.size(), 1u);
    EXPECT_FALSE(exobj_exists(icon(2), 0));
}

TEST_F(Exobj, RectCentreAndTheMoveRecentring) {
    ASSERT_NE(make(1, 0), 0);
    win::RECT r{};
    ASSERT_EQ(exobj_get_rect(icon(1), 0, &r), 1);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 50);
    win::POINT c{};
    ASSERT_EQ(exobj_get_center(icon(1), 0, &c), 1);
    EXPECT_EQ(c.x, 30);
    EXPECT_EQ(c.y, 30);
    // For an icon without an object the answer is 0.
    EXPECT_EQ(exobj_get_rect(icon(9), 0, &r), 0);

    uint8_t* o = exobj_find(icon(1), 0);
    ASSERT_NE(o, nullptr);
    DisplayMessage move{};
    move.rect = {100, 200, 110, 204};  // centre (105, 202)
    // The object keeps its size of 40 by 40 and takes only the centre of the requested rectangle.
    // That centre is (105, 202), so the sides become 105 - 20 = 85 and 105 + 20 = 125, and 202 -
    // 20 = 182 and 202 + 20 = 222.
    exobj_recentre_move(o, DOB_MSG_SET_RECT, &move);
    EXPECT_EQ(move.rect.left, 85);
    EXPECT_EQ(move.rect.top, 182);
    EXPECT_EQ(move.rect.right, 125);
    EXPECT_EQ(move.rect.bottom, 222);
    DisplayMessage other{};
    other.rect = {1, 2, 3, 4};
    // Other messages are left alone, so a rectangle that is not a move keeps its values.
    exobj_recentre_move(o, DOB_MSG_GET_RECT, &other);
    EXPECT_EQ(other.rect.right, 3);
    exobj_unlock();
    // No OLE object class is there to be found.
    EXPECT_EQ(exole_find_object(icon(1)), nullptr);
}

TEST_F(Exobj, RenumberingSerialsReachesTheObjects) {
    ASSERT_NE(make(1, 0), 0);
    uint8_t* o = exobj_find(icon(1), 0);
    ASSERT_NE(o, nullptr);
    // The object carries the same serial as the icon "Keep", set below. Both have to change
    // together, or the object would no longer match its icon's serial.
    exobj_set_serial(o, 40);
    exobj_unlock();
    // The display icon with serial 40 is the only live serial: it becomes 1.
    exdata_set_serial(by_title("Keep"), 40);
    exseq_set_counter(41);
    exseq_renumber();
    // The object was unlocked before the renumbering, so it is looked up again and the old pointer
    // is not used.
    o = exobj_find(icon(1), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(exobj_serial(o), 1);
    exobj_unlock();
    EXPECT_EQ(exdata_serial(by_title("Keep")), 1);
}

} // namespace
