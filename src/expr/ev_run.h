// Compiled expressions and the interpreter: the stored block, the stack machine that
// runs it, the evaluation entry for every caller, and the texts of expression errors.
#pragma once

#include "base/mem.h"
#include "expr/ev_value.h"

#include <cstdint>

// Layout of a compiled block: u16 total size, u16 code start in 4-byte units, u16 token
// stream offset, then the constant pool, the code and the token stream.
constexpr int CODE_HEADER_SIZE = 6;

enum ExprOpcode : int16_t {
    OP_END = 0,
    OP_PUSH_REAL = 1,
    OP_PUSH_STRING = 2,
    OP_PUSH_TRUE = 3,
    OP_PUSH_ON = 4,
    OP_PUSH_FALSE = 5,
    OP_PUSH_OFF = 6,
    OP_PUSH_INTEGER = 7,
    OP_PUSH_VARIABLE = 8,
    OP_PUSH_REFERENCE = 9,
    OP_ASSIGN = 10,
    OP_UNARY = 11,
    OP_BINARY = 12,
    OP_COMPARE = 13,
    OP_CALL = 14,
    OP_DROP_LEFT = 15,
    OP_AND = 16,
    OP_OR = 17,
    OP_JUMP_IF_FALSE = 18,
    OP_JUMP = 19,
    OP_POP = 20,
};

// Error word of an interrupted evaluation; callers see it as success.
constexpr int16_t EV_INTERRUPTED = -6;
// The longest concatenated text.
constexpr int32_t EV_TEXT_LIMIT = 30000;

// Checks a block before it runs: sizes and header offsets, pool entries inside the
// pool, jump targets inside the code, known opcodes, a final end. 0, or -1 for a
// damaged block.
[[nodiscard]] int ev_check_code(const uint8_t* code, uint32_t available);

// What the interpreter kept of a stored block's last evaluation for its caller, who holds
// it beside the block's place and generation: the decode it ran on, which the next
// evaluation of that block there under that generation takes without looking it up,
// while the interpreter still keeps it as it was. A default ticket names none.
struct EvDecoded;
struct EvKeptRun {
    EvDecoded* decoded = nullptr;
    uint64_t serial = 0;  // the decode's serial when the ticket was made (EvDecoded::serial)
};

// Runs a compiled block (available: the bytes that may be read) on behalf of an icon and
// leaves its value, owned, in the result. Assignments are refused while any evaluation
// with assignments_allowed 0 runs. Answers the expression error code (0 when
// interrupted). The block is read before it runs and not after, so that it may lie in
// memory that the evaluation moves or changes.
[[nodiscard]] int ev_evaluate_expression(uint32_t icon, const uint8_t* code, uint32_t available, Value* result,
                           int assignments_allowed);
// The same for a movable block.
int ev_evaluate_block(uint32_t icon, MemHandle block, Value* result, int assignments_allowed);
// The same for a block in an icon's property group where the node database keeps it, with
// the node database's generation (nd_generation) read after the block was found there:
// while it stands the bytes at `code` are those of the last evaluation that was given the
// block at that place, whose decode is then taken again without the bytes compared. With
// the caller's ticket of the block (null for none), the decode it names is taken where
// the ticket holds, and the ticket made anew otherwise (none where the decode is not
// kept). The ticket is read and written before the block runs, so that it may lie where
// the run changes it; it must be given only with the block, place and generation it was
// made for.
[[nodiscard]] int ev_evaluate_stored(uint32_t icon, const uint8_t* code, uint32_t available, uint32_t generation,
                                   EvKeptRun* kept, Value* result, int assignments_allowed);
// Carries out the one statement of the block a ticket names (a variable set to a variable
// and a constant combined, c := c + k) as ev_evaluate_stored would, with assignments
// allowed, where that takes nothing of the evaluation's entry: the ticket holds, no
// evaluation runs the decode, no evaluation further out refuses assignments, the expr
// trace is off, and both variables' slots are held under the store's slot generation with
// an integer to read. True when it did (the result the empty text, no error); false, with
// nothing done, where the caller must evaluate the block.
[[nodiscard]] bool ev_run_kept_straight(const EvKeptRun& kept);

// Tests: from now on blocks run unfused, every step carried out one by one as it stands,
// so that what the runs of fused steps make can be held against what the steps make
// alone (no ticket made before is taken). False again gives the fused runs back.
void ev_set_unfused(bool unfused);

// The icon of the innermost running evaluation; 0 outside.
uint32_t ev_get_current_icon();
// Evaluations running now: 0 outside, 2 and more while one runs inside another.
[[nodiscard]] int ev_evaluation_depth();

// The message of an expression error, with the part of the source at the position and
// length in place of its "%s"; a new movable block owned by the caller (none when out of
// memory).
MemHandle ev_get_error_text(int code, const char* source, int position, int length);
