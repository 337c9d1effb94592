// The variable store: stored forms of texts, user, run-time and library variables,
// the array, entry texts, change bitmaps, a save-restore round trip and the system
// numbers held in front of the run-time values record.
#include "expr/var_fixture.h"

#include "expr/ev_run.h"

#include <cstring>
#include <utility>

namespace {

struct StoredForm {
    const char* text;
    int16_t kind;
};

TEST_F(VarStoreTest, ShortTextsStayInlineAndLongOnesTakeARecordThatGoesWithThem) {
    // A long text is held in memory until the store is saved, and then takes its record.
    const StoredForm cases[] = {{"", SK_INLINE}, {"1234567", SK_INLINE}, {"12345678", SK_RECORDS},
                                {"a text of more than eight bytes", SK_RECORDS}};
    for (const StoredForm& c : cases) {
        ASSERT_EQ(write_text(3, c.text), 0);
        if (c.kind == SK_RECORDS) {
            EXPECT_EQ(text_of(read(3)), c.text);
            ASSERT_EQ(exvar_save(block), 0);
        }
        Value v = read(3);
        if (c.text[0] == 0) {
            // An empty inline text reads as the integer 0.
            EXPECT_EQ(v.type, VT_INTEGER);
            continue;
        }
        EXPECT_EQ(v.kind, c.kind) << c.text;
        EXPECT_EQ(text_of(v), c.text);
        if (c.kind == SK_RECORDS) {
            uint16_t record = v.u.record.number;
            EXPECT_GT(rm_record_size(rm_id(RM_USER_RECORDS_SLOT, record)), 0);
            ASSERT_EQ(exvar_set_number(0x00010010, 0, 3, 5), 0);
            EXPECT_EQ(rm_record_size(rm_id(RM_USER_RECORDS_SLOT, record)), 0) << "the old text's record is deleted";
        }
    }
}

TEST_F(VarStoreTest, AVariableSetAgainAndAgainReadsAsItWasSetLast) {
    // The same short text set again, and set again after a number or a real.
    struct Set {
        const char* text;  // null: the number
        double number;
        const char* reads;
    };
    const Set sets[] = {{"abc", 0, "abc"}, {"abc", 0, "abc"}, {nullptr, 5, "5"},     {"abc", 0, "abc"},
                        {nullptr, 2.5, "2.5"}, {"abc", 0, "abc"}, {"abd", 0, "abd"}, {"", 0, "0"}};
    for (const Set& s : sets) {
        Value v;
        if (s.text) {
            ASSERT_EQ(write_text(3, s.text), 0);
        } else {
            if (s.number == static_cast<int32_t>(s.number)) ev_make_int_value(static_cast<int32_t>(s.number), &v);
            else ev_make_real_value(s.number, &v);
            ASSERT_EQ(exvar_set(0x00010010, 0, 3, &v), 0);
        }
        v = read(3);
        EXPECT_EQ(text_of(v), s.reads);
    }
}

TEST_F(VarStoreTest, ASpilledTextReadsAsItsRecordHoldsIt) {
    // More variables than the store keeps texts at hand for: each reads back as it was
    // set, also after the others were set anew.
    auto first = [](uint16_t id) { return "the first text of variable " + std::to_string(id); };
    auto second = [](uint16_t id) { return "variable " + std::to_string(id) + " set once more"; };
    // Each is read before the save, from memory, and after it, from its record.
    for (uint16_t id = 3; id <= 150; ++id) ASSERT_EQ(write_text(id, first(id)), 0);
    for (uint16_t id = 3; id <= 150; ++id) EXPECT_EQ(text_of(read(id)), first(id));
    ASSERT_EQ(exvar_save(block), 0);
    for (uint16_t id = 150; id >= 3; --id) {
        EXPECT_EQ(text_of(read(id)), first(id));
        ASSERT_EQ(write_text(id, second(id)), 0);
    }
    for (uint16_t id = 3; id <= 150; ++id) EXPECT_EQ(text_of(read(id)), second(id));
    ASSERT_EQ(exvar_save(block), 0);
    for (uint16_t id = 3; id <= 150; ++id) EXPECT_EQ(text_of(read(id)), second(id));

    // A record written anew by someone else reads as it is now; once the records file is
    // closed there is nothing to read.
    const uint16_t record = read(3).u.record.number;
    put_text_record(RM_USER_RECORDS_SLOT, record, "written by someone else");
    EXPECT_EQ(text_of(read(3)), "written by someone else");
    EXPECT_EQ(text_of(read(4)), second(4));
    ASSERT_EQ(rm_close_file(RM_USER_RECORDS_SLOT), 0);
    EXPECT_EQ(text_of(read(4)), "");
}

// A text in a block of its own, as a computation leaves it.
Value handle_text(const std::string& text) {
    Value v;
    ev_make_handle_value(&v, mem_alloc_copy(text.c_str(), static_cast<uint32_t>(text.size() + 1)));
    return v;
}

// A text let go to a user variable, whose block the store keeps, is measured within the
// block as the reader in place measures it: a wrong length in its value never leads past
// the block or cuts the text, and the block is held with no lock but the store's own.
TEST_F(VarStoreTest, ATextLetGoIsMeasuredWithinItsBlock) {
    const std::string text = "hello, world";
    const auto whole = static_cast<int32_t>(text.size() + 1);
    struct Case {
        const char* what;
        std::string text;
        int32_t length;  // the length the value claims
    };
    const Case cases[] = {
        {"a true length", text, whole},
        {"a length past the block", text, 4000},
        {"a length short of the zero", text, 5},
        {"no length", text, 0},
        {"a negative length", text, -7},
        {"a zero before the length", std::string("hello\0world", 11), whole},
        {"a short text with a long length", "hello", whole},
    };
    for (const Case& c : cases) {
        MemHandle block = mem_alloc_copy(c.text.c_str(), static_cast<uint32_t>(c.text.size() + 1));
        Value v{};
        v.type = VT_STRING;
        v.kind = SK_HANDLE;
        v.length = c.length;
        v.u.block = block;
        ASSERT_EQ(exvar_set_taking(0x00010010, 0, 3, &v), 0) << c.what;
        const std::string expected = c.text.c_str();
        const Value taken = read(3);
        EXPECT_EQ(text_of(taken), expected) << c.what;
        EXPECT_EQ(taken.length, static_cast<int32_t>(expected.size() + 1)) << c.what;
        if (taken.kind == SK_CONSTANT) {
            EXPECT_EQ(win::GlobalFlags(block) & win::GMEM_LOCKCOUNT, 1u) << c.what << ": the store's one lock";
        }
    }
}

TEST_F(VarStoreTest, ATextLetGoIsStoredAsACopyOfItIsAndLeavesTheValueEmpty) {
    // Each variable beside one of its kind that is set with a copy.
    const uint16_t runtime = exvar_add_name("joined"), runtime_copy = exvar_add_name("copied");
    ASSERT_NE(runtime, 0);
    ASSERT_NE(runtime_copy, 0);
    const char* texts[] = {"", "1234567", "12345678", "a text of more than eight bytes"};
    const std::pair<uint16_t, uint16_t> pairs[] = {{3, 4}, {runtime, runtime_copy}};
    for (const auto& [id, copy_id] : pairs) {
        for (const char* text : texts) {
            Value copied = handle_text(text);
            ASSERT_EQ(exvar_set(0x00010010, 0, copy_id, &copied), 0);
            ev_free_value(&copied);
            Value let_go = handle_text(text);
            ASSERT_EQ(exvar_set_taking(0x00010010, 0, id, &let_go), 0);
            EXPECT_EQ(let_go.type, VT_STRING);
            EXPECT_EQ(let_go.kind, SK_INLINE);
            EXPECT_EQ(let_go.length, 0) << "the value is left empty";
            const Value taken = read(id), copy = read(copy_id);
            EXPECT_EQ(taken.kind, copy.kind) << text;
            EXPECT_EQ(text_of(taken), text_of(copy));
            if (taken.kind == SK_RECORDS) {
                EXPECT_EQ(rm_record_size(rm_id(RM_USER_RECORDS_SLOT, taken.u.record.number)),
                          rm_record_size(rm_id(RM_USER_RECORDS_SLOT, copy.u.record.number)));
            }
        }
        // Set anew, the record that kept the block goes with its text.
        Value number;
        ev_make_int_value(5, &number);
        ASSERT_EQ(exvar_set_taking(0x00010010, 0, id, &number), 0);
        EXPECT_EQ(text_of(read(id)), "5");
    }
}

// Record operations under which no written record can be made, as in a full records file.
uint16_t no_written_record(MemHandle, int32_t, int32_t* write_error) {
    *write_error = RM_NO_MEMORY;
    return 0;
}
uint16_t user_new_record() { return rm_new_record(rm_id(RM_USER_RECORDS_SLOT, 2)); }
int32_t user_write(uint16_t number, MemHandle block, int32_t size) {
    return rm_write_record(rm_id(RM_USER_RECORDS_SLOT, number), block, size);
}
void user_release(uint16_t number) { rm_release_record(rm_id(RM_USER_RECORDS_SLOT, number), 0); }
uint32_t user_get_item(uint16_t number, uint16_t tag, void* buffer, uint32_t size) {
    return fg_get_block(rm_id(RM_USER_RECORDS_SLOT, number), tag, buffer, size);
}
int32_t user_put_item(uint16_t number, uint16_t tag, const void* data, uint32_t size) {
    return fg_put_block(rm_id(RM_USER_RECORDS_SLOT, number), tag, data, size);
}
uint16_t user_walk_items(uint16_t number, MgEnumProc callback, void* data) {
    return fg_enum_blocks(rm_id(RM_USER_RECORDS_SLOT, number), callback, data);
}
const ExvarRecordOps FULL_RECORDS = {user_new_record, no_written_record, user_write,     user_release,
                                     user_get_item,   user_put_item,     user_walk_items};

TEST_F(VarStoreTest, ALongTextThatFindsNoRecordFailsAlikeWhetherCopiedOrLetGo) {
    const uint16_t runtime = exvar_add_name("joined");
    ASSERT_NE(runtime, 0);
    for (const uint16_t id : {runtime}) {
        ASSERT_EQ(write_text(id, "before"), 0);
        exvar_set_record_ops(&FULL_RECORDS);
        Value copied = handle_text("a text of more than eight bytes");
        EXPECT_EQ(exvar_set(0x00010010, 0, id, &copied), RM_NO_MEMORY);
        EXPECT_EQ(copied.kind, SK_HANDLE) << "the caller still owns its copy";
        ev_free_value(&copied);
        EXPECT_EQ(text_of(read(id)), "before");
        Value let_go = handle_text("a text of more than eight bytes");
        EXPECT_EQ(exvar_set_taking(0x00010010, 0, id, &let_go), RM_NO_MEMORY);
        EXPECT_EQ(let_go.kind, SK_INLINE) << "the block went with the failure";
        EXPECT_EQ(let_go.length, 0);
        EXPECT_EQ(text_of(read(id)), "before");
        exvar_set_record_ops(nullptr);
    }
}

TEST_F(VarStoreTest, AUserTextThatFindsNoRecordAtTheSaveStaysInMemoryAndTheSaveFails) {
    // A user variable's long text waits in memory for the save, which fails without a
    // record for it: the values record then holds an empty text in its place, the
    // variable still reads as set, and the next save that finds a record writes it.
    for (const bool taken : {false, true}) {
        ASSERT_EQ(write_text(3, "before"), 0);
        exvar_set_record_ops(&FULL_RECORDS);
        Value text = handle_text("a text of more than eight bytes");
        EXPECT_EQ(taken ? exvar_set_taking(0x00010010, 0, 3, &text) : exvar_set(0x00010010, 0, 3, &text), 0);
        ev_free_value(&text);
        EXPECT_EQ(text_of(read(3)), "a text of more than eight bytes");
        EXPECT_EQ(exvar_save(block), RM_NO_MEMORY);
        EXPECT_EQ(text_of(read(3)), "a text of more than eight bytes");
        exvar_set_record_ops(nullptr);
        ASSERT_EQ(exvar_save(block), 0);
        const Value v = read(3);
        EXPECT_EQ(v.kind, SK_RECORDS);
        EXPECT_EQ(text_of(v), "a text of more than eight bytes");
    }
}

TEST_F(VarStoreTest, SlotsGoBadOnlyWhenTheirVariableStopsHoldingANumberOrAShortTextOrTheValuesGrow) {
    // score (1) holds a number and has a slot; each set below comes after the one before.
    // A text of at most seven characters is held in the value itself, and keeps the slot.
    struct Set {
        uint16_t id;
        const char* text;  // null: the number 5
        bool moves;
    };
    const Set sets[] = {
        {1, nullptr, false},                   // a number stays a number
        {2, "", false},                        // an empty text reads as 0
        {2, "short", false},                   // a short text keeps the slot
        {2, "a text that takes a record", true},  // title's slot goes bad
        {2, "a second long text", false},      // a long text had no slot
        {2, nullptr, false},                   // a text becomes a number
        {3, nullptr, true},                    // past the values: they grow
        {3, "", false},
        {1, "seven c", false},                 // score's slot holds the short text
        {1, "abc", false},
        {1, "long enough for a record", true}, // score's own slot goes bad
    };
    ExprVariableSlot slot{};
    ASSERT_EQ(exvar_variable_slot(0x00010010, 0, 1, &slot), 1);
    const uint32_t* generation = exvar_slot_generation();
    for (const Set& s : sets) {
        const uint32_t before = *generation;
        ASSERT_EQ(s.text ? write_text(s.id, s.text) : exvar_set_number(0x00010010, 0, s.id, 5), 0);
        EXPECT_EQ(*generation != before, s.moves) << s.id << " " << (s.text ? s.text : "5");
        if (s.moves) {
            // As the interpreter does: the slot is asked for again.
            if (exvar_variable_slot(0x00010010, 0, 1, &slot) == 0) continue;
        }
        // A slot that stayed good reads what its variable holds.
        Value v = read(1);
        EXPECT_EQ(slot.value->type, v.type);
        EXPECT_EQ(text_of(*slot.value), text_of(v));
    }
    // score holds a long text now: its slot is only read.
    ASSERT_EQ(exvar_variable_slot(0x00010010, 0, 1, &slot), 1);
    EXPECT_EQ(slot.stale, nullptr);
    EXPECT_EQ(text_of(*slot.value), "long enough for a record");
}

// A variable that holds a long text, in memory or in a record, has a slot that is only
// read: it reads what the variable reads as through every later set and the save, and the
// generation moves only where a slot that may be written went bad.
TEST_F(VarStoreTest, AVariableThatHoldsALongTextHasASlotThatIsOnlyRead) {
    struct Step {
        const char* text;  // null: the number 5; "" : the store saved
        bool moves;
    };
    const Step steps[] = {
        {"a second text long enough", false},  // a text in memory for another
        {"", false},                           // the save spills it into a record
        {"a third text long enough", false},
        {nullptr, false},                      // a number in place of the text
        {"a fourth long text", true},          // the number's slot, which may be written, goes
        {"short", false},
        {"the last long text", true},
    };
    ASSERT_EQ(write_text(1, "a first text long enough"), 0);
    ExprVariableSlot slot{};
    ASSERT_EQ(exvar_variable_slot(0x00010010, 0, 1, &slot), 1);
    EXPECT_EQ(slot.stale, nullptr);
    const uint32_t* generation = exvar_slot_generation();
    for (const Step& s : steps) {
        const uint32_t before = *generation;
        const int32_t rc = s.text && s.text[0] == 0 ? exvar_save(block)
                           : s.text                 ? write_text(1, s.text)
                                                    : exvar_set_number(0x00010010, 0, 1, 5);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(*generation != before, s.moves) << (s.text ? s.text : "5");
        if (*generation != before) {
            ASSERT_EQ(exvar_variable_slot(0x00010010, 0, 1, &slot), 1);
        }
        Value v = read(1);
        EXPECT_EQ(slot.value->type, v.type) << (s.text ? s.text : "5");
        EXPECT_EQ(slot.value->kind, v.kind) << (s.text ? s.text : "5");
        EXPECT_EQ(text_of(*slot.value), text_of(v)) << (s.text ? s.text : "5");
        ev_free_value(&v);
    }
}

TEST_F(VarStoreTest, UserVariablesStartFromThePiecesInitialValues) {
    Value score = read(1);
    EXPECT_EQ(score.type, VT_INTEGER);
    EXPECT_EQ(score.u.integer, 7);
    Value title = read(2);
    EXPECT_EQ(title.kind, SK_WORLD);
    EXPECT_EQ(text_of(title), "the title of the piece");
    EXPECT_EQ(exvar_user_count(), 2);
    // Beyond the block: an empty text; a write there grows the block and its bitmap.
    Value far = read(600);
    EXPECT_EQ(far.type, VT_STRING);
    exvar_clear_changed();
    ASSERT_EQ(exvar_set_number(0x00010010, 0, 600, 9), 0);
    EXPECT_EQ(read(600).u.integer, 9);
    EXPECT_EQ(exvar_user_count(), 600);
    EXPECT_TRUE(exvar_is_changed(600));
    EXPECT_TRUE(exvar_any_changed());
    EXPECT_EQ(read(599).type, VT_INTEGER) << "a variable never set reads 0";
}

TEST_F(VarStoreTest, ChangeBitsAreBoundedToTheirRanges) {
    exvar_clear_changed();
    // User, system and run-time variables have bits; the ids between them do not.
    const uint16_t marked[] = {1, 8192, 8193, 8391, 12289, 16383};
    for (uint16_t id : marked) exvar_mark_changed(id);
    for (uint16_t id : marked) EXPECT_TRUE(exvar_is_changed(id)) << id;
    const uint16_t ignored[] = {0, 8392, 12288, 16384, 65535};
    for (uint16_t id : ignored) {
        exvar_mark_changed(id);
        EXPECT_FALSE(exvar_is_changed(id)) << id;
    }
    exvar_clear_changed();
    EXPECT_FALSE(exvar_is_changed(8192));
    EXPECT_FALSE(exvar_is_changed(12289));
    EXPECT_FALSE(exvar_any_changed());
}

TEST_F(VarStoreTest, RunTimeVariablesAreMadeByNameAndFoundIgnoringCase) {
    uint16_t id = exvar_add_name("Counter");
    EXPECT_EQ(id, VAR_FIRST_RUNTIME);
    EXPECT_EQ(exvar_find_name("COUNTER"), id);
    EXPECT_EQ(exvar_find_name("other"), 0);
    EXPECT_EQ(exvar_add_name(std::string(41, 'n').c_str()), 0);
    ASSERT_EQ(write_text(id, "a long text for a run-time variable"), 0);
    EXPECT_EQ(text_of(read(id)), "a long text for a run-time variable");
    EXPECT_EQ(read(static_cast<uint16_t>(id + 1)).type, VT_STRING);
}

TEST_F(VarStoreTest, ALibraryVariableBecomesARunTimeVariableThatKeepsItsId) {
    // The library: bonus (1, a text of the library's file) and score (2).
    name(LIBRARY, 1, "bonus");
    name(LIBRARY, 2, "Score");
    put_text_record(LIBRARY, LONG_TEXT, "a text kept by the library");
    Value initial;
    world_text(&initial, LIBRARY, LONG_TEXT, "a text kept by the library");
    initial_value(LIBRARY, 1, initial);
    var_set_world_groups(LIBRARY, NAMES, VALUES);
    const uint32_t library_icon = 0x00020005;

    EXPECT_EQ(exvar_map_id(library_icon, 0, 2), 1) << "the piece's own score";
    uint16_t bonus = exvar_map_id(library_icon, 0, 1);
    EXPECT_GE(bonus, VAR_FIRST_RUNTIME);
    EXPECT_EQ(exvar_map_id(library_icon, 0, 1), bonus);
    Value v = read(1, library_icon);
    EXPECT_EQ(v.kind, SK_RECORDS) << "the library's text is copied into the user records";
    EXPECT_EQ(text_of(v), "a text kept by the library");

    // After the library is gone and the store restored, the name still finds the id.
    uint8_t saved[VAR_SAVED_BLOCK_SIZE];
    ASSERT_EQ(exvar_save(saved), 0);
    exvar_end();
    var_set_world_groups(LIBRARY, 0, 0);
    EXPECT_EQ(rm_close_file(LIBRARY), 0);
    ASSERT_EQ(exvar_restore(saved, sizeof saved), 0);
    EXPECT_EQ(exvar_find_name("bonus"), bonus);
    EXPECT_EQ(text_of(read(bonus)), "a text kept by the library");
    EXPECT_EQ(exvar_add_name("next"), bonus + 1);
}

TEST_F(VarStoreTest, ArraySetTakesIndexesZeroTo2500) {
    struct Case {
        int32_t index;
        int16_t error;
    };
    const Case cases[] = {{0, 0}, {2500, 0}, {-1, 11}, {2501, 11}};
    for (const Case& c : cases) {
        ev_set_error(0);
        Value v, result;
        ev_make_text_value(&v, "an array element text");
        exvar_array_set(c.index, &v, &result);
        EXPECT_EQ(ev_error(), c.error) << c.index;
        Value back;
        exvar_array_get(c.index, &back);
        EXPECT_EQ(text_of(back), c.error == 0 ? "an array element text" : "") << c.index;
        EXPECT_EQ(text_of(result), c.error == 0 ? "an array element text" : "");
        ev_free_value(&v);
        ev_free_value(&result);
        ev_free_value(&back);
    }
    ev_set_error(0);
}

TEST_F(VarStoreTest, EntryTextsAreKeptByInteraction) {
    EXPECT_EQ(exvar_get_entry_text(0x00010020), nullptr);
    ASSERT_EQ(exvar_set_entry_text(0x00010020, "typed by the user"), 0);
    const char* text = exvar_get_entry_text(0x00010020);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "typed by the user");
    exvar_release_entry_text(0x00010020);
}

TEST_F(VarStoreTest, SaveAndRestoreKeepEveryKindOfValue) {
    ASSERT_EQ(exvar_set_number(0x00010010, 0, 1, 42), 0);
    ASSERT_EQ(write_text(4, "a user variable with a long text"), 0);
    uint16_t runtime = exvar_add_name("made");
    ASSERT_EQ(write_text(runtime, "short"), 0);
    ASSERT_EQ(exvar_set_entry_text(0x00010020, "the typed answer"), 0);
    Value element, result;
    ev_make_text_value(&element, "an element of the array");
    exvar_array_set(17, &element, &result);
    ev_free_value(&element);
    ev_free_value(&result);
    uint8_t saved[VAR_SAVED_BLOCK_SIZE];
    ASSERT_EQ(exvar_save(saved), 0);
    exvar_end();

    // The records file is committed, closed and opened again.
    ASSERT_EQ(rm_commit_file(RM_USER_RECORDS_SLOT), 0);
    std::vector<uint8_t> image = records;
    EXPECT_EQ(rm_close_file(RM_USER_RECORDS_SLOT), 0);
    ASSERT_EQ(rm_open_memory(&image, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
    EXPECT_EQ(exvar_restore(saved, 11), VAR_BAD_BLOCK);
    ASSERT_EQ(exvar_restore(saved, sizeof saved), 0);

    EXPECT_EQ(read(1).u.integer, 42);
    EXPECT_EQ(text_of(read(2)), "the title of the piece");
    EXPECT_EQ(text_of(read(4)), "a user variable with a long text");
    EXPECT_EQ(exvar_find_name("made"), runtime);
    EXPECT_EQ(text_of(read(runtime)), "short");
    const char* typed = exvar_get_entry_text(0x00010020);
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed, "the typed answer");
    exvar_release_entry_text(0x00010020);
    Value back;
    exvar_array_get(17, &back);
    EXPECT_EQ(text_of(back), "an element of the array");
    ev_free_value(&back);
    exvar_end();
    EXPECT_EQ(rm_close_file(RM_USER_RECORDS_SLOT), 0);
}

std::vector<std::pair<int, uint32_t>> reported;

TEST_F(VarStoreTest, ChangesAreReportedThroughTheHookWhenOneIsInstalled) {
    exvar_clear_changed();
    reported.clear();
    exvar_set_change_hook([](int event, uint32_t id) { reported.push_back({event, id}); });
    ASSERT_EQ(exvar_set_number(0x00010010, 0, 1, 3), 0);
    ASSERT_EQ(exvar_set_entry_text(0x00010009, "typed"), 0);
    exvar_set_change_hook(nullptr);
    const std::vector<std::pair<int, uint32_t>> expected = {{EXVAR_EVENT_VARIABLE, 1}, {EXVAR_EVENT_ENTRY_TEXT, 0x00010009}};
    EXPECT_EQ(reported, expected);
    EXPECT_FALSE(exvar_is_changed(1)) << "with a hook, the hook decides what a change does";
    ASSERT_EQ(exvar_set_number(0x00010010, 0, 1, 4), 0);
    EXPECT_TRUE(exvar_is_changed(1));
}

TEST_F(VarStoreTest, InitializeGivesBackTheInitialValuesAndForgetsTheRest) {
    ASSERT_EQ(exvar_set_number(0x00010010, 0, 1, 42), 0);
    uint16_t runtime = exvar_add_name("made");
    ASSERT_EQ(write_text(runtime, "short"), 0);
    exvar_clear_changed();
    ASSERT_EQ(exvar_initialize(), 0);
    EXPECT_EQ(read(1).u.integer, 7);
    EXPECT_TRUE(exvar_is_changed(1));
    EXPECT_TRUE(exvar_is_changed(8219));
    EXPECT_EQ(exvar_find_name("made"), 0);
}

TEST_F(VarStoreTest, DiscardDeletesEveryRecordOfTheStore) {
    ASSERT_EQ(write_text(3, "a text long enough to spill"), 0);
    uint16_t spilled = read(3).u.record.number;
    uint16_t values = get_le16(block);
    exvar_discard();
    EXPECT_EQ(rm_record_size(rm_id(RM_USER_RECORDS_SLOT, spilled)), 0);
    EXPECT_EQ(rm_record_size(rm_id(RM_USER_RECORDS_SLOT, values)), 0);
    EXPECT_FALSE(exvar_active());
}

using Items = std::vector<std::pair<uint16_t, std::vector<uint8_t>>>;

// The items of a group record of the user records file, in their order.
Items record_items(uint16_t number) {
    Items items;
    fg_enum_blocks(rm_id(RM_USER_RECORDS_SLOT, number),
                   [](uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
                       static_cast<Items*>(user)->push_back({tag, std::vector<uint8_t>(data, data + length)});
                       return 1;
                   },
                   &items);
    return items;
}

std::vector<uint8_t> stored_form(const Value& v) {
    std::vector<uint8_t> bytes(VALUE_STORED_SIZE);
    ev_store_value(&v, bytes.data());
    return bytes;
}

constexpr uint16_t LAST_X = 8297, LAST_Y = 8298, EVAL_STATUS = 8288, JUDGE_STRING = 8217;

TEST_F(VarStoreTest, SystemNumbersSetAgainAndAgainEndInTheRecordWhereTheyWereFirstWritten) {
    const uint16_t runtime = get_le16(block + 2);
    Value x, y, n;
    for (int i = 1; i <= 50; ++i) {
        ev_make_int_value(i, &x);
        ASSERT_EQ(exvar_store_value(LAST_X, &x), 0);
        ev_make_real_value(i + 0.5, &y);
        ASSERT_EQ(exvar_store_value(LAST_Y, &y), 0);
        ev_make_int_value(i, &n);
        ASSERT_EQ(exvar_store_value(EVAL_STATUS, &n), 0);
        ASSERT_EQ(exvar_store_value(JUDGE_STRING, &n), 0);
        Value back;
        ASSERT_TRUE(exvar_load_value(LAST_X, &back));
        EXPECT_EQ(back.u.integer, i);
        ASSERT_TRUE(exvar_load_value(LAST_Y, &back));
        EXPECT_EQ(back.u.real, i + 0.5);
    }
    ASSERT_EQ(exvar_delete_value(EVAL_STATUS), 0);
    Value back;
    EXPECT_FALSE(exvar_load_value(EVAL_STATUS, &back)) << "a deleted number is not held on";
    Value text;
    ASSERT_TRUE(ev_make_text_value(&text, "typed"));
    ASSERT_EQ(exvar_store_value(JUDGE_STRING, &text), 0);
    ASSERT_TRUE(exvar_load_value(JUDGE_STRING, &back));
    EXPECT_EQ(text_of(back), "typed") << "a text takes the place of a held number";
    ASSERT_EQ(exvar_save(block), 0);
    Value stored_text;
    ASSERT_TRUE(exvar_load_value(JUDGE_STRING, &stored_text));
    const Items expected = {{LAST_X, stored_form(x)}, {LAST_Y, stored_form(y)}, {JUDGE_STRING, stored_form(stored_text)}};
    EXPECT_EQ(record_items(runtime), expected);
    ev_free_value(&text);
}

TEST_F(VarStoreTest, AStoreEndedWithoutASaveIsRestoredWithItsLastSystemNumbers) {
    Value x;
    ev_make_int_value(1, &x);
    ASSERT_EQ(exvar_store_value(LAST_X, &x), 0);
    uint8_t saved[VAR_SAVED_BLOCK_SIZE];
    ASSERT_EQ(exvar_save(saved), 0);
    for (int i = 2; i <= 9; ++i) {
        ev_make_int_value(i, &x);
        ASSERT_EQ(exvar_store_value(LAST_X, &x), 0);
    }
    exvar_end();
    ASSERT_EQ(exvar_restore(saved, sizeof saved), 0);
    Value back;
    ASSERT_TRUE(exvar_load_value(LAST_X, &back));
    EXPECT_EQ(back.u.integer, 9);
}

// A text of a record is read in place with the length its value gives only where the
// record bears it out; a wrong stored length never leads past the record.
TEST_F(VarStoreTest, ARecordsTextReadInPlaceNeverReadsPastItsRecord) {
    const std::string text = "the title of the piece";
    const auto whole = static_cast<int32_t>(text.size() + 1);
    const int32_t lengths[] = {whole, 4000, 5, 0, -7};
    for (int32_t length : lengths) {
        Value v;
        world_text(&v, PIECE, LONG_TEXT, text);
        v.length = length;
        EXPECT_EQ(EvTextReader(&v).view(), text) << "stored length " << length;
    }
    // A record without the text's zero reads as the empty text.
    constexpr uint16_t UNENDED = 14;
    put_record(PIECE, UNENDED, std::vector<uint8_t>(text.begin(), text.end()));
    Value unended;
    world_text(&unended, PIECE, UNENDED, text);
    EXPECT_EQ(EvTextReader(&unended).view(), "");
    // A long text the store spilled into a record of the user records file.
    Value spilled;
    ASSERT_EQ(ev_make_text_value(&spilled, text.c_str()), 1);
    ASSERT_EQ(exvar_spill(&spilled), 0);
    ASSERT_EQ(spilled.kind, SK_RECORDS);
    EXPECT_EQ(EvTextReader(&spilled).view(), text);
    exvar_free_spilled(&spilled);
}

} // namespace
