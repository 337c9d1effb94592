// The decoder of compiled blocks: each instruction becomes a step with its operand read out
// of the constant pool, its variable gathered with the others the block names, and what
// the calls it makes allow.
#include "expr/ev_step_internal.h"

#include "base/bytes.h"
#include "expr/ucd.h"

#include <cstring>
#include <vector>

namespace {

// Blocks decode without their runs (ev_set_unfused).
bool run_unfused = false;

uint32_t compose_icon(uint32_t evaluating_icon, uint16_t icon_part) {
    return icon_part == 0 ? 0 : ((evaluating_icon & 0xFFFF0000u) | icon_part);
}

// The stack slot a step writes, counted from the bottom of the evaluation's stack, at
// the depth before it; -1 for a step that writes none.
int written_slot(const EvStep& step, int depth) {
    switch (step.op) {
    case OP_PUSH_REAL:
    case OP_PUSH_STRING:
    case OP_PUSH_TRUE:
    case OP_PUSH_ON:
    case OP_PUSH_FALSE:
    case OP_PUSH_OFF:
    case OP_PUSH_INTEGER:
    case OP_PUSH_VARIABLE:
    case OP_PUSH_REFERENCE: return depth;
    case OP_ASSIGN:
    case OP_UNARY:
    case OP_COMPARE:
    case OP_AND:
    case OP_OR: return depth - 1;
    case OP_BINARY:
    case OP_DROP_LEFT: return depth - 2;
    case OP_CALL: return depth - step.k.call.count;
    default: return -1;
    }
}

// The stack depth before each step as the code's paths agree on it (-1 for a step no path
// reaches); false when they disagree or a step would reach below the evaluation's stack.
bool stack_depths(const std::vector<EvStep>& steps, std::vector<int>* depths) {
    const size_t count = steps.size();
    depths->assign(count + 1, -1);
    (*depths)[0] = 0;
    auto reach = [&](size_t at, int depth) {
        if (at > count || depth < 0) return false;
        if ((*depths)[at] < 0) (*depths)[at] = depth;
        return (*depths)[at] == depth;
    };
    for (size_t i = 0; i < count; ++i) {
        const EvStep& step = steps[i];
        const int depth = (*depths)[i];
        if (depth < 0) continue;
        int after = depth;
        switch (step.op) {
        case OP_END: continue;
        case OP_JUMP:
            if (!reach(static_cast<uint16_t>(step.operand), depth)) return false;
            continue;
        case OP_AND:
        case OP_OR:
            if (!reach(static_cast<uint16_t>(step.operand), depth)) return false;
            after = depth - 1;
            break;
        case OP_JUMP_IF_FALSE:
            if (!reach(static_cast<uint16_t>(step.operand), depth - 1)) return false;
            after = depth - 1;
            break;
        case OP_ASSIGN:
        case OP_UNARY: after = depth - 1 < 0 ? -1 : depth; break;
        case OP_COMPARE: after = depth - 2 < 0 ? -1 : depth; break;
        case OP_BINARY:
        case OP_DROP_LEFT: after = depth - 2 < 0 ? -1 : depth - 1; break;
        case OP_POP: after = depth - 1; break;
        case OP_CALL: after = depth - step.k.call.count < 0 ? -1 : depth - step.k.call.count + 1; break;
        default: after = depth + 1; break;
        }
        if (!reach(i + 1, after)) return false;
    }
    return true;
}

// The compiler gives an argument that a call of a user-code function leaves out as a push
// of 0 (opcode 5, which FALSE also compiles to); the function receives such an argument as
// left out, so that a text argument arrives empty. An argument is taken as left out when
// that push is the whole of it: the last step before the call that writes its stack slot,
// with no jump into or out of the steps after it up to the call.
void mark_omitted_arguments(std::vector<EvStep>* steps) {
    bool user_calls = false;
    for (const EvStep& step : *steps)
        user_calls = user_calls || (step.op == OP_CALL && ucd_function_kind(step.k.call.id) == UCD_KIND_USER);
    if (!user_calls) return;
    static std::vector<int> depths;
    if (!stack_depths(*steps, &depths)) return;
    const int count = static_cast<int>(steps->size());
    auto jumps_cross = [&](int from, int to) {
        // Any jump into (from, to] from outside (from, to), or out of (from, to).
        for (int i = 0; i < count; ++i) {
            const EvStep& step = (*steps)[i];
            if (!ev_step_is_jump(step)) continue;
            const int target = static_cast<uint16_t>(step.operand);
            const bool inside = i > from && i < to;
            if (inside != (target > from && target <= to)) return true;
        }
        return false;
    };
    for (int call = 0; call < count; ++call) {
        const EvStep& step = (*steps)[call];
        if (step.op != OP_CALL || ucd_function_kind(step.k.call.id) != UCD_KIND_USER) continue;
        const int arguments = step.k.call.count;
        const int base = depths[call] - arguments;
        if (depths[call] < 0 || base < 0) continue;
        for (int slot = base; slot < base + arguments; ++slot) {
            int writer = call - 1;
            while (writer >= 0 && depths[writer] >= 0 && written_slot((*steps)[writer], depths[writer]) != slot) --writer;
            if (writer < 0 || depths[writer] < 0) continue;
            EvStep& push = (*steps)[writer];
            if (push.op == OP_PUSH_FALSE && push.operand == 0 && !jumps_cross(writer, call)) push.omitted = true;
        }
    }
}

} // namespace

void ev_set_unfused(bool unfused) { run_unfused = unfused; }

void ev_decode_steps(uint32_t icon, const uint8_t* block, bool assignments, EvDecoded* decoded) {
    std::vector<EvStep>* steps = &decoded->steps;
    std::vector<EvVariableSlot>& variables = decoded->variables;
    variables.clear();
    const uint32_t pool_end = 4u * get_le16(block + 2);
    const uint8_t* instructions = block + pool_end;
    const size_t count = (get_le16(block + 4) - pool_end) / 4;
    steps->resize(count);
    for (size_t i = 0; i < count; ++i) {
        EvStep& step = (*steps)[i];
        step = EvStep{};
        step.op = static_cast<int16_t>(get_le16(instructions + 4 * i));
        step.operand = static_cast<int16_t>(get_le16(instructions + 4 * i + 2));
        const uint8_t* entry = block + static_cast<uint16_t>(step.operand);
        switch (step.op) {
        case OP_PUSH_REAL: {
            uint64_t bits = get_le32(entry) | (static_cast<uint64_t>(get_le32(entry + 4)) << 32);
            std::memcpy(&step.k.real, &bits, sizeof step.k.real);
            break;
        }
        case OP_PUSH_STRING:
            step.k.text = reinterpret_cast<const char*>(entry);
            step.length = static_cast<int32_t>(std::strlen(step.k.text) + 1);
            break;
        case OP_PUSH_INTEGER: step.k.integer = static_cast<int32_t>(get_le32(entry)); break;
        case OP_PUSH_VARIABLE:
        case OP_ASSIGN: {
            uint32_t ref = get_le32(entry);
            step.icon = compose_icon(icon, static_cast<uint16_t>(ref));
            step.id = static_cast<uint16_t>(ref >> 16);
            const ExprHost& host = ev_host();
            step.store_only = step.op == OP_ASSIGN && host.slot_generation != nullptr &&
                              host.set_reaches_store_only != nullptr &&
                              host.set_reaches_store_only(icon, step.icon, step.id) != 0;
            break;
        }
        case OP_PUSH_REFERENCE: step.k.ref = get_le32(entry); break;
        case OP_CALL:
            step.k.call.count = get_le16(entry);
            step.k.call.id = static_cast<int16_t>(get_le16(entry + 2));
            step.plain = ev_host().plain_function(step.k.call.id) != 0;
            if (step.plain) step.number_handler = ev_sysfunc_number_handler(step.k.call.id, step.k.call.count);
            else if (ev_host().array_function(step.k.call.id))
                step.number_handler =
                    ev_sysfunc_array_handler(step.k.call.id, step.k.call.count, &step.integer_arguments);
            if (step.number_handler) step.integer_function = ev_math_integer_function(step.number_handler);
            if (step.number_handler && !step.plain) step.array_function = ev_sysfunc_array_function(step.number_handler);
            break;
        default: break;
        }
    }
    // The variables are gathered before any step points at them, as the vector may move
    // while it grows.
    static std::vector<size_t> named;
    named.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const EvStep& step = (*steps)[i];
        if (step.op != OP_PUSH_VARIABLE && step.op != OP_ASSIGN) continue;
        size_t k = 0;
        while (k < variables.size() && (variables[k].icon != step.icon || variables[k].id != step.id)) ++k;
        if (k == variables.size()) variables.push_back(EvVariableSlot{step.icon, step.id, false, 0, {}, nullptr, nullptr});
        named[i] = k;
    }
    for (size_t i = 0; i < count; ++i) {
        EvStep& step = (*steps)[i];
        if (step.op == OP_PUSH_VARIABLE || step.op == OP_ASSIGN) step.variable = &variables[named[i]];
    }
    mark_omitted_arguments(steps);
    if (!run_unfused) ev_fuse_steps(steps, assignments);
}
