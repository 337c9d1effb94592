// The jump queue (execution module 19): the planned steps of a jump, kept in the order they
// run, saved with its entries in a record of the user records file so that a plan survives
// a save half-way. Jump planning (exj.h) fills it and carries its entries out.
#pragma once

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
