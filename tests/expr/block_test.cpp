/*
 * Runs hand-built and damaged code blocks through the evaluator and checks the error, the value
 * and what stays on the value stack. Blocks are laid out by assemble from pool bytes and
 * instructions, and run_block reduces a run to an error and a text. Damage is done by patching
 * bytes of a good block, so the offsets used in the tests depend on that layout. The last test
 * feeds the detokenizer cut copies of a compiled block.
 */
#include "fake_host.h"

#include "base/bytes.h"
#include "expr/ev_compile.h"
#include "expr/ev_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Takes four bytes in a block. The operand is a pool offset counted from the start of the block,
// an instruction index for a jump, or an operator number, depending on op.
struct Instruction {
    int16_t op;
    int16_t operand;
};

// Lays a block out by hand: header, pool (padded to 4), code, and an empty token stream.
std::vector<uint8_t> assemble(const std::vector<uint8_t>& pool, const std::vector<Instruction>& code) {
    // The header gives the start of the code in units of four bytes, so the pool must end on a
    // multiple of 4: a 6-byte header and 7 pool bytes make 13, rounded up to 16 and stored as 4.
    size_t pool_end = (CODE_HEADER_SIZE + pool.size() + 3) & ~size_t{3};
    size_t tokens = pool_end + 4 * code.size();
    std::vector<uint8_t> block(tokens + 1, 0);
    put_le16(block.data(), static_cast<uint16_t>(block.size()));
    put_le16(block.data() + 2, static_cast<uint16_t>(pool_end / 4));
    put_le16(block.data() + 4, static_cast<uint16_t>(tokens));
    std::copy(pool.begin(), pool.end(), block.begin() + CODE_HEADER_SIZE);
    for (size_t i = 0; i < code.size(); ++i) {
        put_le16(block.data() + pool_end + 4 * i, static_cast<uint16_t>(code[i].op));
        put_le16(block.data() + pool_end + 4 * i + 2, static_cast<uint16_t>(code[i].operand));
    }
    return block;
}

// An available of 0 stands for the whole block, so a true limit of 0 cannot be asked for here. The
// text is taken before the value is freed, which happens after a refusal too.
int run_block(const std::vector<uint8_t>& block, std::string* text = nullptr, uint32_t available = 0) {
    Value v;
    int error = ev_evaluate_expression(fake::EVALUATING_ICON, block.data(),
                                       available ? available : static_cast<uint32_t>(block.size()), &v, 1);
    if (text) *text = value_text(v);
    ev_free_value(&v);
    return error;
}

class Blocks : public ::testing::Test {
protected:
    fake::Host host;
};

TEST_F(Blocks, HandMadeBlockRuns) {
    // pool: "hi" at 6, integer 5 at 9
    std::vector<uint8_t> pool = {'h', 'i', 0, 5, 0, 0, 0};
    std::string text;
    EXPECT_EQ(run_block(assemble(pool, {{OP_PUSH_STRING, 6}, {OP_PUSH_INTEGER, 9}, {OP_BINARY, 35}, {OP_END, 0}}), &text), 0);
    EXPECT_EQ(text, "hi5");
    EXPECT_EQ(run_block(assemble({}, {{OP_END, 0}}), &text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(Blocks, DamagedBlocksAreRefused) {
    // Header and pool end at 15, padded to 16; the code fills 16 to 31, the token stream is the
    // byte at 32 and the total is 33.
    const std::vector<uint8_t> pool = {'h', 'i', 0, 5, 0, 0, 0, 0, 0};
    const std::vector<Instruction> good = {{OP_PUSH_STRING, 6}, {OP_PUSH_INTEGER, 9}, {OP_JUMP_IF_FALSE, 3},
                                           {OP_END, 0}};
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    auto code_at = [](std::vector<uint8_t>& b) { return 4u * get_le16(b.data() + 2); };
    // From code_at, +2, +6 and +10 are the operands of the first three instructions and +12 is the
    // last op. A string at 15 made 'x' meets no zero before the code at 16, an integer at 14 would
    // need bytes 14 to 17, and jump target 4 is one past the last index. The call keeps operand 9,
    // so its argument count of 500 goes to that offset.
    const Damage damages[] = {
        {"total beyond the block", [](auto& b) { put_le16(b.data(), static_cast<uint16_t>(b.size() + 1)); }},
        {"total below the header", [](auto& b) { put_le16(b.data(), 5); }},
        {"code inside the header", [](auto& b) { put_le16(b.data() + 2, 1); }},
        {"code after the tokens", [](auto& b) { put_le16(b.data() + 2, 200); }},
        {"tokens beyond the total", [](auto& b) { put_le16(b.data() + 4, static_cast<uint16_t>(b.size() + 4)); }},
        {"code not whole instructions", [](auto& b) { put_le16(b.data() + 4, static_cast<uint16_t>(get_le16(b.data() + 4) - 2)); }},
        {"no final end", [&](auto& b) { put_le16(b.data() + code_at(b) + 12, OP_POP); }},
        {"unknown opcode", [&](auto& b) { put_le16(b.data() + code_at(b), 21); }},
        {"negative opcode", [&](auto& b) { put_le16(b.data() + code_at(b), 0xFFFF); }},
        {"string outside the pool", [&](auto& b) { put_le16(b.data() + code_at(b) + 2, 2); }},
        {"string without its zero", [&](auto& b) { put_le16(b.data() + code_at(b) + 2, static_cast<uint16_t>(code_at(b) - 1)); b[code_at(b) - 1] = 'x'; }},
        {"integer past the pool", [&](auto& b) { put_le16(b.data() + code_at(b) + 6, static_cast<uint16_t>(code_at(b) - 2)); }},
        {"real past the pool", [&](auto& b) { put_le16(b.data() + code_at(b) + 4, OP_PUSH_REAL); put_le16(b.data() + code_at(b) + 6, 12); }},
        {"jump beyond the code", [&](auto& b) { put_le16(b.data() + code_at(b) + 10, 4); }},
        {"negative jump", [&](auto& b) { put_le16(b.data() + code_at(b) + 10, 0x8000); }},
        {"call with too many arguments", [&](auto& b) { put_le16(b.data() + code_at(b) + 4, OP_CALL); put_le16(b.data() + 9, 500); }},
        {"pool offset at the top of 16 bits", [&](auto& b) { put_le16(b.data() + code_at(b) + 6, 0xFFFF); }},
    };
    // The undamaged block has to run, or the refusals below would prove nothing.
    ASSERT_EQ(run_block(assemble(pool, good)), 0);
    for (const Damage& d : damages) {
        std::vector<uint8_t> block = assemble(pool, good);
        d.apply(block);
        EXPECT_EQ(run_block(block), -1) << d.what;
        EXPECT_EQ(ev_stack_depth(), 0) << d.what;
    }
    std::vector<uint8_t> block = assemble(pool, good);
    // Five bytes cannot hold the header, so even a good block is refused.
    EXPECT_EQ(run_block(block, nullptr, 5), -1);
    Value v;
    EXPECT_EQ(ev_evaluate_expression(0, nullptr, 0, &v, 1), -1);
}

TEST_F(Blocks, CodeThatMisusesTheStackStopsWithoutReachingTheCaller) {
    std::vector<uint8_t> pool = {3, 0, 0x33, 0x79};  // 3 arguments, function 31027 (0x7933)
    struct Case {
        std::vector<Instruction> code;
        int error;
    };
    // Too few operands give -4 and an unknown comparison or binary operator gives -3. Popping an
    // empty stack and an unknown unary operator are no errors, and values left over at the end are
    // dropped.
    const Case cases[] = {
        {{{OP_PUSH_TRUE, 1}, {OP_CALL, 6}, {OP_END, 0}}, -4},
        {{{OP_PUSH_TRUE, 1}, {OP_DROP_LEFT, 0}, {OP_END, 0}}, -4},
        {{{OP_PUSH_TRUE, 1}, {OP_COMPARE, 7}, {OP_END, 0}}, -4},
        {{{OP_PUSH_TRUE, 1}, {OP_PUSH_TRUE, 1}, {OP_COMPARE, 99}, {OP_END, 0}}, -3},
        {{{OP_PUSH_TRUE, 1}, {OP_PUSH_TRUE, 1}, {OP_BINARY, 7}, {OP_END, 0}}, -3},
        {{{OP_ASSIGN, 6}, {OP_END, 0}}, -4},
        {{{OP_POP, 0}, {OP_POP, 0}, {OP_PUSH_FALSE, 0}, {OP_UNARY, 99}, {OP_END, 0}}, 0},
        {{{OP_PUSH_FALSE, 0}, {OP_PUSH_FALSE, 0}, {OP_PUSH_TRUE, 1}, {OP_END, 0}}, 0},
    };
    // A caller's values stay where they are.
    ev_make_int_value(42, ev_push());
    for (const Case& c : cases) {
        EXPECT_EQ(run_block(assemble(pool, c.code)), c.error);
        // A depth of exactly 1 shows that the run neither left values behind nor took the caller's
        // 42.
        ASSERT_EQ(ev_stack_depth(), 1);
        EXPECT_EQ(ev_top()->u.integer, 42);
    }
    ev_stack_unwind(0);
}

TEST_F(Blocks, EndlessLoopIsStoppedByInterruption) {
    // repeat while TRUE calling Stop(): the run becomes paused and the loop ends.
    std::vector<uint8_t> pool = {0, 0, 0, 0};  // no arguments, then the function id
    put_le16(pool.data() + 2, static_cast<uint16_t>(fake::FN_STOP));
    std::string text;
    // Jump target 0 is the call itself, so only the interruption can end this loop.
    EXPECT_EQ(run_block(assemble(pool, {{OP_CALL, 6}, {OP_POP, 0}, {OP_JUMP, 0}, {OP_END, 0}}), &text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(Blocks, DetokenizerRefusesDamagedStreams) {
    MemHandle block;
    int32_t size, position, length;
    ASSERT_EQ(ev_compile_text(0, "x + \"abc\" + SQRT(2)", &block, &size, 0, 0, 0, 0, &position, &length), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::memcpy(bytes.data(), win::GlobalLock(block), bytes.size());
    win::GlobalUnlock(block);
    mem_free(block);
    uint32_t tokens = get_le16(bytes.data() + 4);
    // Cutting the stream anywhere gives a shorter text or none, never a read past the end.
    for (uint32_t cut = tokens; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + cut);
        // The total follows the cut, so the header agrees with the copy's size and the damage lies
        // in the token stream alone.
        put_le16(damaged.data(), static_cast<uint16_t>(cut));
        MemHandle text = ev_detokenize(damaged.data(), static_cast<uint32_t>(damaged.size()));
        mem_free(text);
    }
    // The stream now starts at the very end of the block, without a single byte in it.
    put_le16(bytes.data() + 4, static_cast<uint16_t>(bytes.size()));
    EXPECT_EQ(ev_detokenize(bytes.data(), static_cast<uint32_t>(bytes.size())), nullptr);
}

} // namespace
