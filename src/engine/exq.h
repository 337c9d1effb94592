// The jump queue (execution module 19): the planned steps of a jump, kept in the order they
// run, saved with its entries in a record of the user records file so that a plan survives
// a save half-way. Jump planning (exj.h) fills it and carries its entries out.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"

#include <cstdint>
#include <vector>

constexpr int16_t EXQ_BLOCK_SIZE = 22;
constexpr int EXQ_ENTRY_SIZE = 18;

// One planned step: what to do (an EXJ_ action), the icons it concerns and its flags.
struct JumpAction {
    int32_t action;
    int32_t icon;
    int32_t state;
    int32_t second;
    uint16_t flags;
};
// An entry as the queue's record stores it.
inline constexpr auto EXQ_ENTRY_LAYOUT = layout::table<JumpAction, EXQ_ENTRY_SIZE>(
    layout::s32("action", 0, &JumpAction::action), layout::s32("icon", 4, &JumpAction::icon),
    layout::s32("state", 8, &JumpAction::state), layout::s32("second", 12, &JumpAction::second),
    layout::u16("flags", 16, &JumpAction::flags));

// The saved block: bytes 0-3 zeros, the queue's capacity in bytes, the number of entries,
// the plan's mark, the record of the entries and the size of an entry.
struct QueueBlock {
    int32_t capacity;
    int32_t count;
    int32_t mark;
    uint16_t record;
    int32_t entry_size;
};
inline constexpr auto EXQ_BLOCK_LAYOUT = layout::table<QueueBlock, EXQ_BLOCK_SIZE>(
    layout::s32("capacity", 4, &QueueBlock::capacity), layout::s32("count", 8, &QueueBlock::count),
    layout::s32("mark", 12, &QueueBlock::mark), layout::u16("record", 16, &QueueBlock::record),
    layout::s32("entry_size", 18, &QueueBlock::entry_size));

// Begins a plan: a plan that does not keep the entries already queued clears them; the new
// plan's entries run before any that are kept.
void exq_begin_plan(int entry_size, int keep);
// 0 when the queue cannot grow.
[[nodiscard]] int exq_push(const JumpAction& action);
[[nodiscard]] int exq_pop(JumpAction* out);
[[nodiscard]] int exq_count();
// The most entries the queue's block holds.
[[nodiscard]] int exq_limit();
int exq_module_proc(ModuleMessage* message);

// The queue as it stands, so that a plan that cannot be completed can be undone whole.
struct ExqSnapshot {
    std::vector<JumpAction> entries;
    int32_t mark;
    int32_t capacity;
};
ExqSnapshot exq_snapshot();
void exq_put_back(const ExqSnapshot& snapshot);
