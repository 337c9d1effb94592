// A live variable store over a user records file in memory (slot 23) and a piece world
// in memory (slot 1) with its name group, value group and initial values. Without the
// engine the store keeps its records through the record store's own operations.
#pragma once

#include "base/bytes.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/ev_sysfunc.h"
#include "expr/var.h"
#include "expr/varstore.h"
#include "store/fg.h"
#include "store/rm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Base for tests that need a running store. SetUp opens the files, builds the tables, writes the
// piece's records and starts the store last, when all it draws on is in place; TearDown ends the
// store before the files close. A derived class with its own TearDown has to call this one.
class VarStoreTest : public ::testing::Test {
protected:
    // The world's slot is also the upper half of an icon id: 0x00010010 belongs to the piece,
    // 0x00020005 to the library.
    static constexpr int PIECE = 1;
    static constexpr int LIBRARY = 2;
    static constexpr uint16_t NAMES = 10, VALUES = 11, INITIAL = 12, LONG_TEXT = 13;

    void SetUp() override {
        ASSERT_EQ(rm_init(), 1);
        rm_set_budget(64 << 20);
        ASSERT_EQ(rm_open_memory(&records, RM_USER_RECORDS_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 1), 0);
        ASSERT_EQ(rm_open_memory(&piece, PIECE, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_PIECE, 1), 0);
        ASSERT_EQ(rm_open_memory(&library, LIBRARY, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_PIECE, 1), 0);
        ASSERT_EQ(sv_build_table(), 1);
        ASSERT_EQ(ev_build_sysfunc_table(), 1);
        ev_install_system_host();
        // The piece: score (1, initial 7) and title (2, a text of the piece's world).
        name(PIECE, 1, "score");
        name(PIECE, 2, "title");
        put_text_record(PIECE, LONG_TEXT, "the title of the piece");
        // Stored values stand one after another by variable id: score (1) at offset 0, title (2)
        // at VALUE_STORED_SIZE.
        std::vector<uint8_t> initial(2 * VALUE_STORED_SIZE, 0);
        Value v;
        ev_make_int_value(7, &v);
        ev_store_value(&v, initial.data());
        world_text(&v, PIECE, LONG_TEXT, "the title of the piece");
        ev_store_value(&v, initial.data() + VALUE_STORED_SIZE);
        put_record(PIECE, INITIAL, initial);
        var_set_world_groups(PIECE, NAMES, VALUES);
        exvar_set_piece(PIECE, INITIAL);
        ASSERT_EQ(exvar_begin(block), 0);
    }
    void TearDown() override {
        exvar_end();
        var_set_world_groups(PIECE, 0, 0);
        var_set_world_groups(LIBRARY, 0, 0);
        exvar_set_piece(0, 0);
        ev_set_host(nullptr);
        rm_close_all();
    }

    // Makes a value that only points to a record, so there is nothing to free. The length counts
    // the zero.
    static void world_text(Value* v, int world, uint16_t record, const std::string& text) {
        ev_init_value(v);
        v->kind = SK_WORLD;
        v->length = static_cast<int32_t>(text.size() + 1);
        v->u.record.number = record;
        v->u.record.slot = static_cast<uint16_t>(world);
    }
    void put_record(int world, uint16_t number, const std::vector<uint8_t>& bytes) {
        MemHandle block = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(rm_write_record(rm_id(world, number), block, static_cast<int32_t>(bytes.size())), 0);
        rm_release_record(rm_id(world, number), 0);
    }
    void put_text_record(int world, uint16_t number, const std::string& text) {
        put_record(world, number, std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1));
    }
    void name(int world, uint16_t id, const std::string& text) {
        ASSERT_EQ(fg_put_block(rm_id(world, NAMES), id, text.c_str(), static_cast<uint32_t>(text.size() + 1)), 0);
    }
    void initial_value(int world, uint16_t id, const Value& v) {
        uint8_t stored[VALUE_STORED_SIZE];
        ev_store_value(&v, stored);
        ASSERT_EQ(fg_put_block(rm_id(world, VALUES), id, stored, sizeof stored), 0);
    }
    static std::string text_of(const Value& v) {
        // Works on a copy, so the conversion leaves the caller's value alone; a number comes out
        // as its text, 5 as "5".
        Value copy;
        ev_copy_value(&copy, &v);
        ev_convert_value(&copy, VT_STRING);
        std::string s = exvar_lock_text(&copy);
        exvar_unlock_text(&copy);
        ev_free_value(&copy);
        return s;
    }
    // Reads a variable on behalf of an icon of the piece.
    static Value read(uint16_t id, uint32_t icon = 0x00010010) {
        Value v;
        exvar_get(icon, 0, id, &v);
        return v;
    }
    static int32_t write_text(uint16_t id, const std::string& text, uint32_t icon = 0x00010010) {
        return exvar_set_string(icon, 0, id, text.c_str());
    }

    // The bytes behind the open memory files, held as members so that they outlive the files,
    // which TearDown closes.
    std::vector<uint8_t> records, piece, library;
    // Filled by exvar_begin and exvar_save. Tests read the values record's number from its first
    // two bytes and the run-time values record's from the next two, low byte first.
    uint8_t block[VAR_SAVED_BLOCK_SIZE] = {};
};
