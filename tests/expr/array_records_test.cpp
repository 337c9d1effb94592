// The array of ArraySet and ArrayGet in the user records file: a session that sets the
// array and user variables (across saves, commits, an end and a restore, an Initialize
// and a restore over an array record that is not a plain group of items) reads back every
// element and variable as it was set, after each save too, and leaves a file that opens
// again and gives the same values. Numbers set and read through the store's entries for
// the array in memory, where they answer, leave the file the whole way leaves. A table of
// edits (new elements at the end and before others, element 0 and the last, elements
// set again, saves, commits and restores) reads back as a model of it does, leaves in
// the array's record the group the model makes, and leaves the file that putting each
// element through the group layer leaves; an array record that is damaged is read only
// as far as it is whole, and an element set into it reads back.
#include "expr/var_fixture.h"

#include "expr/ev_run.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace {

constexpr uint32_t ICON = 0x00010010;

std::vector<uint8_t> stored_number(int32_t n) {
    Value v;
    ev_make_int_value(n, &v);
    std::vector<uint8_t> stored(VALUE_STORED_SIZE);
    ev_store_value(&v, stored.data());
    return stored;
}

// Appends an item's header (of the length given) and the data given, padded to even.
void append_item(std::vector<uint8_t>* group, uint16_t tag, uint16_t length,
                 const std::vector<uint8_t>& data) {
    uint8_t head[4];
    put_le16(head, tag);
    put_le16(head + 2, length);
    group->insert(group->end(), head, head + 4);
    group->insert(group->end(), data.begin(), data.end());
    if (data.size() % 2) group->push_back(0);
}

class ArrayRecordsTest : public VarStoreTest {
  protected:
    void set(int32_t index, const Value& v, const std::string& reads_as) {
        Value result;
        const bool number = v.type == VT_INTEGER || v.type == VT_REAL;
        if (in_memory && number && exvar_array_set_number(index, &v)) result = v;
        else exvar_array_set(index, &v, &result);
        ASSERT_EQ(ev_error(), 0) << index;
        EXPECT_EQ(text_of(result), reads_as) << index;
        ev_free_value(&result);
        model[index] = reads_as;
    }
    // The k-th value of a cycle of kinds: a text that spills, an integer, a real, a short
    // text and the empty text.
    void set_kind(int32_t index, int k) {
        Value v;
        switch (k % 5) {
        case 0: {
            const std::string text = "element " + std::to_string(k) + " with a text long enough to spill";
            ASSERT_TRUE(ev_make_text_value(&v, text.c_str()));
            set(index, v, text);
            break;
        }
        case 1:
            ev_make_int_value(k * k, &v);
            set(index, v, std::to_string(k * k));
            break;
        case 2: {
            ev_make_real_value(k + 0.25, &v);
            char text[32];
            std::snprintf(text, sizeof text, "%d.25", k);
            set(index, v, text);
            break;
        }
        case 3: {
            const std::string text = "e" + std::to_string(k);
            ASSERT_TRUE(ev_make_text_value(&v, text.c_str()));
            set(index, v, text);
            break;
        }
        default:
            ev_init_value(&v);
            set(index, v, "");
            break;
        }
        ev_free_value(&v);
    }
    void expect_model() {
        for (const auto& [index, text] : model) {
            Value back;
            if (!in_memory || !exvar_array_get_number(index, &back)) exvar_array_get(index, &back);
            EXPECT_EQ(text_of(back), text) << index;
            ev_free_value(&back);
        }
    }
    void expect_user_variables() {
        if (user_text.empty()) return;
        EXPECT_EQ(text_of(read(1)), std::to_string(user_number));
        EXPECT_EQ(text_of(read(3)), user_text);
    }
    void save_and_commit() {
        ASSERT_EQ(exvar_save(saved), 0);
        ASSERT_EQ(rm_commit_file(RM_USER_RECORDS_SLOT), 0);
        expect_model();
        expect_user_variables();
    }
    void user_variables(int k) {
        user_number = k;
        user_text = "a user text long enough to spill, " + std::to_string(k);
        ASSERT_EQ(exvar_set_number(ICON, 0, 1, k), 0);
        ASSERT_EQ(write_text(3, user_text), 0);
    }

    // The session, begun in the fixture's store and ended with the file closed.
    void session();

    bool in_memory = false;  // numbers go through exvar_array_set_number and _get_number
    std::map<int32_t, std::string> model;
    int user_number = 0;
    std::string user_text;
    uint8_t saved[VAR_SAVED_BLOCK_SIZE] = {};
    std::vector<uint8_t> reopened;  // the file left, opened again: it outlives the slot
};

void ArrayRecordsTest::session() {
    // New items in a scattered order, then each set again: texts give way to numbers and
    // numbers to texts.
    for (int k = 0; k < 60; ++k) {
        set_kind((k * 37) % 211, k);
        if (k % 10 == 0) user_variables(k);
    }
    for (int k = 0; k < 60; ++k) set_kind((k * 37) % 211, k + 2);
    expect_model();
    save_and_commit();

    // After a commit: the first change takes new space, the next ones keep it.
    for (int k = 0; k < 31; ++k) {
        set_kind((k * 53) % 307, k + 1);
        if (k % 7 == 0) user_variables(100 + k);
    }
    set_kind(2500, 0);
    set_kind(0, 1);
    expect_model();
    save_and_commit();

    // After a commit only elements that are there change, between texts that take new
    // records: the first change moves the array's record before the texts take theirs.
    for (int k = 0; k < 10; ++k) {
        set_kind((k * 37) % 211, 5 * k);
        user_variables(200 + k);
    }
    expect_model();
    save_and_commit();

    // Ended and restored: the array comes back from its record.
    exvar_end();
    ASSERT_EQ(exvar_restore(saved, sizeof saved), 0);
    expect_model();
    for (int k = 0; k < 15; ++k) set_kind((k * 29) % 401, k + 3);
    expect_model();
    save_and_commit();

    // Initialize starts an empty array in a new record.
    ASSERT_EQ(exvar_initialize(), 0);
    model.clear();
    user_text.clear();
    Value back;
    exvar_array_get(37, &back);
    EXPECT_EQ(text_of(back), "");
    for (int k = 0; k < 12; ++k) set_kind(k * 3, k);
    expect_model();
    save_and_commit();

    // An array record that is not a plain group of the array's items: an item of another
    // length, a tag past the array and a second item of one tag. Only a first item of 22
    // bytes is an element.
    exvar_end();
    const uint16_t array = get_le16(saved + 8);
    std::vector<uint8_t> odd;
    auto item = [&odd](uint16_t tag, const std::vector<uint8_t>& data) {
        append_item(&odd, tag, static_cast<uint16_t>(data.size()), data);
    };
    item(4, stored_number(44));
    item(9, {'a', 'b', 'c'});
    item(3001, stored_number(5));
    item(4, stored_number(99));
    odd.push_back(0);
    odd.push_back(0);
    put_record(RM_USER_RECORDS_SLOT, array, odd);
    ASSERT_EQ(exvar_restore(saved, sizeof saved), 0);
    model = {{3, "44"}, {8, ""}};
    expect_model();
    set_kind(8, 1);
    set_kind(3, 3);
    set_kind(20, 0);
    set_kind(3, 2);
    expect_model();
    save_and_commit();
    exvar_end();
    EXPECT_EQ(rm_close_file(RM_USER_RECORDS_SLOT), 0);

    // The file as it was left opens again and gives the values of the last save.
    reopened = records;
    ASSERT_EQ(rm_open_memory(&reopened, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    ASSERT_EQ(exvar_restore(saved, sizeof saved), 0);
    expect_model();
    expect_user_variables();
}

TEST_F(ArrayRecordsTest, ASessionOfArraysAndVariablesWritesTheRecordsFileAsItAlways) { session(); }

TEST_F(ArrayRecordsTest, NumbersSetAndReadInMemoryLeaveTheFileOfTheWholeWay) {
    session();
    const std::vector<uint8_t> whole_way = records;
    // A store begun afresh over empty files.
    TearDown();
    records.clear();
    piece.clear();
    library.clear();
    SetUp();
    model.clear();
    user_text.clear();
    user_number = 0;
    in_memory = true;
    session();
    EXPECT_EQ(records, whole_way);
}

// One edit of the array: an element set (through the whole way or the entries in
// memory), the store saved and the file committed, or the store ended and restored from
// its saved block, which reads the array back from the bytes of its record.
struct ArrayEdit {
    enum Kind { SET, SET_IN_MEMORY, SAVE_AND_COMMIT, RESTORE } kind;
    int32_t index = 0;
    int32_t number = 0;
    const char* text = nullptr; // a short text (kept inline) instead of the number
};

std::vector<ArrayEdit> array_edits() {
    using E = ArrayEdit;
    std::vector<E> edits;
    // New elements at the end, before the others, the first and the last element.
    for (int32_t k = 0; k < 40; ++k)
        edits.push_back({E::SET, 100 + 3 * k, k});
    edits.push_back({E::SET, 0, -1});
    edits.push_back({E::SET, 2500, 2500});
    edits.push_back({E::SET, 50, 0, "short"});
    edits.push_back({E::SET, 1, 0, "ab"});
    // Set again: numbers for texts and texts for numbers, through both ways.
    edits.push_back({E::SET, 50, 5000});
    edits.push_back({E::SET, 103, 0, "txt"});
    for (int32_t k = 0; k < 40; k += 7)
        edits.push_back({E::SET_IN_MEMORY, 100 + 3 * k, 7 * k});
    edits.push_back({E::SET_IN_MEMORY, 2500, -2500});
    // A new element after elements changed in memory only.
    edits.push_back({E::SET, 2, 2});
    edits.push_back({E::SAVE_AND_COMMIT});
    // After a commit: the first change writes the record anew, the next ones keep it.
    edits.push_back({E::SET_IN_MEMORY, 0, 10});
    edits.push_back({E::SET, 1, 11});
    edits.push_back({E::SET_IN_MEMORY, 2500, 12});
    edits.push_back({E::SAVE_AND_COMMIT});
    edits.push_back({E::SET, 2499, 13});
    edits.push_back({E::RESTORE});
    for (int32_t k = 0; k < 30; ++k)
        edits.push_back({k % 2 ? E::SET : E::SET_IN_MEMORY, 1000 + 11 * (k % 15), k});
    edits.push_back({E::SAVE_AND_COMMIT});
    edits.push_back({E::RESTORE});
    edits.push_back({E::SET, 0, 0, "again"});
    edits.push_back({E::SET, 2498, 14});
    edits.push_back({E::SAVE_AND_COMMIT});
    return edits;
}

class ArrayEditsTest : public VarStoreTest {
  protected:
    // The value of an edit in the form the store keeps.
    static Value value_of(const ArrayEdit& e) {
        Value v;
        if (e.text) {
            EXPECT_TRUE(ev_make_text_value(&v, e.text));
            EXPECT_EQ(exvar_spill(&v), 0);
        } else {
            ev_make_int_value(e.number, &v);
        }
        return v;
    }
    static std::string reads_as(const ArrayEdit& e) {
        return e.text ? e.text : std::to_string(e.number);
    }

    uint16_t array_record() const { return get_le16(block + 8); }
    std::vector<uint8_t> record_bytes(uint16_t number) {
        const RecordId id = rm_id(RM_USER_RECORDS_SLOT, number);
        std::vector<uint8_t> bytes(static_cast<size_t>(rm_record_size(id)));
        EXPECT_EQ(rm_read_bytes(id, 0, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
        return bytes;
    }
    void save_and_commit() {
        ASSERT_EQ(exvar_save(block), 0);
        ASSERT_EQ(rm_commit_file(RM_USER_RECORDS_SLOT), 0);
    }
    void restore() {
        exvar_end();
        ASSERT_EQ(exvar_restore(block, sizeof block), 0);
    }
    void expect_elements(const std::map<int32_t, std::string>& model) {
        for (int32_t index : {0, 1, 2, 3, 99, 100, 2497, 2498, 2499, 2500}) {
            if (model.count(index) == 0) {
                Value back;
                exvar_array_get(index, &back);
                EXPECT_EQ(text_of(back), "") << index;
                ev_free_value(&back);
            }
        }
        for (const auto& [index, text] : model) {
            Value back;
            exvar_array_get(index, &back);
            EXPECT_EQ(text_of(back), text) << index;
            ev_free_value(&back);
        }
    }
    // The file the store closes, the edits made through the store.
    std::vector<uint8_t> edits_through_store(const std::vector<ArrayEdit>& edits) {
        std::map<int32_t, std::string> model;
        std::vector<std::pair<int32_t, std::vector<uint8_t>>>
            items; // the model's group, in the order first set
        for (const ArrayEdit& e : edits) {
            switch (e.kind) {
            case ArrayEdit::SET:
            case ArrayEdit::SET_IN_MEMORY: {
                Value v = value_of(e);
                Value result;
                ev_init_value(&result);
                // The entries in memory take a number only for an element that is there.
                if (e.kind != ArrayEdit::SET_IN_MEMORY || !exvar_array_set_number(e.index, &v))
                    exvar_array_set(e.index, &v, &result);
                EXPECT_EQ(ev_error(), 0);
                ev_free_value(&result);
                std::vector<uint8_t> stored(VALUE_STORED_SIZE);
                ev_store_value(&v, stored.data());
                ev_free_value(&v);
                model[e.index] = reads_as(e);
                Value back;
                exvar_array_get(e.index, &back);
                EXPECT_EQ(text_of(back), model[e.index]) << e.index;
                ev_free_value(&back);
                auto at = std::find_if(items.begin(), items.end(),
                                       [&](const auto& item) { return item.first == e.index; });
                if (at == items.end())
                    items.push_back({e.index, stored});
                else
                    at->second = stored;
                break;
            }
            case ArrayEdit::SAVE_AND_COMMIT: {
                save_and_commit();
                std::vector<uint8_t> group;
                for (const auto& [index, stored] : items)
                    append_item(&group, static_cast<uint16_t>(index + 1), VALUE_STORED_SIZE, stored);
                group.insert(group.end(), 2, 0);
                EXPECT_EQ(record_bytes(array_record()), group);
                expect_elements(model);
                break;
            }
            case ArrayEdit::RESTORE:
                restore();
                expect_elements(model);
                break;
            }
        }
        exvar_end();
        EXPECT_EQ(rm_close_file(RM_USER_RECORDS_SLOT), 0);
        return records;
    }
    // The file the store closes, each element put through the group layer at once.
    std::vector<uint8_t> edits_through_group_layer(const std::vector<ArrayEdit>& edits) {
        for (const ArrayEdit& e : edits) {
            switch (e.kind) {
            case ArrayEdit::SET:
            case ArrayEdit::SET_IN_MEMORY: {
                Value v = value_of(e);
                uint8_t stored[VALUE_STORED_SIZE];
                ev_store_value(&v, stored);
                ev_free_value(&v);
                EXPECT_EQ(fg_put_block(rm_id(RM_USER_RECORDS_SLOT, array_record()),
                                       static_cast<uint16_t>(e.index + 1), stored, sizeof stored),
                          0);
                break;
            }
            case ArrayEdit::SAVE_AND_COMMIT:
                save_and_commit();
                break;
            case ArrayEdit::RESTORE:
                restore();
                break;
            }
        }
        exvar_end();
        EXPECT_EQ(rm_close_file(RM_USER_RECORDS_SLOT), 0);
        return records;
    }
    // A store begun afresh over empty files.
    void begin_again() {
        TearDown();
        records.clear();
        piece.clear();
        library.clear();
        SetUp();
    }
};

TEST_F(ArrayEditsTest, ATableOfEditsReadsAsItsModelAndWritesTheFileOfTheGroupLayer) {
    const std::vector<ArrayEdit> edits = array_edits();
    const std::vector<uint8_t> through_store = edits_through_store(edits);
    begin_again();
    const std::vector<uint8_t> through_group_layer = edits_through_group_layer(edits);
    EXPECT_EQ(through_store, through_group_layer);
}

TEST_F(ArrayEditsTest, EveryElementSetOneAfterAnotherReadsBackAndWritesTheFileOfTheGroupLayer) {
    std::vector<ArrayEdit> edits;
    for (int32_t index = 0; index <= 2500; ++index)
        edits.push_back({ArrayEdit::SET, index, 7 * index});
    edits.push_back({ArrayEdit::SAVE_AND_COMMIT});
    edits.push_back({ArrayEdit::RESTORE});
    edits.push_back({ArrayEdit::SET, 1250, -1});
    edits.push_back({ArrayEdit::SAVE_AND_COMMIT});
    const std::vector<uint8_t> through_store = edits_through_store(edits);
    begin_again();
    EXPECT_EQ(through_store, edits_through_group_layer(edits));
}

struct DamagedArray {
    const char* what;
    std::vector<uint8_t> record;
    std::map<int32_t, std::string> reads; // elements that read as a value; the others read as empty
};

std::vector<DamagedArray> damaged_arrays() {
    std::vector<DamagedArray> cases;
    auto whole = [](std::vector<uint8_t>* g, uint16_t tag, int32_t n) {
        append_item(g, tag, VALUE_STORED_SIZE, stored_number(n));
    };
    const std::vector<uint8_t> end = {0, 0};
    {
        DamagedArray c{"an item that runs past the record", {}, {{0, "11"}}};
        whole(&c.record, 1, 11);
        append_item(&c.record, 2, VALUE_STORED_SIZE, std::vector<uint8_t>(10, 7));
        cases.push_back(c);
    }
    {
        DamagedArray c{"a length above the item limit", {}, {{0, "11"}}};
        whole(&c.record, 1, 11);
        append_item(&c.record, 3, 0xFFFF, stored_number(33));
        c.record.insert(c.record.end(), end.begin(), end.end());
        cases.push_back(c);
    }
    {
        DamagedArray c{"no end tag", {}, {{0, "11"}, {1, "22"}}};
        whole(&c.record, 1, 11);
        whole(&c.record, 2, 22);
        cases.push_back(c);
    }
    {
        DamagedArray c{"an end tag before the last item", {}, {{0, "11"}}};
        whole(&c.record, 1, 11);
        c.record.insert(c.record.end(), end.begin(), end.end());
        whole(&c.record, 2, 22);
        c.record.insert(c.record.end(), end.begin(), end.end());
        cases.push_back(c);
    }
    {
        // More items than the array has elements: tags past the last element, and the
        // first of two items of one tag.
        DamagedArray c{
            "items past the array's last element", {}, {{0, "11"}, {2500, "2501"}, {4, "44"}}};
        whole(&c.record, 1, 11);
        for (uint16_t tag = 2501; tag < 2600; ++tag)
            whole(&c.record, tag, tag);
        whole(&c.record, 0xFFFF, 9);
        whole(&c.record, 5, 44);
        whole(&c.record, 5, 45);
        c.record.insert(c.record.end(), end.begin(), end.end());
        cases.push_back(c);
    }
    {
        DamagedArray c{"an item shorter than a value", {}, {{1, "22"}}};
        append_item(&c.record, 1, 10, std::vector<uint8_t>(10, 1));
        whole(&c.record, 2, 22);
        c.record.insert(c.record.end(), end.begin(), end.end());
        cases.push_back(c);
    }
    cases.push_back({"a record of one byte", {0x01}, {}});
    cases.push_back({"a header cut short", {0x01, 0x00, 0x16}, {}});
    return cases;
}

TEST_F(ArrayEditsTest, ADamagedArrayRecordReadsAsFarAsItIsWholeAndTakesNewElements) {
    for (const DamagedArray& c : damaged_arrays()) {
        SCOPED_TRACE(c.what);
        exvar_end();
        put_record(RM_USER_RECORDS_SLOT, array_record(), c.record);
        ASSERT_EQ(exvar_restore(block, sizeof block), 0);
        std::map<int32_t, std::string> model = c.reads;
        expect_elements(model);
        for (const auto& [index, number] :
             {std::pair{7, 77}, std::pair{0, 5}, std::pair{2500, 6}}) {
            Value v, result;
            ev_make_int_value(number, &v);
            exvar_array_set(index, &v, &result);
            EXPECT_EQ(ev_error(), 0);
            ev_free_value(&result);
            model[index] = std::to_string(number);
        }
        expect_elements(model);
        save_and_commit();
        restore();
        expect_elements(model);
    }
}

} // namespace
