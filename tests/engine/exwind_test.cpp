// The presentation window state: transition requests and when they flush the screen, the
// screen update, saving and restoring the presentation list with the objects' private
// data and their classes bound by index, damaged or missing records, erasing all, the
// inverse highlight and the mouse events.
#include "kernel_fixture.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "engine/exobj.h"
#include "engine/exrun.h"
#include "engine/exwind.h"
#include "present/dob.h"
#include "present/gfx.h"
#include "present/pal.h"
#include "present/scr.h"

#include <string>
#include <vector>

using namespace engine_test;

namespace {

constexpr uint32_t PAINTER_DATA = 4;  // class data before the trailer: an i32 of private state

// Counted by painter, which is a plain function without access to the fixture; SetUp resets the
// counters.
int draws = 0;
int restores = 0;
std::vector<std::string> inverts;  // "icon number:code"

// The state is kept as little-endian bytes inside the record itself, so it moves with the record.
int32_t state_of(uint8_t* object) { return static_cast<int32_t>(get_le32(dob_class_data(object))); }
void set_state(uint8_t* object, int32_t v) { put_le32(dob_class_data(object), static_cast<uint32_t>(v)); }

// A class whose private state (its first class-data word) is saved through 105 and 106.
int32_t painter(uint8_t* object, int16_t message, DisplayMessage* block) {
    switch (message) {
    case DOB_MSG_DRAW:
        ++draws;
        return 0;
    case DOB_MSG_SAVE: {
        uint8_t bytes[4];
        put_le32(bytes, static_cast<uint32_t>(state_of(object)));
        MemHandle h = mem_alloc_copy(bytes, 4);
        // The 1 is the same number the restore case passes to its reader, and the two must agree.
        // The handle remains painter's own and is freed once the writer returns.
        block->state.writer(h, 1, block->data);
        mem_free(h);
        return 0;
    }
    case DOB_MSG_RESTORE: {
        ++restores;
        // No handle means there is no saved data: the state stays as it is and the restore still
        // succeeds. A handle that does come back is painter's to unlock and free.
        MemHandle h = block->state.reader(1, block->data);
        if (!h) return 0;
        auto* p = static_cast<const uint8_t*>(win::GlobalLock(h));
        set_state(object, static_cast<int32_t>(get_le32(p)));
        win::GlobalUnlock(h);
        mem_free(h);
        return 0;
    }
    case DOB_MSG_INVERT:
        // Gives "1:1" when the highlight of icon 1 is drawn and "1:0" when it is taken off.
        inverts.push_back(std::to_string(nd_number_of(exobj_icon(object))) + ":" + std::to_string(block->code));
        return 0;
    default:
        return dob_default_handler(object, message, block);
    }
}
// Behaves like painter but has another address, so a test can tell which procedure a restored
// object was bound to.
int32_t other_painter(uint8_t* object, int16_t message, DisplayMessage* block) { return painter(object, message, block); }

std::vector<int> events;
void record_event(int event, NodeId) { events.push_back(event); }

// Tests set this to null to play an application without a presentation window, while the real
// window stays attached to the screen.
win::HWND test_window = nullptr;
win::HWND test_presentation() { return test_window; }

class Exwind : public KernelTest {
  protected:
    ExHost host{};
    ExkServices services{};
    win::HWND window = nullptr;
    // The window is attached before the piece is opened, and the host and services are replaced
    // before exobj_init and the class registration.
    void SetUp() override {
        KernelTest::SetUp();
        pal_init_system();
        dob_init();
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        scr_attach_window(window);
        test_window = window;
        open(R"({"root": {"type": "map", "children": [{"type": "display", "title": "D"}]}})");
        // Copies the installed host and changes one entry, so the others keep working. The copy is
        // a fixture member because its address is handed over and must stay valid for the whole
        // test.
        host = ex_host();
        host.presentation_window = test_presentation;
        ex_set_host(&host);
        services = exk_services();
        services.signal_event = record_event;
        exk_set_services(&services);
        EXPECT_TRUE(exobj_init());
        // The registered size equals the size of the records make builds. A saved record smaller
        // than its class comes back erased, as a test below shows.
        exobj_register_class(EXOBJ_CLASS_BUTTON, painter, DOB_CLASS_DATA_AT + PAINTER_DATA);
        // Reset last, so that nothing drawn during the set-up is counted.
        draws = 0;
        restores = 0;
        inverts.clear();
        events.clear();
    }
    void TearDown() override {
        exobj_register_class(EXOBJ_CLASS_BUTTON, other_painter, 0);
        // The base class tears down while the list, the attached window and the palette still
        // exist; they are released only afterwards.
        KernelTest::TearDown();
        dml_free(dob_presentation_list());
        scr_detach_window();
        rlist_free_pool();
        pal_delete_current();
        dob_delete_background_brush();
        test_window = nullptr;
    }
    // Builds a raw record, with its own size in the first 16-bit word, then bounds and state, and
    // passes it to exobj_create. The result is the new record's id, with 0 for failure.
    int32_t make(int n, int16_t kind = 0, int32_t state = 0, DobHandler proc = painter) {
        std::vector<uint8_t> r(DOB_CLASS_DATA_AT + PAINTER_DATA, 0);
        put_le16(r.data(), static_cast<uint16_t>(r.size()));
        win::RECT b{10, 10, 40, 40};
        dob_set_bounds(r.data(), &b);
        set_state(r.data(), state);
        return exobj_create(r.data(), proc, icon(n), kind, 2, 0);
    }
    // Addresses a single module and returns its result code. The size sent is that of the vector,
    // so a test can fake a mismatched block by resizing it; a null block goes out with size 0.
    int send(uint32_t message, std::vector<uint8_t>* block) {
        ModuleMessage m{};
        m.message = message;
        m.block = block ? block->data() : nullptr;
        m.block_size = block ? static_cast<int16_t>(block->size()) : 0;
        return ex_send_module(12, &m);
    }
    // The records of the list: "icon:kind:state" for live engine objects, "erased" for
    // erased records.
    std::vector<std::string> list() {
        std::vector<std::string> out;
        RecordList* l = dob_presentation_list();
        // A lock that fails reads as an empty list. A lock that succeeds has to be released below,
        // since a held list keeps exwind_update_screen from drawing.
        if (!dml_lock(l)) return out;
        for (uint8_t* r = dml_first(l); r; r = dml_next(r)) {
            // Tested first, so an erased record reads "erased" whatever it was before.
            if (dob_flags(r) & DOB_ERASED) out.push_back("erased");
            else if (exobj_is_engine_object(r))
                out.push_back(std::to_string(nd_number_of(exobj_icon(r))) + ":" + std::to_string(exobj_kind(r)) + ":" +
                              std::to_string(state_of(r)));
            else out.push_back("plain");
        }
        dml_unlock(l);
        return out;
    }
};

TEST_F(Exwind, ATransitionRequestFlushesOnlyWhenTheKindChanges) {
    EXPECT_EQ(exwind_get_transition(), EXWIND_NONE_SET);
    ASSERT_NE(make(1), 0);
    ASSERT_TRUE(scr_redraw_pending());
    EXPECT_EQ(exwind_set_transition(6, icon(1), EXWIND_LAYERS_DISPLAY), 0);
    EXPECT_EQ(draws, 0) << "nothing was pending before";
    EXPECT_EQ(exwind_set_transition(6, icon(2), EXWIND_LAYERS_INTERACTION), 0);
    EXPECT_EQ(draws, 0) << "the same kind does not flush";
    // The repeated request did not take over: the icon and the layers are still those of the first
    // one.
    EXPECT_EQ(exwind_get_transition_icon(), icon(1));
    EXPECT_EQ(exwind_get_transition_layers(), EXWIND_LAYERS_DISPLAY);

    EXPECT_EQ(exwind_set_transition(8, icon(2), EXWIND_LAYERS_DISPLAY), 0);
    EXPECT_EQ(draws, 1) << "another kind draws what waits under the old one";
    EXPECT_EQ(exwind_get_transition(), 8);
    EXPECT_EQ(exwind_get_transition_icon(), icon(2));

    // A zoom has drawn its object already: the next request does not flush.
    exwind_set_transition_kind(EXWIND_ZOOM_BOTH);
    // Gives a flush something to draw; without it the unchanged count below would prove nothing.
    exwind_invalidate_all();
    EXPECT_EQ(exwind_set_transition(6, icon(1), EXWIND_LAYERS_DISPLAY), 0);
    EXPECT_EQ(draws, 1);
}

TEST_F(Exwind, APageWithoutATransitionLeavesNonePending) {
    exwind_set_transition(9, icon(1), EXWIND_LAYERS_DISPLAY);
    // A page transition of 0 means none, so the request for no transition below is accepted
    // although kind 9 was set before.
    exwind_set_page_transition(0);
    EXPECT_EQ(exwind_page_transition_pending(), 0);
    EXPECT_EQ(exwind_set_transition(EXWIND_NO_TRANSITION, 0, 0), 0);
}

TEST_F(Exwind, APendingPageTransitionRefusesARequestForNone) {
    exwind_set_transition(9, icon(1), EXWIND_LAYERS_DISPLAY);
    exwind_set_page_transition(9);
    EXPECT_EQ(exwind_page_transition_pending(), 1);
    // While the page transition waits, kind 9 is protected from both ways of dropping it: this
    // request is refused, and the call below leaves the kind as it was.
    EXPECT_EQ(exwind_set_transition(EXWIND_NO_TRANSITION, 0, 0), EXWIND_REFUSED);
    exwind_set_no_transition();
    EXPECT_EQ(exwind_get_transition(), 9);
    ASSERT_NE(make(1), 0);
    // Drawing uses the page transition up: the pending flag, the kind and the icon are all reset.
    exwind_update_screen();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(exwind_page_transition_pending(), 0);
    EXPECT_EQ(exwind_get_transition(), EXWIND_NO_TRANSITION);
    EXPECT_EQ(exwind_get_transition_icon(), 0u);
    exwind_set_transition(9, icon(1), EXWIND_LAYERS_DISPLAY);
    // The same call that had no effect above now clears the kind, because no page transition is
    // pending.
    exwind_set_no_transition();
    EXPECT_EQ(exwind_get_transition(), EXWIND_NO_TRANSITION);
}

TEST_F(Exwind, TheUpdateWaitsForWalksAndForSomethingToDraw) {
    exwind_set_transition(6, icon(1), EXWIND_LAYERS_DISPLAY);
    ASSERT_NE(make(1), 0);
    exwind_refresh(0);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(exwind_get_transition(), 6) << "a refresh without clear keeps the transition";
    // An update with nothing to draw leaves the transition in place for the drawing still to come.
    exwind_update_screen();
    EXPECT_EQ(draws, 1) << "nothing was pending";
    EXPECT_EQ(exwind_get_transition(), 6);

    exwind_invalidate_all();
    // A held lock stands for a walk in progress. The update must do nothing then, yet keep the
    // redraw pending, so that the call after the unlock draws.
    ASSERT_NE(dml_lock(dob_presentation_list()), nullptr);
    exwind_update_screen();
    EXPECT_EQ(draws, 1) << "a walk holds the list";
    dml_unlock(dob_presentation_list());
    exwind_update_screen();
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(exwind_get_transition(), EXWIND_NO_TRANSITION);
}

TEST_F(Exwind, SaveAndRestoreBringBackTheObjectsTheirDataAndTheirClassesByIndex) {
    int32_t a = make(1, 0, 111);
    int32_t b = make(2, 1, 222);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    DrawState state;
    gfx_init_draw_state(&state);
    win::RECT r{0, 0, 5, 5};
    // A plain shape, not an engine object: after the restore it appears in the list only as an
    // erased record.
    ASSERT_NE(dob_new_shape(dob_presentation_list(), dob_rect_handler, DOB_LAYER_BACKGROUND | DOB_DRAWN, &state, &r), 0);
    exwind_set_highlight(icon(2), 1);
    exwind_set_transition(6, icon(1), EXWIND_LAYERS_DISPLAY);

    // The filler is not zero, so a field the save leaves unwritten cannot pass for a stored 0.
    std::vector<uint8_t> block(EXWIND_BLOCK_SIZE, 0xEE);
    ASSERT_EQ(send(EX_MSG_SAVE, &block), 0);
    int32_t next = dml_next_serial();
    // Layout of the block as read here: four 16-bit record numbers at 0 to 7, the highlighted icon
    // at 8, its kind at 12 and the next serial at 18.
    EXPECT_EQ(static_cast<int32_t>(get_le32(block.data() + 18)), next);
    std::vector<uint16_t> numbers = {get_le16(block.data()), get_le16(block.data() + 2), get_le16(block.data() + 4),
                                     get_le16(block.data() + 6)};
    // The four numbers must differ pairwise, or one saved record would overwrite another.
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_NE(numbers[i], 0);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(numbers[i], numbers[j]);
    }
    EXPECT_EQ(get_le32(block.data() + 8), icon(2));
    EXPECT_EQ(get_le16(block.data() + 12), 1);

    // The run goes on and ends; another procedure now holds the class's index.
    dml_set_serial(next + 50);
    ASSERT_EQ(send(EX_MSG_END, nullptr), 0);
    EXPECT_TRUE(list().empty());
    exobj_register_class(EXOBJ_CLASS_BUTTON, other_painter, DOB_CLASS_DATA_AT + PAINTER_DATA);

    ASSERT_EQ(send(EX_MSG_RESTORE, &block), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"1:0:111", "2:1:222", "erased"}));
    EXPECT_EQ(restores, 2);
    // The counter, moved on by 50 before the end of the run, is back at its saved value.
    EXPECT_EQ(dml_next_serial(), next);
    // exobj_find is paired with exobj_unlock, and the pointer is used only between the two.
    uint8_t* o = exobj_find(icon(2), 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dob_id(o), b);
    EXPECT_EQ(exobj_class(o), other_painter);
    exobj_unlock();
    o = exobj_find(icon(1), 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(dob_id(o), a);
    exobj_unlock();
    NodeId hi = 0;
    int16_t kind = 0;
    // The result 0 says the highlight is not drawn, although its icon and kind are restored.
    EXPECT_EQ(exwind_get_highlight(&hi, &kind), 0);
    EXPECT_EQ(hi, icon(2));
    EXPECT_EQ(kind, 1);
    // Kind 6 was set when the state was saved, but a transition is not brought back.
    EXPECT_EQ(exwind_get_transition(), EXWIND_NO_TRANSITION);
}

TEST_F(Exwind, RestoresOfMissingOrDamagedRecords) {
    using Bytes = std::vector<uint8_t>;
    // The list record starts with a 16-bit format, 2, and a 16-bit count of entries, and an entry
    // starts with its 16-bit size. So {2, 0, 1, 0, 0x40} promises one entry and stops inside its
    // size, while {2, 0, 0, 0, 9} promises none and has a byte too many.
    const struct {
        const char* name;
        int record;     // index into the block's record numbers, -1 none
        bool replace;   // write the bytes in place of the record; else delete it
        Bytes bytes;
        int16_t block_size;
        int result;
        size_t objects;  // records in the list after the restore
    } cases[] = {
        {"as saved", -1, false, {}, EXWIND_BLOCK_SIZE, 0, 1},
        {"a block of another size", -1, false, {}, EXWIND_BLOCK_SIZE - 1, EX_ERR_MISMATCH, 1},
        {"no list record", 0, false, {}, EXWIND_BLOCK_SIZE, 0, 0},
        {"no index record", 1, false, {}, EXWIND_BLOCK_SIZE, EX_ERR_NO_RECORD, 1},
        {"no data record", 2, false, {}, EXWIND_BLOCK_SIZE, EX_ERR_NO_RECORD, 1},
        {"no palette record", 3, false, {}, EXWIND_BLOCK_SIZE, 0, 1},
        {"a list of another format", 0, true, {1, 0, 0, 0}, EXWIND_BLOCK_SIZE, EX_ERR_DAMAGED, 0},
        {"a list cut short", 0, true, {2, 0, 1, 0, 0x40}, EXWIND_BLOCK_SIZE, EX_ERR_DAMAGED, 0},
        {"a list with bytes left over", 0, true, {2, 0, 0, 0, 9}, EXWIND_BLOCK_SIZE, EX_ERR_DAMAGED, 0},
        {"an entry shorter than its head", 0, true, {2, 0, 1, 0, 8, 0, 0, 0, 0, 0, 0, 0}, EXWIND_BLOCK_SIZE,
         EX_ERR_DAMAGED, 0},
        {"an index cut short", 1, true, {1, 0, 0}, EXWIND_BLOCK_SIZE, EX_ERR_DAMAGED, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Objects left by the previous case would otherwise be saved along with this one's.
        dml_free(dob_presentation_list());
        ASSERT_NE(make(1, 0, 7), 0);
        std::vector<uint8_t> block(EXWIND_BLOCK_SIZE, 0);
        ASSERT_EQ(send(EX_MSG_SAVE, &block), 0);
        if (c.record >= 0) {
            // Record numbers are 16 bits each from the start of the block: index 2, the data
            // record, is at offset 4.
            uint16_t number = get_le16(block.data() + 2 * c.record);
            if (c.replace) {
                ASSERT_EQ(exrun_write_record(number, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0);
            } else {
                exrun_delete_record(number);
            }
        }
        block.resize(static_cast<size_t>(c.block_size));
        // No EX_MSG_END was sent, so the object is still live when the restore runs. A missing or
        // damaged list record leaves the list empty; a missing or damaged index, or a missing data
        // record, reports an error but the object is there.
        EXPECT_EQ(send(EX_MSG_RESTORE, &block), c.result);
        std::vector<std::string> now = list();
        EXPECT_EQ(now.size(), c.objects);
        if (c.objects) {
            EXPECT_EQ(now[0], "1:0:7");
        }
    }
}

TEST_F(Exwind, ASavedSerialBelowTheRestoredIdsDoesNotLetNewRecordsShareAnId) {
    int32_t a = make(1, 0, 5);
    ASSERT_NE(a, 0);
    std::vector<uint8_t> block(EXWIND_BLOCK_SIZE, 0);
    ASSERT_EQ(send(EX_MSG_SAVE, &block), 0);
    // Sets the saved next serial to 1. Taken as it stands, the counter would start no higher than
    // a and hand out that id again.
    put_le32(block.data() + 18, 1);
    ASSERT_EQ(send(EX_MSG_RESTORE, &block), 0);
    int32_t b = make(2);
    EXPECT_GT(b, a);
}

TEST_F(Exwind, RestoredIdsTheCounterNeverHandsOutAreDroppedAndTheRestRestored) {
    // One id above the counter's last serial, then 0, which make returns for failure, and a
    // negative one.
    const int32_t bad_ids[] = {0x7FFFFFFF, 0, -5};
    for (int32_t bad : bad_ids) {
        SCOPED_TRACE(bad);
        dml_free(dob_presentation_list());
        int32_t a = make(1, 0, 5);
        ASSERT_NE(make(2, 0, 6), 0);
        std::vector<uint8_t> block(EXWIND_BLOCK_SIZE, 0);
        ASSERT_EQ(send(EX_MSG_SAVE, &block), 0);
        // The second entry of the saved list takes the bad id; the saved next serial is
        // one the counter never reaches either.
        uint16_t number = get_le16(block.data());
        std::vector<uint8_t> saved;
        ASSERT_TRUE(exrun_read_record(number, &saved));
        ASSERT_GT(saved.size(), 6u);
        // Four bytes of head, then the first entry with its size in front: a first entry of 60
        // bytes puts the second at offset 64.
        uint32_t second = 4 + get_le16(saved.data() + 4);
        ASSERT_LT(second + 6, saved.size());
        // An entry's id is the 32-bit value after its 16-bit size. The assertion above makes sure
        // these four bytes lie inside the record.
        put_le32(saved.data() + second + 2, static_cast<uint32_t>(bad));
        ASSERT_EQ(exrun_write_record(number, saved.data(), static_cast<uint32_t>(saved.size())), 0);
        put_le32(block.data() + 18, static_cast<uint32_t>(bad));
        ASSERT_EQ(send(EX_MSG_RESTORE, &block), 0);
        // The entry with the bad id is gone altogether, not kept as an erased record, and its
        // neighbour is unharmed.
        EXPECT_EQ(list(), std::vector<std::string>{"1:0:5"});
        // A new object shows that the counter did not adopt the bad serial: its id lies above a
        // and within the range of the counter.
        int32_t b = make(3);
        EXPECT_GT(b, a);
        EXPECT_LE(b, DML_SERIAL_LAST);
    }
}

TEST_F(Exwind, ARestoredObjectThatDoesNotFitItsClassIsDroppedAsErased) {
    ASSERT_NE(make(1, 0, 5), 0);
    std::vector<uint8_t> block(EXWIND_BLOCK_SIZE, 0);
    ASSERT_EQ(send(EX_MSG_SAVE, &block), 0);
    // The class's records are now larger than the saved one.
    exobj_register_class(EXOBJ_CLASS_BUTTON, painter, DOB_CLASS_DATA_AT + PAINTER_DATA + 8);
    // The saved record is now 8 bytes short of its class, so binding it would let the class reach
    // past its data.
    ASSERT_EQ(send(EX_MSG_RESTORE, &block), 0);
    EXPECT_EQ(list(), std::vector<std::string>{"erased"});
    EXPECT_EQ(restores, 0) << "an erased record is a base object and reads nothing";
    EXPECT_FALSE(exobj_exists(icon(1), 0));
}

TEST_F(Exwind, EraseAllErasesEveryEngineObjectAndClearsTheHighlight) {
    ASSERT_NE(make(1), 0);
    ASSERT_NE(make(2, 4), 0);
    exwind_set_highlight(icon(1), 0);
    // Erasing only marks the records: both stay in the list until a screen update collects them.
    exwind_erase_all();
    EXPECT_EQ(list(), (std::vector<std::string>{"erased", "erased"}));
    // Starts at a value other than 0, so that the 0 expected below must have been written by the
    // call.
    NodeId hi = 1;
    exwind_get_highlight(&hi, nullptr);
    EXPECT_EQ(hi, 0u);
    // The driver's screen update is this module's.
    ex_host().update_screen();
    EXPECT_TRUE(list().empty()) << "the update collects the erased objects";
}

TEST_F(Exwind, AHighlightSetWhileInactiveIsDrawnWhenTheApplicationIsActivated) {
    ASSERT_NE(make(1), 0);
    ASSERT_NE(make(2), 0);
    // No presentation window to draw into: the highlight is only kept.
    test_window = nullptr;
    exwind_set_highlight(icon(1), 0);
    EXPECT_TRUE(inverts.empty());
    EXPECT_EQ(exwind_get_highlight(nullptr, nullptr), 0);
    // The message alone draws the kept highlight; test_window is still null here.
    ASSERT_EQ(send(EX_MSG_ACTIVATED, nullptr), 0);
    EXPECT_EQ(inverts, std::vector<std::string>{"1:1"});
    EXPECT_EQ(exwind_get_highlight(nullptr, nullptr), 1);
    // Inverting twice would restore the old pixels and so hide the highlight, which is why a
    // second activation must not draw again.
    ASSERT_EQ(send(EX_MSG_ACTIVATED, nullptr), 0);
    EXPECT_EQ(inverts.size(), 1u) << "already drawn";
    ASSERT_EQ(send(EX_MSG_DEACTIVATED, nullptr), 0);
    EXPECT_EQ(inverts, (std::vector<std::string>{"1:1", "1:0"}));

    // With the window active the highlight moves at once, off the old and onto the new.
    test_window = window;
    win::SetActiveWindow(window);
    ASSERT_EQ(win::GetActiveWindow(), window);
    // The deactivation already took the highlight off icon 1, so only "2:1" is added, without a
    // second "1:0".
    exwind_set_highlight(icon(2), 0);
    EXPECT_EQ(inverts, (std::vector<std::string>{"1:1", "1:0", "2:1"}));
    // Icon 2 is drawn highlighted this time, so its "2:0" has to come before "1:1".
    exwind_set_highlight(icon(1), 0);
    EXPECT_EQ(inverts, (std::vector<std::string>{"1:1", "1:0", "2:1", "2:0", "1:1"}));
    // An object that does not exist takes no highlight; erasing the highlighted one
    // clears it.
    exwind_set_highlight(icon(9), 0);
    NodeId hi = 1;
    exwind_get_highlight(&hi, nullptr);
    EXPECT_EQ(hi, 0u);
    exwind_set_highlight(icon(2), 0);
    // Erasing the highlighted object also takes its highlight off, which leaves "2:0" as the last
    // entry.
    exobj_erase(icon(2), 0);
    exwind_get_highlight(&hi, nullptr);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(inverts.back(), "2:0");
}

TEST_F(Exwind, MouseMessagesSignalTheMouseEvents) {
    // Move (512) signals event 7; left, right and middle button down and up signal 6. The double
    // clicks 515, 518 and 521 and the key message 256 signal nothing.
    const struct {
        win::UINT message;
        std::vector<int> events;
    } cases[] = {
        {512, {7}}, {513, {6}}, {514, {6}}, {515, {}}, {516, {6}}, {517, {6}},
        {518, {}},  {519, {6}}, {520, {6}}, {521, {}}, {256, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        events.clear();
        exwind_mouse(0, c.message, 5, 5);
        EXPECT_EQ(events, c.events);
    }
}

} // namespace
