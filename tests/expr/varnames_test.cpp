// The name index of the piece's user variables: built from the name group, or taken
// from a stored index when that passes its check.
#include "expr/var_fixture.h"

#include "base/ht.h"

namespace {

class VarNamesTest : public VarStoreTest {
protected:
    void TearDown() override {
        var_free_name_index(PIECE);
        VarStoreTest::TearDown();
    }
    void expect_lookups() {
        EXPECT_EQ(var_find_user_by_name(PIECE, "score"), 1);
        EXPECT_EQ(var_find_user_by_name(PIECE, "SCORE"), 1);
        EXPECT_EQ(var_find_user_by_name(PIECE, "Title"), 2);
        EXPECT_EQ(var_find_user_by_name(PIECE, "gone"), 0) << "a deleted slot has no name";
        EXPECT_EQ(var_find_user_by_name(PIECE, "other"), 0);
        EXPECT_EQ(var_find_any_by_name(0x00010010, "pi"), 8261);
    }
    // The slots of an index built as the module builds it, as a stored record.
    std::vector<uint8_t> stored_index() {
        HashTable t{};
        EXPECT_EQ(ht_create(&t, 3), 1);
        EXPECT_EQ(ht_insert(&t, "SCORE", 1), 1);
        EXPECT_EQ(ht_insert(&t, "TITLE", 2), 1);
        auto* p = static_cast<const uint8_t*>(win::GlobalLock(t.block));
        uint32_t entry = mem_size(t.block) / static_cast<uint32_t>(t.count);
        std::vector<uint8_t> slots(2 * static_cast<size_t>(t.count));
        for (int32_t i = 0; i < t.count; ++i) put_le16(&slots[2 * i], get_le16(p + entry * i));
        win::GlobalUnlock(t.block);
        ht_free(&t);
        return slots;
    }
};

TEST_F(VarNamesTest, TheBuiltIndexAndTheNameGroupScanAnswerTheSame) {
    name(PIECE, 3, "%");
    expect_lookups();
    ASSERT_EQ(var_build_name_index(PIECE), 1);
    EXPECT_EQ(var_indexed_world(), PIECE);
    expect_lookups();
}

TEST_F(VarNamesTest, ASoundStoredIndexIsUsedAsItIs) {
    name(PIECE, 3, "%");
    put_record(PIECE, 20, stored_index());
    ASSERT_EQ(var_load_name_index_from(PIECE, 20), 0);
    expect_lookups();
    // An empty but sound index is what the piece says: nothing is found through it.
    put_record(PIECE, 21, std::vector<uint8_t>(22, 0));
    ASSERT_EQ(var_load_name_index_from(PIECE, 21), 0);
    EXPECT_EQ(var_find_user_by_name(PIECE, "score"), 0);
}

TEST_F(VarNamesTest, ADamagedStoredIndexIsRebuiltFromTheNameGroup) {
    name(PIECE, 3, "%");
    std::vector<uint8_t> foreign_id = stored_index();
    put_le16(&foreign_id[0], 9000);
    std::vector<uint8_t> full(22, 0);
    for (size_t i = 0; i < full.size(); i += 2) put_le16(&full[i], 1);
    const std::vector<uint8_t> damaged[] = {
        std::vector<uint8_t>(20, 0),  // 10 slots: too small
        std::vector<uint8_t>(24, 0),  // 12 slots: not a prime
        std::vector<uint8_t>(23, 0),  // odd size
        full,                         // no empty slot
        foreign_id,                   // an id beyond the user variables
    };
    uint16_t record = 30;
    for (const auto& bytes : damaged) {
        put_record(PIECE, record, bytes);
        ASSERT_EQ(var_load_name_index_from(PIECE, record), 0) << record;
        expect_lookups();
        ++record;
    }
}

// A name item holds the name with its zero or without it; either way the whole name is
// the variable's, through the index and the scan, in resolution and in reference texts.
TEST_F(VarNamesTest, ANameItemWithOrWithoutItsZeroHoldsTheWholeName) {
    for (const bool zero : {true, false}) {
        SCOPED_TRACE(zero ? "with its zero" : "without its zero");
        const std::string text = "Score";
        ASSERT_EQ(fg_put_block(rm_id(PIECE, NAMES), 1, text.c_str(), static_cast<uint32_t>(text.size() + (zero ? 1 : 0))), 0);
        char got[VAR_NAME_LIMIT + 1];
        EXPECT_EQ(var_get_name(PIECE, 1, got, sizeof got), 5);
        EXPECT_STREQ(got, "Score");
        char cut[4];
        EXPECT_EQ(var_get_name(PIECE, 1, cut, sizeof cut), 3);
        EXPECT_STREQ(cut, "Sco");
        for (const bool indexed : {false, true}) {
            if (indexed) {
                ASSERT_EQ(var_build_name_index(PIECE), 1);
            }
            EXPECT_EQ(var_find_user_by_name(PIECE, "score"), 1) << indexed;
            EXPECT_EQ(var_find_user_by_name(PIECE, "Scor"), 0) << indexed;
            uint32_t ref = 0;
            EXPECT_EQ(ev_resolve_variable_ref(0x00010010, "Score", nullptr, 0, &ref), 0) << indexed;
            EXPECT_EQ(ref, 1u << 16);
            char reference[64];
            ev_reference_text(0x00010010, ref, reference, sizeof reference);
            EXPECT_STREQ(reference, "Score");
        }
        var_free_name_index(PIECE);
    }
}

TEST_F(VarNamesTest, WithoutAnyNamesThereIsNothingToBuildFrom) {
    var_set_world_groups(PIECE, 0, VALUES);
    EXPECT_EQ(var_load_name_index_from(PIECE, 0), 5002);
    EXPECT_EQ(var_indexed_world(), 0);
    var_set_world_groups(PIECE, NAMES, VALUES);
}

} // namespace
