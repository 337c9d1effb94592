// The array of ArraySet and ArrayGet in the user records file: a session that sets the
// array and user variables (across saves, commits, an end and a restore, an Initialize
// and a restore over an array record that is not a plain group of items) reads back every
// element and variable as it was set, after each save too, and leaves a file that opens
// again and gives the same values. Numbers set and read through the store's entries for
// the array in memory, where they answer, leave the file the whole way leaves.
#include "expr/var_fixture.h"

#include "expr/ev_run.h"

#include <cstdio>
#include <map>

namespace {

constexpr uint32_t ICON = 0x00010010;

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
        uint8_t head[4];
        put_le16(head, tag);
        put_le16(head + 2, static_cast<uint16_t>(data.size()));
        odd.insert(odd.end(), head, head + 4);
        odd.insert(odd.end(), data.begin(), data.end());
        if (data.size() % 2) odd.push_back(0);
    };
    auto number = [](int32_t n) {
        Value v;
        ev_make_int_value(n, &v);
        std::vector<uint8_t> stored(VALUE_STORED_SIZE);
        ev_store_value(&v, stored.data());
        return stored;
    };
    item(4, number(44));
    item(9, {'a', 'b', 'c'});
    item(3001, number(5));
    item(4, number(99));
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

} // namespace
