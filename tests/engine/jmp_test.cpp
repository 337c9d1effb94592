// The jump stack and its resume file: entries pushed and popped in order with their whole
// variables text, the file written and read back, damaged files refused with the stack
// left as it was; and where the target of a jump is found.
#include "engine/jmp.h"

#include "base/bytes.h"
#include "base/mg.h"
#include "engine_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace engine_test;

namespace {

std::string full(Fsp spec) {
    char path[261] = "";
    fsp_get_full_path(spec, path, sizeof path);
    return path;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of a group with the items given.
std::vector<uint8_t> group_of(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& items) {
    // Builds the group in a memory handle and copies its bytes out while it is locked, since the
    // pointer holds only until the unlock.
    MemHandle g = mg_create();
    for (const auto& [tag, data] : items) EXPECT_TRUE(mg_set(g, tag, data.data(), static_cast<uint32_t>(data.size())));
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(g));
    std::vector<uint8_t> out(p, p + mg_size(p));
    win::GlobalUnlock(g);
    mg_free(g);
    return out;
}

// The items of a group's bytes.
std::vector<uint8_t> item_of(const std::vector<uint8_t>& group, uint16_t tag) {
    MemHandle g = mem_alloc_copy(group.data(), static_cast<uint32_t>(group.size()));
    const auto* p = static_cast<const uint8_t*>(win::GlobalLock(g));
    std::vector<uint8_t> out(mg_item_length(p, tag));
    mg_get(p, tag, out.data(), static_cast<uint32_t>(out.size()));
    win::GlobalUnlock(g);
    mem_free(g);
    return out;
}

// Stores the depth as two bytes, low byte first: 2 becomes 02 00, and -1 becomes FF FF.
std::vector<uint8_t> depth(int n) { return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}; }

// The jump stack is shared by all tests, so it is emptied after each one before the engine goes
// down.
class JumpStackTest : public EngineTest {
  protected:
    void TearDown() override {
        jmp_stack_free();
        EngineTest::TearDown();
    }
};

TEST_F(JumpStackTest, EntriesComeBackLastFirstWithTheirWholeText) {
    // Long enough to show that the text is not cut to some short fixed size.
    const std::string long_text(1000, 'v');
    ASSERT_EQ(jmp_stack_push(spec("A.QPP"), spec("records/A.REC"), "score, name*"), 1);
    ASSERT_EQ(jmp_stack_push(spec("B.QPP"), spec("records/B.REC"), long_text.c_str()), 1);
    // A null text is accepted and comes back as an empty one.
    ASSERT_EQ(jmp_stack_push(spec("C.QPP"), spec("records/C.REC"), nullptr), 1);
    EXPECT_EQ(jmp_stack_depth(), 3);
    const struct {
        const char* piece;
        const char* records;
        std::string text;
    } expected[] = {{"C.QPP", "C.REC", ""}, {"B.QPP", "B.REC", long_text}, {"A.QPP", "A.REC", "score, name*"}};
    for (const auto& e : expected) {
        Fsp piece = nullptr, records = nullptr;
        std::string text;
        ASSERT_EQ(jmp_stack_pop(&piece, &records, &text), 1);
        EXPECT_NE(full(piece).find(e.piece), std::string::npos) << full(piece);
        EXPECT_NE(full(records).find(e.records), std::string::npos) << full(records);
        EXPECT_EQ(text, e.text);
        // The popped file specs belong to the caller, who has to free them.
        fsp_free(piece);
        fsp_free(records);
    }
    EXPECT_EQ(jmp_stack_is_empty(), 1);
    Fsp piece = nullptr, records = nullptr;
    std::string text;
    EXPECT_EQ(jmp_stack_pop(&piece, &records, &text), 0);
}

TEST_F(JumpStackTest, TheResumeFileHoldsTheStackAndAnEmptyStackDeletesIt) {
    Fsp resume = spec("records/RESUME.QP0");
    ASSERT_EQ(jmp_stack_push(spec("A.QPP"), spec("records/A.REC"), "x"), 1);
    ASSERT_EQ(jmp_stack_push(spec("B.QPP"), spec("records/B.REC"), nullptr), 1);
    // Writing and loading answer 0 for success, while push and pop answer 1.
    ASSERT_EQ(jmp_stack_write(resume), 0);
    jmp_stack_free();
    Fsp top = nullptr;
    // The stack is empty at this point, so the name of the top piece can come only from the file.
    ASSERT_EQ(jmp_resume_file_piece(resume, &top), 0);
    EXPECT_NE(full(top).find("B.QPP"), std::string::npos);
    fsp_free(top);
    ASSERT_EQ(jmp_stack_load(resume), 0);
    EXPECT_EQ(jmp_stack_depth(), 2);
    jmp_stack_free();
    // Writing an empty stack also counts as success, though it leaves no file behind.
    ASSERT_EQ(jmp_stack_write(resume), 0);
    EXPECT_FALSE(std::filesystem::exists(path("records/RESUME.QP0")));
}

TEST_F(JumpStackTest, DamagedResumeFilesAreRefusedAndTheStackStays) {
    Fsp resume = spec("records/RESUME.QP0");
    ASSERT_EQ(jmp_stack_push(spec("A.QPP"), spec("records/A.REC"), "x"), 1);
    ASSERT_EQ(jmp_stack_write(resume), 0);
    const std::vector<uint8_t> good = file_bytes(path("records/RESUME.QP0"));
    ASSERT_EQ(jmp_stack_check(good.data(), static_cast<int32_t>(good.size())), 1);
    // Item 101 is the first entry on the stack. Inside an entry, item 1 refers to the piece, item
    // 2 to the records, and item 3 holds the text.
    const std::vector<uint8_t> entry = item_of(good, 101);
    const std::vector<uint8_t> piece_refs = item_of(entry, 1);
    // The piece's references also serve as those of the records, so the text without its closing
    // zero is the only thing wrong with this entry.
    const std::vector<uint8_t> no_zero = group_of({{1, piece_refs}, {2, piece_refs}, {3, {'a', 'b'}}});
    const std::vector<uint8_t> bad_refs = group_of({{1, {1, 2, 3, 4, 5}}, {2, piece_refs}});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"depth 0", group_of({{1, depth(0)}, {101, entry}})},
        {"negative depth", group_of({{1, depth(-1)}, {101, entry}})},
        {"an entry missing", group_of({{1, depth(2)}, {101, entry}})},
        {"an item beyond the depth", group_of({{1, depth(1)}, {101, entry}, {102, entry}})},
        {"an entry without its records", group_of({{1, depth(1)}, {101, group_of({{1, piece_refs}})}})},
        {"unreadable references", group_of({{1, depth(1)}, {101, bad_refs}})},
        {"a text without its zero", group_of({{1, depth(1)}, {101, no_zero}})},
    };
    // Writing did not empty the stack, so A is still on it and KEPT makes two. The good file holds
    // one entry, so a depth of 2 after each refused load shows that nothing was replaced or added.
    ASSERT_EQ(jmp_stack_push(spec("KEPT.QPP"), spec("records/KEPT.REC"), nullptr), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jmp_stack_check(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), 0);
        put_file(path("records/RESUME.QP0"), c.bytes);
        EXPECT_NE(jmp_stack_load(resume), 0);
        Fsp top = nullptr;
        EXPECT_NE(jmp_resume_file_piece(resume, &top), 0);
        // A refused file must leave top null, so the caller has nothing to free.
        EXPECT_EQ(top, nullptr);
        EXPECT_EQ(jmp_stack_depth(), 2);
    }
}

TEST_F(JumpStackTest, ATargetIsTheFileItselfElseQppElseAnExeCarryingAPiece) {
    test_support::write_file(path("PLAIN"), "x");
    test_support::write_file(path("BOOK.QPP"), "x");
    // An executable with a piece appended names its offset at 0x20 of its DOS header.
    std::vector<uint8_t> packaged(0x40, 0);
    packaged[0] = 'M';
    packaged[1] = 'Z';
    // The header is 0x40 bytes long, and the field names the offset right behind it.
    put_le32(packaged.data() + 0x20, 0x40);
    put_file(path("TOOL.EXE"), packaged);
    // Two bytes are too short to have a field at 0x20, so this file does not count as carrying a
    // piece. BARE therefore ends with answer 2 and the name BARE.QPP.
    test_support::write_file(path("BARE.EXE"), "MZ");
    const struct {
        const char* name;
        int exact;
        int answer;
        const char* found;
    } cases[] = {
        {"PLAIN", 0, 0, "PLAIN"}, {"BOOK", 0, 0, "BOOK.QPP"}, {"TOOL", 0, 0, "TOOL.EXE"},
        {"BARE", 0, 2, "BARE.QPP"}, {"BOOK", 1, 2, "BOOK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fsp target = spec(c.name);
        // The target is changed in place to the name settled on: BOOK becomes BOOK.QPP. With exact
        // set no other ending is tried, so BOOK keeps its name and the answer is 2, although
        // BOOK.QPP exists.
        EXPECT_EQ(jmp_locate_target(target, c.exact), c.answer);
        const std::string found = full(target);
        EXPECT_EQ(found.substr(found.size() - std::strlen(c.found)), c.found);
    }
}

} // namespace
