// The run lifecycle over a table of fake modules: begin, roll-back, save, restore.
#include "engine_fixture.h"

#include "base/bytes.h"
#include "builder/recfile.h"

#include <array>
#include <utility>

using namespace engine_test;

namespace {

// These tests drive a run through begin, save, restore, restart and stop against a table of fake
// modules. Each fake appends an entry to the shared log `seen` for every message it gets, and the
// tests filter that log by message to check who was called and in what order. The globals `sizes`
// and `fail_module` with its message and code steer what the fakes answer, so a test sets them
// before it calls the engine. The log keeps growing across calls, and a test that wants the
// messages of one step alone has to clear it just before that step.
struct Seen {
    int module;
    uint32_t message;
    int16_t size;
    int16_t first_start;
    std::vector<uint8_t> block;  // message 2: the stored bytes handed over
    bool saving;                 // the records were being saved
};

std::vector<Seen> seen;
// The size each fake module answers on message 1 and expects on message 2.
std::array<int16_t, EX_MODULE_COUNT + 1> sizes;
// A module that fails the message given with the code given.
int fail_module = 0;
// Neither this nor `fail_code` is reset between tests. That does no harm, because they are looked
// at only for the module in `fail_module`, and its value 0 matches no module: they count from 1.
uint32_t fail_message = 0;
int fail_code = 0;

// The module number is a template parameter, so every table entry is a function of its own that
// knows which module it plays without any data being passed in.
template <int N> int fake_module(ModuleMessage* m) {
    Seen s{N, m->message, m->block_size, m->first_start, {}, ex_saving_records()};
    // The bytes are copied into the log, so the checks made after the engine call do not depend on
    // its buffer still holding them.
    if (m->message == EX_MSG_RESTORE && m->block) s.block.assign(m->block, m->block + m->block_size);
    seen.push_back(s);
    // The failure comes after the log entry, so the failing module still shows in `order_of`. It
    // also comes before the switch, so a failing module writes no block.
    if (N == fail_module && m->message == fail_message) return fail_code;
    switch (m->message) {
    case EX_MSG_BEGIN:
        // The fake reports its size and fills that many bytes. Module 3 has size 9 and writes 30,
        // 31 and so on up to 38, so a byte tells both its module and its place in the block.
        m->block_size = sizes[N];
        for (int i = 0; i < sizes[N]; ++i) m->block[i] = static_cast<uint8_t>(N * 10 + i);
        return 0;
    // The floor of 1 matches the one-byte item that is stored for a module without state: module 5
    // has size 0 and accepts a block of 1 byte. A block of any other size is refused as a
    // mismatch.
    case EX_MSG_RESTORE: return m->block_size == std::max<int16_t>(sizes[N], 1) ? 0 : EX_ERR_MISMATCH;
    case EX_MSG_SAVE:
        // The save stamps the block, so that a restore can tell it saw the saved bytes.
        if (m->block_size > 0) m->block[0] = static_cast<uint8_t>(0xA0 + N);
        return 0;
    default: return 0;
    }
}

template <size_t... I> std::array<ExModule, EX_MODULE_COUNT> make_table(std::index_sequence<I...>) {
    return {ExModule{"fake", 0, fake_module<static_cast<int>(I) + 1>}...};
}
const std::array<ExModule, EX_MODULE_COUNT> fake_table = make_table(std::make_index_sequence<EX_MODULE_COUNT>{});

// The modules that got `message`, in the order they got it.
std::vector<int> order_of(uint32_t message) {
    std::vector<int> out;
    for (const Seen& s : seen)
        if (s.message == message) out.push_back(s.module);
    return out;
}

// Both ends are included, and the list counts down when `from` is the larger: range(3, 1) gives 3,
// 2, 1. The result is never empty, so a caller that expects no modules has to use an empty vector
// instead.
std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1) out.push_back(n);
    return out;
}

// A tagged group from items, as record 1 stores it.
std::vector<uint8_t> hand_group(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& items) {
    // Each item is a 16-bit tag, a 16-bit length and the data, both numbers with the low byte
    // first. Tag 5 with the single byte 7 becomes 05 00 01 00 07 00, where the last byte is
    // padding.
    std::vector<uint8_t> g;
    for (const auto& [tag, data] : items) {
        uint8_t head[4];
        put_le16(head, tag);
        put_le16(head + 2, static_cast<uint16_t>(data.size()));
        g.insert(g.end(), head, head + 4);
        g.insert(g.end(), data.begin(), data.end());
        // The padding keeps the next tag on an even offset. The length written above does not
        // count it, so a reader has to round an odd length up to find the next item.
        if (data.size() % 2) g.push_back(0);
    }
    // Two zero bytes stand where the next tag would be and close the group.
    g.push_back(0);
    g.push_back(0);
    return g;
}

class Driver : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        seen.clear();
        // Every fifth module has no state and the others have 2n + 3 bytes: 5 for module 1, 11 for
        // module 4, 0 for module 5. The sizes above zero all differ, so a fake refuses a block
        // that belongs to another module with state.
        for (int n = 1; n <= EX_MODULE_COUNT; ++n) sizes[n] = static_cast<int16_t>(n % 5 == 0 ? 0 : 2 * n + 3);
        fail_module = 0;
        ex_set_module_table(fake_table.data());
        records = spec("records/course.rec");
    }
    // Begins, saves and ends a run, leaving a records file of it.
    void saved_run() {
        // A failed ASSERT leaves only this helper and not the test that called it, so the test
        // would go on without a saved file.
        ASSERT_EQ(ex_begin_modules(records), 0);
        ASSERT_EQ(ex_save_state(1), 0);
        ex_stop_modules();
        // The begin and save messages are dropped here, so that a test sees just what its own
        // restore sends.
        seen.clear();
    }
    Fsp records = nullptr;
};

} // namespace

TEST_F(Driver, BeginSendsMessage1ToEveryModuleInOrderAndStoresTheirBlocks) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    EXPECT_TRUE(ex_run_active());
    EXPECT_EQ(order_of(EX_MSG_BEGIN), range(1, EX_MODULE_COUNT));
    for (const Seen& s : seen) {
        // A new run tells its modules that this is the first start; a restart sends 0 instead.
        EXPECT_EQ(s.first_start, 1);
    }
    for (int n = 1; n <= EX_MODULE_COUNT; ++n) {
        SCOPED_TRACE(n);
        // A module without saved state still has an item of one byte.
        EXPECT_EQ(item_size(static_cast<uint16_t>(n)), sizes[n] == 0 ? 1u : static_cast<uint32_t>(sizes[n]));
        uint8_t block[EX_BLOCK_BUFFER] = {};
        fg_get_block(rm_id(EXREC_SLOT, 1), static_cast<uint16_t>(n), block, sizeof block);
        EXPECT_EQ(block[0], sizes[n] > 0 ? n * 10 : 0);
    }
    // The new file has its name only once it is committed.
    EXPECT_FALSE(std::filesystem::exists(path("records/course.rec")));
    // Until the commit the records live under the .new name, so a file that already had the final
    // name would not yet be replaced.
    EXPECT_TRUE(std::filesystem::exists(path("records/course.new")));
    ASSERT_EQ(exrec_commit(), 0);
    EXPECT_TRUE(std::filesystem::exists(path("records/course.rec")));
    EXPECT_FALSE(std::filesystem::exists(path("records/course.new")));
}

// The failing module itself gets no end message. When module 9 fails, begin reaches 1 to 9 and end
// goes to 8 down to 1; when module 1 fails, there is nobody to end.
TEST_F(Driver, AFailedBeginEndsTheModulesBeforeItLastFirst) {
    for (int n : {1, 2, 9, EX_MODULE_COUNT}) {
        SCOPED_TRACE(n);
        seen.clear();
        fail_module = n;
        fail_message = EX_MSG_BEGIN;
        fail_code = 4711;
        EXPECT_EQ(ex_begin_modules(records), 4711);
        EXPECT_FALSE(ex_run_active());
        EXPECT_EQ(order_of(EX_MSG_BEGIN), range(1, n));
        EXPECT_EQ(order_of(EX_MSG_END), n > 1 ? range(n - 1, 1) : std::vector<int>{});
        EXPECT_EQ(rm_slot_length(EXREC_SLOT), -1) << "the user records file stays closed";
    }
}

TEST_F(Driver, RestoreHandsEachModuleItsSavedBlockThenResumes) {
    saved_run();
    ASSERT_EQ(ex_start_piece(records, 0), 0);
    EXPECT_TRUE(ex_run_active());
    EXPECT_EQ(order_of(EX_MSG_RESTORE), range(1, EX_MODULE_COUNT));
    for (const Seen& s : seen) {
        if (s.message != EX_MSG_RESTORE) continue;
        SCOPED_TRACE(s.module);
        EXPECT_EQ(s.size, std::max<int16_t>(sizes[s.module], 1));
        // Modules without state get a block of one byte, so this guard also keeps the index 1
        // below within the block.
        if (sizes[s.module] > 1) {
            // The first byte comes from the save and the second from the begin: module 3 expects
            // 0xA3 and then 31. Together they show that the save changed the block and kept the
            // rest of it.
            EXPECT_EQ(s.block[0], 0xA0 + s.module) << "the block as the save left it";
            EXPECT_EQ(s.block[1], s.module * 10 + 1);
        }
    }
    // The restore leaves the run paused; resuming follows, to every module.
    EXPECT_EQ(order_of(EX_MSG_RESUME), range(1, EX_MODULE_COUNT));
    EXPECT_FALSE(ex_run_paused());
    // The run starts out paused after a restore without the modules being told so by a pause
    // message; they get just the resume.
    EXPECT_TRUE(order_of(EX_MSG_PAUSE).empty());
}

TEST_F(Driver, ASavePausesTheRunAsPartOfTheSaveSoModulesCanTellItFromAPause) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    seen.clear();
    ASSERT_EQ(ex_save_state(1), 0);
    EXPECT_EQ(order_of(EX_MSG_PAUSE), range(1, EX_MODULE_COUNT));
    EXPECT_FALSE(order_of(EX_MSG_SAVE).empty());
    for (const Seen& s : seen) {
        SCOPED_TRACE(testing::Message() << "module " << s.module << " message " << s.message);
        // The flag covers the pause and the save messages and is already down when the resume that
        // follows goes out. A module can therefore tell from it whether a pause belongs to a save.
        EXPECT_EQ(s.saving, s.message == EX_MSG_PAUSE || s.message == EX_MSG_SAVE);
    }
    EXPECT_FALSE(ex_saving_records());
    seen.clear();
    ex_set_running(0);
    ASSERT_EQ(order_of(EX_MSG_PAUSE), range(1, EX_MODULE_COUNT));
    for (const Seen& s : seen) EXPECT_FALSE(s.saving) << "a pause of its own";
}

TEST_F(Driver, AFailedRestoreEndsExactlyTheModulesRestored) {
    saved_run();
    // A module whose block size changed, and a module that refuses its block.
    struct Case {
        int module;
        bool resize;
        int code;
    };
    // All three cases restore from the same saved file, so a failed restore must leave that file
    // usable for the next one.
    for (const Case& c : {Case{7, true, EX_ERR_MISMATCH}, Case{1, true, EX_ERR_MISMATCH}, Case{12, false, 77}}) {
        SCOPED_TRACE(c.module);
        seen.clear();
        int16_t kept = sizes[c.module];
        fail_module = 0;
        // Only the fake's expectation changes, not the saved file. Module 7 was saved with 17
        // bytes and now expects 19, so it answers with a mismatch by itself and no forced failure
        // is needed.
        if (c.resize) sizes[c.module] = static_cast<int16_t>(kept + 2);
        else {
            fail_module = c.module;
            fail_message = EX_MSG_RESTORE;
            fail_code = c.code;
        }
        EXPECT_EQ(ex_start_piece(records, 0), c.code);
        EXPECT_FALSE(ex_run_active());
        // The module that refused its block is not ended, only those before it, last first: a
        // refusal by module 7 ends 6 down to 1.
        EXPECT_EQ(order_of(EX_MSG_END), c.module > 1 ? range(c.module - 1, 1) : std::vector<int>{});
        EXPECT_TRUE(order_of(EX_MSG_RESUME).empty());
        EXPECT_EQ(rm_slot_length(EXREC_SLOT), -1);
        // The size goes back to the one in the saved file; otherwise the next case would fail at
        // this module and not at its own.
        sizes[c.module] = kept;
    }
}

TEST_F(Driver, TheSavedIdentityMustMatchThePiece) {
    saved_run();
    // Another piece file length: the identity differs.
    std::vector<uint8_t> piece = builder::write_record_file({{1, {1, 2, 3}}}, {});
    ASSERT_EQ(rm_open_memory(&piece, 1, 0, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    // The run was saved without a piece slot. Pointing the kernel at this slot gives the piece a
    // length, which the stored identity does not have.
    kernel.piece_slot = 1;
    EXPECT_EQ(ex_start_piece(records, 0), EX_ERR_MISMATCH);
    EXPECT_FALSE(ex_run_active());
    // The identity is checked before any block is handed out, so no module has to be rolled back.
    EXPECT_TRUE(order_of(EX_MSG_RESTORE).empty());
    EXPECT_TRUE(ex_records_unusable(EX_ERR_MISMATCH));
    EXPECT_EQ(rm_close_file(1), 0);
}

TEST_F(Driver, StoredRecordsThatCannotBeRestoredAreRefused) {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> all;
    // The blocks hold zeros but have the sizes the fakes expect, so the complete set in the last
    // case is accepted.
    for (int n = 1; n <= EX_MODULE_COUNT; ++n)
        all.push_back({static_cast<uint16_t>(n), std::vector<uint8_t>(static_cast<size_t>(std::max<int16_t>(sizes[n], 1)))});
    // The items are taken by value, so adding the identity does not change the shared list `all`.
    auto with_identity = [&](std::vector<std::pair<uint16_t, std::vector<uint8_t>>> items, size_t identity_size) {
        // The identity of this piece (no piece slot: length -1) over these items' kernel block.
        std::vector<uint8_t> id(identity_size);
        // An identity of any other size stays all zeros, as it is meant to be refused for its
        // size.
        if (identity_size == EX_IDENTITY_SIZE) {
            put_le32(id.data(), 0xFFFFFFFFu);
            // The sum is taken over the first item, module 1's block. Removing module 9 leaves
            // that item in place, so the identity stays valid and the missing item is the only
            // reason for the refusal.
            put_le32(id.data() + 4, static_cast<uint32_t>(ex_word_sum(items[0].second.data(),
                                                                      static_cast<int32_t>(items[0].second.size()))));
            put_le16(id.data() + 12, 338);
        }
        items.push_back({EX_TAG_IDENTITY, id});
        return hand_group(items);
    };
    auto without = [&](uint16_t tag) {
        auto items = all;
        // This relies on the items standing in tag order from 1: tag 9 is at index 8.
        items.erase(items.begin() + tag - 1);
        return items;
    };
    auto with_stray = [&]() {
        auto items = all;
        items.push_back({40, {1, 2}});
        return items;
    };
    struct Case {
        const char* name;
        std::vector<builder::Record> records;
        int code;
    };
    const Case cases[] = {
        {"no record 1", {{2, {1, 2, 3}}}, EX_ERR_NO_RECORD},
        {"identity of 12 bytes", {{1, with_identity(all, 12)}}, EX_ERR_DAMAGED},
        {"no identity", {{1, hand_group(all)}}, EX_ERR_DAMAGED},
        {"a module item missing", {{1, with_identity(without(9), EX_IDENTITY_SIZE)}}, EX_ERR_DAMAGED},
        {"a tag outside the modules", {{1, with_identity(with_stray(), EX_IDENTITY_SIZE)}}, EX_ERR_DAMAGED},
        {"all items", {{1, with_identity(all, EX_IDENTITY_SIZE)}}, 0},
    };
    builder::RecordFileOptions options;
    options.magic = "WSTU";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        ex_stop_modules();
        std::vector<uint8_t> bytes = builder::write_record_file(c.records, options);
        ASSERT_FALSE(bytes.empty());
        test_support::write_file(path("records/course.rec"), std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(ex_start_piece(records, 0), c.code);
        EXPECT_EQ(ex_run_active(), c.code == 0);
        if (c.code != 0) {
            EXPECT_TRUE(ex_records_unusable(c.code));
            EXPECT_TRUE(order_of(EX_MSG_RESTORE).empty());
            // A refusal happens before the first module is restored, so there is none to end.
            EXPECT_TRUE(order_of(EX_MSG_END).empty());
        }
    }
}

TEST_F(Driver, SaveRewritesTheBlocksInPlaceBetweenPauseAndResume) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    seen.clear();
    ASSERT_EQ(ex_save_state(1), 0);
    EXPECT_EQ(order_of(EX_MSG_PAUSE), range(1, EX_MODULE_COUNT));
    EXPECT_EQ(order_of(EX_MSG_SAVE), range(1, EX_MODULE_COUNT));
    EXPECT_EQ(order_of(EX_MSG_RESUME), range(1, EX_MODULE_COUNT));
    // The two `first` values start past the end of the log, so that std::min takes the first index
    // found; the two `last` values are simply overwritten by each later match.
    size_t last_pause = 0, first_save = seen.size(), last_save = 0, first_resume = seen.size();
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].message == EX_MSG_PAUSE) last_pause = i;
        if (seen[i].message == EX_MSG_SAVE) first_save = std::min(first_save, i), last_save = i;
        if (seen[i].message == EX_MSG_RESUME) first_resume = std::min(first_resume, i);
    }
    // Comparing the last pause with the first save proves that every module was paused before any
    // was asked to save. The check below does the same for saves and resumes.
    EXPECT_LT(last_pause, first_save);
    EXPECT_LT(last_save, first_resume);
    EXPECT_EQ(item_size(EX_TAG_IDENTITY), static_cast<uint32_t>(EX_IDENTITY_SIZE));
    // A paused run stays paused through a save.
    ex_set_running(0);
    seen.clear();
    ASSERT_EQ(ex_save_state(1), 0);
    EXPECT_TRUE(order_of(EX_MSG_PAUSE).empty());
    EXPECT_TRUE(order_of(EX_MSG_RESUME).empty());
    EXPECT_TRUE(ex_run_paused());
}

TEST_F(Driver, SavesHappenOnlyWhenResumingOrForced) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    kernel.allows_resume = 0;
    seen.clear();
    EXPECT_EQ(ex_save_state(0), 0);
    EXPECT_TRUE(seen.empty());
    // The argument 1 forces the save even though the kernel does not allow resuming; with 0 the
    // call above succeeded without sending a message.
    EXPECT_EQ(ex_save_state(1), 0);
    EXPECT_FALSE(order_of(EX_MSG_SAVE).empty());
}

TEST_F(Driver, AFailedSaveIsReportedOnceAndNothingMoreIsSaved) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    fail_module = 4;
    fail_message = EX_MSG_SAVE;
    fail_code = 112;
    // The box appears inside the save call, so its answer has to be arranged beforehand.
    answer_boxes();
    EXPECT_EQ(ex_save_state(0), 112);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("System problem"), std::string::npos) << boxes[0];
    EXPECT_TRUE(ex_problem_reported());
    EXPECT_FALSE(ex_run_paused()) << "the run that was running goes on";
    seen.clear();
    // Once a problem is reported, even a forced save answers 0 and sends nothing, so a result of 0
    // does not prove that the state was written.
    EXPECT_EQ(ex_save_state(1), 0);
    EXPECT_TRUE(seen.empty());
    // The end of the run clears the report.
    ex_stop_modules();
    EXPECT_FALSE(ex_problem_reported());
}

TEST_F(Driver, RestartDiscardsAndBeginsAgainWithoutFirstStart) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    seen.clear();
    ex_restart();
    EXPECT_EQ(order_of(EX_MSG_DISCARD), range(1, EX_MODULE_COUNT));
    EXPECT_EQ(order_of(EX_MSG_BEGIN), range(1, EX_MODULE_COUNT));
    for (const Seen& s : seen) {
        if (s.message == EX_MSG_BEGIN) {
            EXPECT_EQ(s.first_start, 0);
        }
    }
    EXPECT_TRUE(ex_run_active());
}

TEST_F(Driver, PauseAndResumeAreSentOnlyOnAChange) {
    ex_set_running(0);
    EXPECT_TRUE(seen.empty()) << "no run, no messages";
    ASSERT_EQ(ex_begin_modules(records), 0);
    seen.clear();
    ex_set_running(1);
    // A run that has just begun is already running, so setting it to running again is no change.
    EXPECT_TRUE(seen.empty());
    ex_set_running(0);
    ex_set_running(0);
    // A message sent on the second call as well would show here as the whole range twice.
    EXPECT_EQ(order_of(EX_MSG_PAUSE), range(1, EX_MODULE_COUNT));
    ex_set_running(1);
    EXPECT_EQ(order_of(EX_MSG_RESUME), range(1, EX_MODULE_COUNT));
}

TEST_F(Driver, ModuleIndexesOutsideTheTableAnswer5000) {
    ModuleMessage m{};
    EXPECT_EQ(ex_send_module(0, &m), EX_ERR_DAMAGED);
    EXPECT_EQ(ex_send_module(EX_MODULE_COUNT + 1, &m), EX_ERR_DAMAGED);
}

TEST(ExWordSum, CountsEveryWordButTheLastFourBytes) {
    const uint8_t b[10] = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9};
    // 10, + 1 | 10, then + 2 | 6; the last 2 bytes are never added.
    uint32_t expect = ((10u + 1u) | 10u);
    // With the numbers filled in, (10 + 1) | 10 is 11, and (11 + 2) | 6 is 15. The sum starts from
    // the size, and the value combined at each step is the count of bytes left, 10 and then 6.
    expect = (expect + 2u) | 6u;
    EXPECT_EQ(static_cast<uint32_t>(ex_word_sum(b, 10)), expect);
    // Four bytes leave no word in front of the last four, so the result is the starting value, the
    // size itself.
    EXPECT_EQ(ex_word_sum(b, 4), 4);
    EXPECT_EQ(ex_word_sum(b, 0), 0);
}

TEST_F(Driver, TheMemoryHookFreesUnlockedRecords) {
    std::vector<uint8_t> piece = builder::write_record_file({{1, std::vector<uint8_t>(500, 7)}}, {});
    ASSERT_EQ(rm_open_memory(&piece, 1, 0, ver_header_callback, VER_MAGIC_PIECE, 0), 0);
    ASSERT_NE(rm_load_record(rm_id(1, 1)), nullptr);
    // A loaded record is locked and must be released before the hook may free it.
    rm_release_record(rm_id(1, 1), 0);
    ASSERT_GT(rm_lru_total_bytes(), 0);
    EXPECT_NE(ex_free_memory_hook(), 0);
    EXPECT_EQ(rm_lru_total_bytes(), 0);
    EXPECT_EQ(ex_free_memory_hook(), 0) << "nothing left to free";
    EXPECT_EQ(rm_close_file(1), 0);
}
