// Display objects: passes over a list, restacking, collection, groups and their saved form,
// delivery by id, with small classes that record the messages they get.
#include "base/bytes.h"
#include "present/dob.h"
#include "present/scr.h"
#include "platform/user/wm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs display objects through a live window and a scratch record list, and checks what each
// operation did to them. Most objects get a handler that logs id and message in the global got,
// then passes the message on to the default handler, so the tests see real behaviour and its trace
// together. Filling a list and preparing its objects also produces messages, so tests that examine
// the log clear it just before the step they measure. Group tests reach nested members through a
// copy of the group's list, and the save and restore tests pass bytes through one shared buffer.
struct Got {
    int32_t id;
    int16_t message;
};
std::vector<Got> got;
// What recording answers to DOB_MSG_OPAQUE. SetUp sets it back to 0, so a test that raises it does
// not affect the next one.
int32_t opaque_answer = 0;

// Logs first and answers afterwards, so a message is counted whichever branch handles it. Messages
// the default handler sends back to the object while it works are logged too, which is how the
// move test can count the follow-ups.
int32_t recording(uint8_t* object, int16_t message, DisplayMessage* block) {
    got.push_back({dob_id(object), message});
    if (message == DOB_MSG_OPAQUE) return opaque_answer;
    // The answer depends on the receiver, so a test can tell which object replied: id 7 would give
    // 70, while 0 is left to mean that nobody was reached.
    if (message == 99) return dob_id(object) * 10;
    return dob_default_handler(object, message, block);
}

// Another class, in the class table, to tell restored handlers apart.
int32_t other_class(uint8_t* object, int16_t message, DisplayMessage* block) {
    // Behaves exactly like recording but has its own address, and that address is what the class
    // table and the handler comparisons go by.
    return recording(object, message, block);
}

int count(int16_t message) {
    int n = 0;
    for (const Got& g : got) n += g.message == message;
    return n;
}

class DobTest : public ::testing::Test {
  protected:
    win::HWND window = nullptr;
    RecordList list{};
    // Class 1 is replaced after dob_init, so the test's handler is the one in the table when
    // groups are saved and restored. The table outlives the fixture, which is why TearDown puts
    // dob_rect_handler back.
    void SetUp() override {
        win::wm::reset_all();
        dob_init();
        dob_set_class(1, other_class);
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                      nullptr, nullptr, nullptr);
        scr_attach_window(window);
        dml_init(&list);
        got.clear();
        opaque_answer = 0;
    }
    // Both lists are freed while the window is still attached, and the rect list pool goes after
    // them. The presentation list is included because one test adds objects to it.
    void TearDown() override {
        dml_free(&list);
        RecordList* p = dob_presentation_list();
        dml_free(p);
        scr_detach_window();
        rlist_free_pool();
        win::DestroyWindow(window);
        win::wm::reset_all();
        dob_set_class(1, dob_rect_handler);
    }
    // Appends to the fixture's list unless another is given, without class data, and returns the
    // new object's id. By default the object is in the middle layer and counts as drawn.
    int32_t add(win::RECT r, uint16_t flags = DOB_LAYER_MIDDLE | DOB_DRAWN, DobHandler h = recording,
                RecordList* into = nullptr) {
        return dob_append(into ? into : &list, h, flags, &r, nullptr, 0);
    }
    // Finds the object by id anew at each use, because appending and collecting change the list.
    // Answers null once the object has been collected.
    uint8_t* object(int32_t id) {
        dml_lock(&list);
        uint8_t* p = dml_find_deep(&list, id);
        dml_unlock(&list);
        return p;
    }
};

} // namespace

TEST_F(DobTest, UpdatePassReturnsTheUnionOfRedrawLists) {
    int32_t a = add({0, 0, 10, 10});
    // No DOB_DRAWN here: this object has a redraw list, but the pass must not ask it to draw.
    int32_t b = add({100, 100, 110, 110}, DOB_LAYER_MIDDLE);
    int32_t c = add({200, 0, 210, 10}, DOB_LAYER_BACKGROUND | DOB_DRAWN);
    DisplayMessage m{};
    dob_send(object(a), DOB_MSG_ADD_REDRAW, &m);
    dob_send(object(b), DOB_MSG_ADD_REDRAW, &m);
    dob_send(object(c), DOB_MSG_ADD_REDRAW, &m);
    // Drops the three DOB_MSG_ADD_REDRAW entries, so that only messages sent by the pass remain.
    got.clear();
    win::HDC dc = win::GetDC(window);
    RectList region = dob_update_pass(&list, DOB_LAYER_MIDDLE, 0, dc);
    win::ReleaseDC(window, dc);
    // The rects of a and b do not touch, so two rects mean that b's list joined the union although
    // b itself was not drawn.
    EXPECT_EQ(rlist_count(region), 2u);
    // a is drawn; b is not drawn by the pass and gets 23; c is of another layer.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, a);
    EXPECT_EQ(got[0].message, DOB_MSG_DRAW);
    EXPECT_EQ(got[1].id, b);
    EXPECT_EQ(got[1].message, DOB_MSG_SKIPPED);
    // The pass takes the lists of the layer it handles; c keeps its own for a pass over the
    // background layer.
    EXPECT_EQ(dob_list(object(a), DOB_REDRAW_AT), 0);
    EXPECT_NE(dob_list(object(c), DOB_REDRAW_AT), 0);
    EXPECT_EQ(dob_update_pass(&list, DOB_LAYER_MIDDLE, 5, nullptr), 0);
}

TEST_F(DobTest, DrawPassGathersEraseListsLastToFirst) {
    int32_t a = add({0, 0, 10, 10});
    int32_t b = add({50, 50, 60, 60});
    DisplayMessage m{};
    dob_send(object(a), DOB_MSG_ADD_ERASE, &m);
    dob_send(object(b), DOB_MSG_ADD_ERASE, &m);
    got.clear();
    RectList region = dob_draw_pass(&list, DOB_LAYER_MIDDLE, 0, nullptr);
    ASSERT_EQ(got.size(), 2u);
    // b was appended after a yet is reached first, because this pass walks from the end of the
    // list to its start.
    EXPECT_EQ(got[0].id, b);
    EXPECT_EQ(rlist_count(region), 2u);
    EXPECT_EQ(dob_list(object(a), DOB_ERASE_AT), 0);
}

TEST_F(DobTest, RestackInvalidatesOnlyWhatOverlaps) {
    int32_t a = add({0, 0, 50, 50});
    int32_t b = add({100, 100, 150, 150});
    int32_t c = add({200, 0, 250, 50});
    // In front of its direct follower: nothing in between, nothing invalidated, a new id.
    int32_t moved = dob_restack(&list, a, c);
    ASSERT_NE(moved, 0);
    // Restacking leaves the old record where it was, marked erased and no longer drawn, and puts a
    // copy with a new id at the new place. Callers must go on with the returned id.
    EXPECT_NE(moved, a);
    EXPECT_EQ(dob_list(object(moved), DOB_REDRAW_AT), 0);
    EXPECT_EQ(dob_list(object(a), DOB_ERASE_AT), 0);
    EXPECT_TRUE(dob_flags(object(a)) & DOB_ERASED);
    EXPECT_FALSE(dob_flags(object(a)) & DOB_DRAWN);
    // To the end over c, which overlaps nothing of a either: still nothing.
    EXPECT_NE(dob_restack(&list, b, 0), 0);
    // Shares the area from 20 to 50 on both axes with the moved object, so passing over this one
    // changes what is visible.
    int32_t over = add({20, 20, 60, 60});
    int32_t top = dob_restack(&list, moved, 0);
    ASSERT_NE(top, 0);
    // The new copy has to be redrawn where it now lies in front, and the old record erased where
    // it lay behind, one rect each.
    EXPECT_EQ(rlist_count(dob_list(object(top), DOB_REDRAW_AT)), 1u);
    EXPECT_EQ(rlist_count(dob_list(object(moved), DOB_ERASE_AT)), 1u);
    (void)over;
    EXPECT_EQ(dob_restack(&list, 999999, 0), 0);
}

TEST_F(DobTest, RestackOfAnOpaqueObjectDoesNotEraseTheOldArea) {
    int32_t a = add({0, 0, 50, 50});
    add({10, 10, 20, 20});
    // Must be set before the restack, which asks the object whether it is opaque. An opaque copy
    // paints over the shared area completely, so only the redraw is needed.
    opaque_answer = 1;
    int32_t top = dob_restack(&list, a, 0);
    EXPECT_EQ(rlist_count(dob_list(object(top), DOB_REDRAW_AT)), 1u);
    EXPECT_EQ(dob_list(object(a), DOB_ERASE_AT), 0);
}

TEST_F(DobTest, CollectionWaitsWhileTheListIsLocked) {
    int32_t a = add({0, 0, 10, 10});
    int32_t b = add({0, 0, 10, 10});
    dob_erase(object(a));
    dml_lock(&list);
    // A lock means someone may hold pointers into the records, so the collection does nothing and
    // reports 0; the erased object stays until a later call.
    EXPECT_EQ(dob_collect_garbage(&list, 1), 0);
    EXPECT_NE(dml_find(&list, a), nullptr);
    dml_unlock(&list);
    got.clear();
    EXPECT_EQ(dob_collect_garbage(&list, 1), 1);
    EXPECT_EQ(object(a), nullptr);
    EXPECT_NE(object(b), nullptr);
    // Both objects are told that a collection is under way, but only the erased one is destroyed.
    EXPECT_EQ(count(DOB_MSG_COLLECTING), 2);
    EXPECT_EQ(count(DOB_MSG_DESTROY), 1);
    dob_erase(object(b));
    EXPECT_EQ(dob_collect_garbage(&list, 0), 1);
    EXPECT_EQ(dml_first(&list), nullptr);
}

// Times a list's records were moved or removed, by the record lists' change hook.
int list_changes = 0;
// The hook captures nothing, so it works through globals; comparing with this block keeps changes
// to other lists out of the count.
MemHandle watched = nullptr;

TEST_F(DobTest, CollectionTakesOutErasedShapesNextToEachOtherAtOnce) {
    // Records by letter: e an erased shape, s a kept shape, o a kept object of a class that
    // is told of its collection, x such an object erased.
    struct Case {
        std::string records;
        int removals;  // the runs of erased shapes, and each erased object on its own
    };
    // In the first case the erased runs are eee, e and ee, which makes three removals. In exe the
    // x is taken out on its own and splits its neighbours, giving 1 + 1 + 1. The long case shows
    // that 3000 neighbours still go in one removal.
    const Case cases[] = {{"eeeoesee", 3}, {"exe", 3}, {"sos", 0}, {std::string(3000, 'e'), 1}};
    for (const Case& c : cases) {
        dml_free(&list);
        dml_init(&list);
        std::vector<int32_t> kept;
        std::vector<int32_t> erase;
        for (size_t i = 0; i < c.records.size(); ++i) {
            const char k = c.records[i];
            // Wraps the position so that even the 3000 records stay inside the window, which is
            // 300 wide: record 250 lies at x = 50.
            const int32_t x = static_cast<int32_t>(i % 200);
            const win::RECT r{x, 0, x + 1, 1};
            // Only the letters o and x get the recording handler, so the message counts at the end
            // of the loop concern just those two.
            const int32_t id = add(r, DOB_LAYER_MIDDLE | DOB_DRAWN, k == 'e' || k == 's' ? dob_rect_handler : recording);
            (k == 'e' || k == 'x' ? erase : kept).push_back(id);
        }
        for (int32_t id : erase) dob_erase(object(id));
        got.clear();
        list_changes = 0;
        // Read after the list is filled, so the hook compares with the block that the collection
        // will work on.
        watched = list.block;
        dml_set_change_hook([](MemHandle block, int freed) { list_changes += block == watched && !freed; });
        // The result tells whether anything was removed, not how much: 0 for sos, 1 for the other
        // cases.
        EXPECT_EQ(dob_collect_garbage(&list, 1), erase.empty() ? 0 : 1) << c.records.substr(0, 8);
        dml_set_change_hook(nullptr);
        EXPECT_EQ(list_changes, c.removals) << c.records.substr(0, 8);
        std::vector<int32_t> left;
        dml_lock(&list);
        for (uint8_t* r = dml_first(&list); r; r = dml_next(r)) left.push_back(dob_id(r));
        dml_unlock(&list);
        // Comparing whole id sequences also shows that the survivors keep their order.
        EXPECT_EQ(left, kept) << c.records.substr(0, 8);
        const auto objects = std::count_if(c.records.begin(), c.records.end(), [](char k) { return k == 'o' || k == 'x'; });
        EXPECT_EQ(count(DOB_MSG_COLLECTING), objects);
        EXPECT_EQ(count(DOB_MSG_DESTROY), std::count(c.records.begin(), c.records.end(), 'x'));
    }
}

TEST_F(DobTest, CollectionRemovesNeighboursBothWays) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(add({i, 0, i + 1, 1}));
    // Leaves only the middle object, with erased neighbours at the very start and the very end of
    // the list.
    for (int i : {0, 1, 3, 4}) dob_erase(object(ids[i]));
    EXPECT_EQ(dob_collect_garbage(&list, 1), 1);
    dml_lock(&list);
    ASSERT_NE(dml_first(&list), nullptr);
    EXPECT_EQ(dob_id(dml_first(&list)), ids[2]);
    EXPECT_EQ(dml_next(dml_first(&list)), nullptr);
    dml_unlock(&list);
}

TEST_F(DobTest, SendByIdReachesTheTargetInsideGroupsOrAnswersZero) {
    // Delivery by id takes no list argument, so the objects must be in the presentation's own list
    // to be found.
    RecordList* pres = dob_presentation_list();
    int32_t a = add({0, 0, 10, 10}, DOB_LAYER_MIDDLE, recording, pres);
    int32_t g = dob_new_group(pres, DOB_LAYER_MIDDLE | DOB_DRAWN);
    dml_lock(pres);
    uint8_t* group = dml_find(pres, g);
    // This is a copy of the group's list, so after appending to it the test hands it back with
    // dob_group_set_list. The outer list stays locked meanwhile because group points into it.
    RecordList nested = dob_group_list(group);
    int32_t inner = add({5, 5, 6, 6}, DOB_LAYER_MIDDLE, recording, &nested);
    dob_group_set_list(group, &nested);
    dml_unlock(pres);
    EXPECT_EQ(dob_send_by_id(a, 99, nullptr), a * 10);
    EXPECT_EQ(dob_send_by_id(inner, 99, nullptr), inner * 10);
    EXPECT_EQ(dob_send_by_id(123456, 99, nullptr), 0);
}

namespace {

// Only answers yes or no for an object; dob_find turns the yes into that object's id, and gives 0
// when no object was accepted.
int32_t find_second(uint8_t* object, void* data) {
    return dob_id(object) == *static_cast<int32_t*>(data) ? 1 : 0;
}

} // namespace

TEST_F(DobTest, FindAnswersTheIdTheRoutineChose) {
    add({0, 0, 1, 1});
    int32_t b = add({0, 0, 1, 1});
    EXPECT_EQ(dob_find(&list, find_second, &b), b);
    int32_t none = -5;
    EXPECT_EQ(dob_find(&list, find_second, &none), 0);
}

namespace {

struct GroupFixture {
    RecordList* list;
    int32_t id;
    std::vector<int32_t> members;
};

// Builds the members in a copy of the group's list, stores it, and only then updates the bounds,
// which are computed from the stored members. Each member carries the two bytes "ab" as class
// data, which the save test looks for after restoring.
GroupFixture make_group(RecordList* list, const std::vector<win::RECT>& rects, DobHandler h = recording) {
    GroupFixture f{list, dob_new_group(list, DOB_LAYER_MIDDLE | DOB_DRAWN), {}};
    dml_lock(list);
    uint8_t* group = dml_find(list, f.id);
    RecordList nested = dob_group_list(group);
    for (const win::RECT& r : rects) f.members.push_back(dob_append(&nested, h, DOB_LAYER_MIDDLE, &r, "ab", 2));
    dob_group_set_list(group, &nested);
    dob_group_update_bounds(group);
    dml_unlock(list);
    return f;
}

// Copies the rect out while the nested list is locked, so the result does not depend on the record
// afterwards.
win::RECT member_bounds(uint8_t* group, int32_t id) {
    RecordList nested = dob_group_list(group);
    dml_lock(&nested);
    win::RECT r = dob_bounds(dml_find(&nested, id));
    dml_unlock(&nested);
    return r;
}

} // namespace

TEST_F(DobTest, GroupResizeFlipsBothWays) {
    GroupFixture f = make_group(&list, {{0, 0, 50, 50}, {50, 50, 100, 100}});
    uint8_t* group = object(f.id);
    EXPECT_EQ(dob_bounds(group).right, 100);
    DisplayMessage remember{};
    dob_send(group, DOB_MSG_REMEMBER, &remember);
    // The bottom-right handle dragged above and left of the top-left corner, which lies at
    // the window's corner (0, 0).
    DisplayMessage m{};
    m.code = 5;
    m.point = {-40, -20};
    m.rect = {-40, -20, 0, 0};
    dob_send(group, DOB_MSG_SET_RECT, &m);
    // The 100 by 100 group becomes 40 by 20 and is mirrored on both axes, so x is scaled by -0.4
    // and y by -0.2. The first member's far corner (50, 50) lands at (-20, -10), and the second's
    // (100, 100) at (-40, -20).
    win::RECT first = member_bounds(group, f.members[0]);
    win::RECT second = member_bounds(group, f.members[1]);
    EXPECT_EQ(first.left, -20);
    EXPECT_EQ(first.right, 0);
    EXPECT_EQ(first.top, -10);
    EXPECT_EQ(second.left, -40);
    EXPECT_EQ(second.bottom, -10);
    EXPECT_EQ(dob_bounds(group).left, -40);
    // Erased groups ignore resizes.
    dob_erase(group);
    m.rect = {0, 0, 500, 500};
    m.point = {500, 500};
    dob_send(group, DOB_MSG_SET_RECT, &m);
    EXPECT_EQ(member_bounds(group, f.members[0]).left, -20);
}

namespace {

std::vector<uint8_t> saved;
// Expects the whole group in a single block and keeps a copy of its bytes in saved; returning 0
// reports success, which the sender sees as code 0.
int32_t writer(MemHandle block, int32_t count, void*) {
    EXPECT_EQ(count, 1);
    saved.resize(mem_size(block));
    auto* p = static_cast<uint8_t*>(win::GlobalLock(block));
    std::copy(p, p + saved.size(), saved.begin());
    win::GlobalUnlock(block);
    return 0;
}
// Hands out a new block at each call, so saved itself stays unchanged. An empty buffer gives a
// null handle, the case of having nothing to restore.
MemHandle reader(int32_t, void*) { return saved.empty() ? nullptr : mem_alloc_copy(saved.data(), static_cast<uint32_t>(saved.size())); }

} // namespace

TEST_F(DobTest, SavedGroupRestoresClassesByIndex) {
    GroupFixture f = make_group(&list, {{0, 0, 5, 5}, {10, 10, 20, 20}}, other_class);
    // The second member's class is outside the table.
    uint8_t* group = object(f.id);
    {
        RecordList nested = dob_group_list(group);
        dml_lock(&nested);
        // The handler is changed after the member is built, so its class data is still there when
        // the group is saved.
        dob_set_handler(dml_find(&nested, f.members[1]), recording);
        dml_unlock(&nested);
    }
    DisplayMessage save{};
    save.state.writer = writer;
    dob_send(group, DOB_MSG_SAVE, &save);
    EXPECT_EQ(save.code, 0);
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(get_le16(saved.data()), 1);
    EXPECT_EQ(get_le16(saved.data() + 2), 2);
    // The head takes 4 bytes and the class index lies 6 bytes into a member, so it is read at byte
    // 10.
    EXPECT_EQ(get_le16(saved.data() + 4 + 6), 1);  // class index of the first member
    int32_t g2 = dob_new_group(&list, DOB_LAYER_MIDDLE);
    DisplayMessage restore{};
    restore.state.reader = reader;
    dob_send(object(g2), DOB_MSG_RESTORE, &restore);
    EXPECT_EQ(restore.code, 0);
    RecordList nested = dob_group_list(object(g2));
    dml_lock(&nested);
    uint8_t* first = dml_find(&nested, f.members[0]);
    uint8_t* second = dml_find(&nested, f.members[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dob_handler(first), other_class);
    EXPECT_EQ(dob_class_data_size(first), 2u);
    EXPECT_EQ(dob_class_data(first)[1], 'b');
    // A class without an index comes back as a base object: its class data is dropped, but its id
    // and bounds survive.
    EXPECT_EQ(dob_handler(second), dob_default_handler);
    EXPECT_EQ(dob_class_data_size(second), 0u);
    EXPECT_EQ(dob_bounds(second).right, 20);
    EXPECT_EQ(dob_list(second, DOB_REDRAW_AT), 0);
    dml_unlock(&nested);
}

TEST_F(DobTest, UnknownOrDamagedSavedMembersRestoreSafely) {
    // A member of index 6 restores as a base object.
    saved = {1, 0, 1, 0};
    // 42 bytes is a member's fixed part alone, with no class data after it, so the length field
    // written below is 42 as well.
    std::vector<uint8_t> member(42, 0);
    put_le16(member.data(), 42);
    put_le32(member.data() + 2, 77);
    put_le16(member.data() + 6, 6);
    // The bounds start at byte 10 and right is their third 4-byte value, hence the 8.
    put_le32(member.data() + 10 + 8, 30);
    saved.insert(saved.end(), member.begin(), member.end());
    int32_t g = dob_new_group(&list, DOB_LAYER_MIDDLE);
    DisplayMessage restore{};
    restore.state.reader = reader;
    dob_send(object(g), DOB_MSG_RESTORE, &restore);
    EXPECT_EQ(restore.code, 0);
    RecordList nested = dob_group_list(object(g));
    dml_lock(&nested);
    ASSERT_NE(dml_find(&nested, 77), nullptr);
    EXPECT_EQ(dob_handler(dml_find(&nested, 77)), dob_default_handler);
    dml_unlock(&nested);
    // Damaged forms: nothing restored, the code says why.
    std::vector<std::vector<uint8_t>> damaged = {
        {1, 0, 2, 0},                     // two members promised, none there
        {2, 0, 0, 0},                     // unknown format
        {1, 0, 1, 0, 200, 0, 0, 0, 0, 0}, // member longer than the block
    };
    // The first damaged form meets a group that still holds member 77, so the empty list
    // afterwards shows that a failed restore also drops the members that were there before.
    for (const auto& d : damaged) {
        saved = d;
        DisplayMessage again{};
        again.state.reader = reader;
        dob_send(object(g), DOB_MSG_RESTORE, &again);
        EXPECT_EQ(again.code, DOB_DAMAGED);
        EXPECT_EQ(dob_group_list(object(g)).block, nullptr);
    }
    saved.clear();
    DisplayMessage nothing{};
    nothing.state.reader = reader;
    dob_send(object(g), DOB_MSG_RESTORE, &nothing);
    EXPECT_EQ(nothing.code, 0);  // the group had no members left
}

TEST_F(DobTest, BaseHandlerAnswers) {
    int32_t a = add({10, 10, 20, 20});
    uint8_t* o = object(a);
    DisplayMessage m{};
    // These calls go straight to the default handler, so the answers are its own and nothing is
    // logged for them.
    EXPECT_EQ(dob_default_handler(o, DOB_MSG_LINE_WIDTH, &m), 1);
    EXPECT_EQ(dob_default_handler(o, 43, &m), 1);
    EXPECT_EQ(dob_default_handler(o, 42, &m), 0);
    m.point = {15, 15};
    EXPECT_EQ(dob_default_handler(o, DOB_MSG_INTERACTION_HIT, &m), 1);
    EXPECT_EQ(m.object_id, -1);
    DobMovement move{0, {100, 100, 110, 110}};
    DisplayMessage mv{};
    mv.data = &move;
    got.clear();
    dob_send(o, DOB_MSG_MOVE, &mv);
    EXPECT_EQ(dob_bounds(o).left, 100);
    // One move leads to two erase requests. The old area (10 to 20) and the new one (100 to 110)
    // are far apart, so the erase list holds two separate rects.
    EXPECT_EQ(count(DOB_MSG_ADD_ERASE), 2);
    EXPECT_EQ(count(DOB_MSG_MOVED), 1);
    EXPECT_EQ(rlist_count(dob_list(o, DOB_ERASE_AT)), 2u);
    // Areas outside the presentation are not added.
    win::RECT outside{1000, 1000, 1010, 1010};
    dob_add_redraw_rect(o, &outside);
    EXPECT_EQ(dob_list(o, DOB_REDRAW_AT), 0);
    // Both directions of the class lookup have a fallback: an unlisted handler gives DOB_NO_CLASS,
    // and an index without a class gives the default handler.
    EXPECT_EQ(dob_class_to_index(recording), DOB_NO_CLASS);
    EXPECT_EQ(dob_class_from_index(9), dob_default_handler);
}
