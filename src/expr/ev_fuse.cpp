// The runs of decoded steps that the executor carries out at once: where a run holds,
// its first step is marked with its kind and what it needs of the later steps.
#include "expr/ev_step_internal.h"

#include <vector>

namespace {

EvAffine affine_of(int16_t op, int32_t constant) {
    const uint32_t c = static_cast<uint32_t>(constant);
    return op == 3 ? EvAffine{c, 0} : EvAffine{1, op == 5 ? c : 0u - c};
}

bool is_constant(int16_t op) {
    return op == OP_PUSH_TRUE || op == OP_PUSH_ON || op == OP_PUSH_FALSE || op == OP_PUSH_OFF || op == OP_PUSH_INTEGER;
}

int32_t constant_of(const EvStep& step) { return step.op == OP_PUSH_INTEGER ? step.k.integer : step.operand; }

// A plain call of MOD whose two arguments the interpreter may work out in place.
bool remainder_call(const EvStep& step) {
    return step.op == OP_CALL && step.plain && step.number_handler != nullptr &&
           step.integer_function == EvIntegerFunction::remainder && step.k.call.count == 2;
}

// A push whose value a run of concatenations may read where it is.
bool concatenated_push(const EvStep& step) {
    return step.op == OP_PUSH_STRING || step.op == OP_PUSH_INTEGER || (step.op == OP_PUSH_VARIABLE && !step.omitted);
}

// Whether the variable pushed at `at` is taken by a plain call or a concatenation (which
// reads it, and copies it where it keeps it) before anything can change a variable or
// call into the system: the steps up to the one that takes it only push values, work them
// out or make plain calls, and no jump leads in among them. The variable's text may then
// be read where the store keeps it.
bool taken_before_any_change(const std::vector<EvStep>& steps, const std::vector<uint8_t>& target, size_t at) {
    size_t above = 1;  // the values on the stack from the pushed one up
    for (size_t k = at + 1; k < steps.size(); ++k) {
        const EvStep& step = steps[k];
        if (target[k]) return false;
        size_t taken = 0, made = 1;
        switch (step.op) {
        case OP_PUSH_REAL:
        case OP_PUSH_STRING:
        case OP_PUSH_FALSE:
        case OP_PUSH_TRUE:
        case OP_PUSH_ON:
        case OP_PUSH_OFF:
        case OP_PUSH_INTEGER:
        case OP_PUSH_VARIABLE:
        case OP_PUSH_REFERENCE: break;
        case OP_UNARY: taken = 1; break;
        case OP_BINARY:
        case OP_DROP_LEFT: taken = 2; break;
        case OP_COMPARE: taken = made = 2; break;
        case OP_CALL:
            if (!step.plain) return false;
            taken = step.k.call.count;
            break;
        default: return false;
        }
        if (taken >= above) return step.op == OP_CALL || (step.op == OP_BINARY && step.operand == 35);
        above = above + made - taken;
    }
    return false;
}

} // namespace

// No step after the first of a run may be the target of a jump. Where assignments are
// refused (a read-only evaluation) no run holds one, so that the runs need not ask.
void ev_fuse_steps(std::vector<EvStep>* steps, bool assignments) {
    const size_t count = steps->size();
    // Kept from one decode to the next, as the decoder's stack depths are: a block decodes
    // at every evaluation, and a decode makes no evaluation of its own.
    static std::vector<uint8_t> target;
    target.assign(count, 0);
    auto free_run = [&](size_t from, size_t n) {
        if (from + n >= count) return false;
        for (size_t k = from + 1; k <= from + n; ++k)
            if (target[k]) return false;
        return true;
    };
    auto integer_operator = [](int16_t op) { return op == 3 || op == 5 || op == 6; };
    auto constant_test = [&](size_t at) {
        return is_constant((*steps)[at].op) && (*steps)[at + 1].op == OP_COMPARE && (*steps)[at + 2].op == OP_DROP_LEFT &&
               (*steps)[at + 3].op == OP_JUMP_IF_FALSE && (*steps)[at + 1].operand >= 7 && (*steps)[at + 1].operand <= 12;
    };
    // Where a jump lands on a jump, it goes on to where that one leads (the end of a branch
    // that ends a loop's body jumps back at once).
    auto through = [&](int16_t to) {
        for (size_t hops = 0; hops < count && (*steps)[static_cast<uint16_t>(to)].op == OP_JUMP; ++hops)
            to = (*steps)[static_cast<uint16_t>(to)].operand;
        return to;
    };
    for (EvStep& step : *steps)
        if (step.op == OP_JUMP) step.operand = through(step.operand);
    // The targets are marked once the jumps go straight on: a jump that only led to another
    // no longer keeps the steps before that one out of a run.
    for (const EvStep& step : *steps)
        if (ev_step_is_jump(step)) target[static_cast<uint16_t>(step.operand)] = 1;
    EvIntegerRange range{};
    for (size_t i = 0; i < count; ++i) {
        EvStep& step = (*steps)[i];
        if (step.op == OP_PUSH_VARIABLE && free_run(i, 4) && (*steps)[i + 1].op == OP_PUSH_VARIABLE &&
            is_constant((*steps)[i + 2].op) && (*steps)[i + 3].op == OP_BINARY && (*steps)[i + 4].op == OP_BINARY &&
            integer_operator((*steps)[i + 3].operand) && integer_operator((*steps)[i + 4].operand)) {
            step.fused = FUSED_VARIABLES_CONSTANT;
            step.fused_inner = (*steps)[i + 3].operand;
            step.fused_operator = (*steps)[i + 4].operand;
            step.k.integer = constant_of((*steps)[i + 2]);
        } else if (step.op == OP_PUSH_VARIABLE && free_run(i, 2) && (*steps)[i + 1].op == OP_PUSH_VARIABLE &&
                   (*steps)[i + 2].op == OP_BINARY && integer_operator((*steps)[i + 2].operand)) {
            step.fused = FUSED_VARIABLES;
            step.fused_operator = (*steps)[i + 2].operand;
        } else if (step.op == OP_PUSH_VARIABLE && free_run(i, 2) && is_constant((*steps)[i + 1].op) &&
                   (*steps)[i + 2].op == OP_BINARY && integer_operator((*steps)[i + 2].operand)) {
            step.fused = FUSED_VARIABLE_CONSTANT;
            step.fused_operator = (*steps)[i + 2].operand;
            step.k.integer = constant_of((*steps)[i + 1]);
        } else if (step.op == OP_ASSIGN && assignments && free_run(i, 2) && (*steps)[i + 1].op == OP_POP &&
                   (*steps)[i + 2].op == OP_JUMP) {
            step.fused = FUSED_ASSIGN_DROP_JUMP;
            step.fused_target = (*steps)[i + 2].operand;
        } else if (step.op == OP_ASSIGN && assignments && free_run(i, 1) && (*steps)[i + 1].op == OP_POP) {
            step.fused = FUSED_ASSIGN_DROP;
        } else if (step.op == OP_ASSIGN && assignments && free_run(i, 4) && constant_test(i + 1) &&
                   ev_math_relation_range((*steps)[i + 2].operand, constant_of((*steps)[i + 1]), &range)) {
            step.fused = FUSED_ASSIGN_TEST_CONSTANT;
            step.range = range;
            step.fused_target = through((*steps)[i + 4].operand);
        } else if (free_run(i, 3) && constant_test(i) &&
                   ev_math_relation_range((*steps)[i + 1].operand, constant_of(step), &range)) {
            step.fused = FUSED_TEST_CONSTANT;
            step.range = range;
            step.fused_target = through((*steps)[i + 3].operand);
        } else if (is_constant(step.op) && !step.omitted && free_run(i, 1) && (*steps)[i + 1].op == OP_BINARY &&
                   integer_operator((*steps)[i + 1].operand)) {
            step.fused = FUSED_CONSTANT_OPERATOR;
            step.fused_operator = (*steps)[i + 1].operand;
            step.k.integer = constant_of(step);
        } else if (step.op == OP_BINARY && integer_operator(step.operand)) {
            step.fused = FUSED_INTEGERS;
        } else if (step.op == OP_PUSH_VARIABLE && free_run(i, 2) && is_constant((*steps)[i + 1].op) &&
                   !(*steps)[i + 1].omitted && remainder_call((*steps)[i + 2])) {
            step.fused = FUSED_REMAINDER_CONSTANT;
            step.k.integer = constant_of((*steps)[i + 1]);
            step.remainder_multiplier = ev_math_remainder_multiplier(step.k.integer);
        } else if (step.op == OP_PUSH_VARIABLE && free_run(i, 1) && is_constant((*steps)[i + 1].op) &&
                   !(*steps)[i + 1].omitted) {
            step.fused = FUSED_PUSH_VARIABLE_CONSTANT;
            step.k.integer = constant_of((*steps)[i + 1]);
        } else if (step.op == OP_CALL && step.plain && step.number_handler != nullptr) {
            step.fused = FUSED_CALL_NUMBERS;
        } else if (step.op == OP_CALL && step.number_handler != nullptr) {
            step.fused = FUSED_CALL_ARRAY;
        } else if (const SysFuncInteger text_handler =
                       step.op == OP_CALL && step.plain ? ev_sysfunc_text_handler(step.k.call.id, step.k.call.count)
                                                         : nullptr) {
            step.fused = FUSED_CALL_TEXTS;
            step.text_handler = text_handler;
        } else if (step.op == OP_CALL && !step.plain && !step.number_handler && ev_host().user_function != nullptr &&
                   ev_host().user_function(step.k.call.id) != 0) {
            step.fused = FUSED_CALL_USER;
        } else if (step.op == OP_PUSH_VARIABLE) {
            step.fused = FUSED_PUSH_VARIABLE;
        } else if (step.op == OP_JUMP) {
            step.fused = FUSED_JUMP;
        } else if (step.op == OP_BINARY && step.operand == 35) {
            int parts = 0;
            for (size_t k = i + 1; parts < FUSED_CONCATENATION_PARTS && free_run(k - 1, 2) &&
                                   concatenated_push((*steps)[k]) && (*steps)[k + 1].op == OP_BINARY &&
                                   (*steps)[k + 1].operand == 35;
                 k += 2)
                ++parts;
            if (parts > 0) {
                step.fused = FUSED_CONCATENATIONS;
                step.fused_target = static_cast<int16_t>(parts);
            }
        }
        if (step.fused == FUSED_VARIABLE_CONSTANT || step.fused == FUSED_CONSTANT_OPERATOR)
            step.affine = affine_of(step.fused_operator, step.k.integer);
        else if (step.fused == FUSED_VARIABLES_CONSTANT)
            step.affine = affine_of(step.fused_inner, step.k.integer);
        if (step.op == OP_CALL && !step.plain && free_run(i, 1) && (*steps)[i + 1].op == OP_POP) step.dropped = true;
        if (step.op == OP_PUSH_VARIABLE && taken_before_any_change(*steps, target, i)) step.borrowed = true;
    }
    // A counted loop's step once its assignment's test is known. The assignment may be
    // the target of a jump (the loop's first turn starts there): it runs as its own run then.
    for (size_t i = 0; i + 3 < count; ++i) {
        EvStep& step = (*steps)[i];
        const EvStep& assign = (*steps)[i + 3];
        if (step.fused == FUSED_VARIABLE_CONSTANT && assign.fused == FUSED_ASSIGN_TEST_CONSTANT &&
            assign.variable == step.variable)
            step.fused = FUSED_COUNT;
    }
}
