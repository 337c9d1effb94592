// The interpreter of compiled expressions.
#include "expr/ev_run.h"

#include "base/bytes.h"
#include "base/trace.h"
#include "expr/ev_compile.h"
#include "expr/ev_host.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The value stack and the error word live here with the interpreter, their main user, so
// that its loop reaches them without calls.
Value stack_slots[VALUE_STACK_SLOTS];
Value scratch_slot;
int stack_used = 0;
int16_t error_word = 0;

int16_t read_only_depth = 0;
// Evaluations running now, the outermost included.
int evaluation_depth = 0;
uint32_t current_icon = 0;
// Stack depth below which the running evaluation may not reach (its caller's values).
int stack_base = 0;
Value empty_slot;

// A long evaluation looks at the input that could end the run this often.
constexpr std::chrono::milliseconds INPUT_LOOK_INTERVAL{100};
constexpr uint32_t CLOCK_LOOK_TURNS = 1024;

constexpr int MAX_ERROR_CODE = 42;
constexpr int STR_ERROR_BASE = 64;
constexpr int INTERNAL_ERROR_CODE = 18;

struct Code {
    const uint8_t* block;
    const uint8_t* instructions;
    int count;
    uint32_t pool_end;
};

int16_t opcode_at(const Code& code, int index) {
    return static_cast<int16_t>(get_le16(code.instructions + 4 * index));
}
int16_t operand_at(const Code& code, int index) {
    return static_cast<int16_t>(get_le16(code.instructions + 4 * index + 2));
}

// Pops within the running evaluation: its caller's values are never reached.
Value* run_pop() {
    if (ev_stack_depth() <= stack_base) {
        ev_init_value(&empty_slot);
        return &empty_slot;
    }
    return ev_pop();
}

Value* run_top() {
    if (ev_stack_depth() <= stack_base) {
        ev_set_error(-4);
        ev_init_value(&empty_slot);
        return &empty_slot;
    }
    return ev_top();
}

uint32_t compose_icon(uint32_t evaluating_icon, uint16_t icon_part) {
    return icon_part == 0 ? 0 : ((evaluating_icon & 0xFFFF0000u) | icon_part);
}

void own_records_text(Value* value) {
    if (value->type == VT_STRING && value->kind == SK_RECORDS && ev_own_value(value) != 0) ev_set_error(11);
}

void arithmetic(int16_t op, Value* left, Value* right) {
    if (left->type == VT_INTEGER && right->type == VT_INTEGER && op != 4 && op != 37) {
        uint32_t a = static_cast<uint32_t>(left->u.integer), b = static_cast<uint32_t>(right->u.integer);
        switch (op) {
        case 3: left->u.integer = static_cast<int32_t>(a * b); return;
        case 5: left->u.integer = static_cast<int32_t>(a + b); return;
        case 6: left->u.integer = static_cast<int32_t>(a - b); return;
        default: ev_set_error(-3); return;
        }
    }
    ev_convert_value(left, VT_NUMBER);
    ev_convert_value(right, VT_NUMBER);
    bool real = left->type == VT_REAL || right->type == VT_REAL || op == 4 || op == 37;
    if (real) {
        ev_convert_value(left, VT_REAL);
        ev_convert_value(right, VT_REAL);
        double a = left->u.real, b = right->u.real;
        double r;
        switch (op) {
        case 3: r = a * b; break;
        case 4: r = (b == 0.0) ? std::numeric_limits<double>::infinity() : a / b; break;
        case 5: r = a + b; break;
        case 6: r = a - b; break;
        case 37: r = std::pow(a, b); break;
        default: ev_set_error(-3); return;
        }
        ev_make_real_value(r, left);
        return;
    }
    ev_convert_value(left, VT_INTEGER);
    ev_convert_value(right, VT_INTEGER);
    uint32_t a = static_cast<uint32_t>(left->u.integer), b = static_cast<uint32_t>(right->u.integer);
    uint32_t r;
    switch (op) {
    case 3: r = a * b; break;
    case 5: r = a + b; break;
    case 6: r = a - b; break;
    default: ev_set_error(-3); return;
    }
    ev_make_int_value(static_cast<int32_t>(r), left);
}

void concatenate(Value* left, Value* right) {
    ev_convert_value(left, VT_STRING);
    ev_convert_value(right, VT_STRING);
    if (ev_error() != 0) return;
    const char* right_text = ev_lock_text(right);
    size_t right_length = std::strlen(right_text);
    const char* left_text = ev_lock_text(left);
    size_t left_length = std::strlen(left_text);
    ev_unlock_text(left);
    size_t combined = left_length + right_length + 1;
    if (combined <= 8 && left->kind == SK_INLINE) {
        std::memcpy(left->u.text + left_length, right_text, right_length + 1);
        left->length = static_cast<int32_t>(combined);
        ev_unlock_text(right);
        return;
    }
    uint32_t size = static_cast<uint32_t>(combined > EV_TEXT_LIMIT + 1 ? EV_TEXT_LIMIT + 1 : combined);
    if (left_length > size - 1) left_length = size - 1;
    MemHandle block;
    if (left->kind == SK_HANDLE) {
        block = win::GlobalReAlloc(left->u.block, size, win::GMEM_MOVEABLE);
    } else {
        block = mem_new_block(size, win::GHND);
        if (block != nullptr) {
            char* p = static_cast<char*>(win::GlobalLock(block));
            std::memcpy(p, ev_lock_text(left), left_length);
            ev_unlock_text(left);
            win::GlobalUnlock(block);
        }
    }
    if (block == nullptr) {
        ev_unlock_text(right);
        ev_set_error(11);
        return;
    }
    char* p = static_cast<char*>(win::GlobalLock(block));
    size_t take = right_length;
    if (take > size - 1 - left_length) take = size - 1 - left_length;
    std::memcpy(p + left_length, right_text, take);
    p[left_length + take] = 0;
    win::GlobalUnlock(block);
    ev_unlock_text(right);
    left->kind = SK_HANDLE;
    left->u.block = block;
    left->length = static_cast<int32_t>(left_length + take + 1);
}

int compare(int16_t relation, const Value* left, const Value* right) {
    int sign;
    if (left->type == VT_INTEGER && right->type == VT_INTEGER) {
        sign = left->u.integer < right->u.integer ? -1 : (left->u.integer > right->u.integer ? 1 : 0);
    } else if (left->type == VT_STRING && right->type == VT_STRING) {
        sign = ev_compare_text(left, right);
    } else {
        Value a, b;
        ev_number_of(left, &a);
        ev_number_of(right, &b);
        if (a.type == VT_REAL || b.type == VT_REAL) {
            ev_convert_value(&a, VT_REAL);
            ev_convert_value(&b, VT_REAL);
            double d = a.u.real - b.u.real;
            sign = d < 0 ? -1 : (d > 0 ? 1 : 0);
        } else {
            sign = a.u.integer < b.u.integer ? -1 : (a.u.integer > b.u.integer ? 1 : 0);
        }
    }
    switch (relation) {
    case 7: return sign == 0;
    case 8: return sign > 0;
    case 9: return sign < 0;
    case 10: return sign <= 0;
    case 11: return sign >= 0;
    case 12: return sign != 0;
    default: ev_set_error(-3); return 0;
    }
}

void call_function(uint32_t icon, const Code& code, uint16_t entry) {
    int count = get_le16(code.block + entry);
    int16_t id = static_cast<int16_t>(get_le16(code.block + entry + 2));
    int depth = ev_stack_depth();
    if (count > depth - stack_base) {
        ev_set_error(-4);
        return;
    }
    Value result;
    ev_init_value(&result);
    int error = ev_host().call_function(icon, id, count, ev_stack_slot(depth - count), &result);
    ev_stack_unwind(depth - count);
    if (error != 0 && ev_error() == 0) ev_set_error(static_cast<int16_t>(error));
    *ev_push() = result;
}

// Executes instruction `pc`; answers the next instruction.
int execute(uint32_t icon, const Code& code, int pc) {
    int16_t op = opcode_at(code, pc);
    int16_t operand = operand_at(code, pc);
    uint16_t entry = static_cast<uint16_t>(operand);
    switch (op) {
    case OP_PUSH_REAL: {
        uint64_t bits = get_le32(code.block + entry) | (static_cast<uint64_t>(get_le32(code.block + entry + 4)) << 32);
        double r;
        std::memcpy(&r, &bits, sizeof r);
        ev_make_real_value(r, ev_push());
        break;
    }
    case OP_PUSH_STRING: {
        Value* v = ev_push();
        const char* text = reinterpret_cast<const char*>(code.block + entry);
        v->kind = SK_CONSTANT;
        v->u.constant = text;
        v->length = static_cast<int32_t>(std::strlen(text) + 1);
        break;
    }
    case OP_PUSH_TRUE:
    case OP_PUSH_ON:
    case OP_PUSH_FALSE:
    case OP_PUSH_OFF: ev_make_int_value(operand, ev_push()); break;
    case OP_PUSH_INTEGER: ev_make_int_value(static_cast<int32_t>(get_le32(code.block + entry)), ev_push()); break;
    case OP_PUSH_VARIABLE: {
        uint32_t ref = get_le32(code.block + entry);
        Value* v = ev_push();
        int error = ev_host().get_variable(icon, compose_icon(icon, static_cast<uint16_t>(ref)),
                                           static_cast<uint16_t>(ref >> 16), v);
        if (error != 0) ev_set_error(static_cast<int16_t>(error));
        own_records_text(v);
        break;
    }
    case OP_PUSH_REFERENCE: {
        Value* v = ev_push();
        v->type = VT_VARREF;
        v->u.ref = get_le32(code.block + entry);
        break;
    }
    case OP_ASSIGN: {
        Value* top = run_top();
        if (ev_error() != 0) break;
        if (read_only_depth > 0) {
            ev_set_error(12);
            break;
        }
        uint32_t ref = get_le32(code.block + entry);
        int error = ev_host().set_variable(icon, compose_icon(icon, static_cast<uint16_t>(ref)),
                                           static_cast<uint16_t>(ref >> 16), top);
        if (error != 0) ev_set_error(static_cast<int16_t>(error));
        own_records_text(top);
        break;
    }
    case OP_UNARY: {
        Value* v = run_top();
        if (operand == 6) {
            ev_convert_value(v, VT_NUMBER);
            if (v->type == VT_INTEGER) v->u.integer = static_cast<int32_t>(0u - static_cast<uint32_t>(v->u.integer));
            else if (v->type == VT_REAL) v->u.real = -v->u.real;
        } else if (operand == 15) {
            ev_make_int_value(ev_get_truth(v) ? 0 : 1, v);
        }
        break;
    }
    case OP_BINARY: {
        Value* right = run_pop();
        Value* left = run_top();
        if (ev_error() == 0) {
            if (operand == 35) concatenate(left, right);
            else arithmetic(operand, left, right);
        }
        ev_free_value(right);
        break;
    }
    case OP_COMPARE: {
        Value* right = run_top();
        if (ev_stack_depth() - stack_base < 2) {
            ev_set_error(-4);
            break;
        }
        const Value* left = ev_stack_slot(ev_stack_depth() - 2);
        int result = compare(operand, left, right);
        ev_free_value(right);
        ev_make_int_value(result, right);
        break;
    }
    case OP_CALL: call_function(icon, code, entry); break;
    case OP_DROP_LEFT: {
        if (ev_stack_depth() - stack_base < 2) {
            ev_set_error(-4);
            break;
        }
        Value top = *ev_pop();
        Value* below = ev_top();
        ev_free_value(below);
        *below = top;
        break;
    }
    case OP_AND:
    case OP_OR: {
        Value* v = run_top();
        if (ev_error() != 0) break;
        int truth = ev_get_truth(v);
        if ((op == OP_AND) != (truth != 0)) return operand;
        ev_free_value(run_pop());
        break;
    }
    case OP_JUMP_IF_FALSE: {
        Value* v = run_pop();
        int truth = v->type == VT_INTEGER ? v->u.integer != 0 : ev_get_truth(v);
        ev_free_value(v);
        if (!truth) return operand;
        break;
    }
    case OP_JUMP: return operand;
    case OP_POP: ev_free_value(run_pop()); break;
    default: ev_set_error(-1); break;
    }
    return pc + 1;
}

void run_code(uint32_t icon, const Code& code) {
    int saved_base = stack_base;
    stack_base = ev_stack_depth();
    const ExprHost& host = ev_host();
    int halted = host.run_halted();
    win::HWND window = host.presentation_window();
    int pc = 0;
    // Only the variable store and the functions can pause, stop or close the run, so the
    // state is looked at again after the instructions that call them, and once per turn
    // of a loop. A pending end of the run is seen there too; the input that would end it
    // is looked at only every INPUT_LOOK_INTERVAL of the evaluation's running time, the
    // clock read once every CLOCK_LOOK_TURNS looks.
    bool look = false;
    uint32_t looks = 0;
    std::chrono::steady_clock::time_point next_input_look{};
    while (opcode_at(code, pc) != OP_END) {
        if (ev_error() != 0) break;
        if (look && (host.run_halted() != halted || host.presentation_window() != window || host.run_ending(0))) {
            ev_set_error(EV_INTERRUPTED);
            break;
        }
        if (look && ++looks % CLOCK_LOOK_TURNS == 0) {
            auto now = std::chrono::steady_clock::now();
            if (looks == CLOCK_LOOK_TURNS) {
                next_input_look = now + INPUT_LOOK_INTERVAL;
            } else if (now >= next_input_look) {
                next_input_look = now + INPUT_LOOK_INTERVAL;
                if (host.run_ending(1)) {
                    ev_set_error(EV_INTERRUPTED);
                    break;
                }
            }
        }
        int16_t op = opcode_at(code, pc);
        int next = execute(icon, code, pc);
        look = op == OP_PUSH_VARIABLE || op == OP_ASSIGN || op == OP_CALL || next <= pc;
        pc = next;
    }
    if (ev_error() != 0) ev_stack_unwind(stack_base);
    if (ev_stack_depth() == stack_base) ev_push();
    stack_base = saved_base;
}

// One line on the expr channel: the icon, the source rebuilt from the block, and the
// result or the error.
void trace_evaluation(uint32_t icon, const uint8_t* code, uint32_t available, const Value* result, int error) {
    MemHandle source = ev_check_code(code, available) == 0 ? ev_detokenize(code, available) : nullptr;
    const char* text = source ? static_cast<const char*>(win::GlobalLock(source)) : nullptr;
    if (error != 0) {
        trace(TraceChannel::expr, "icon %08x: %s -> error %d", icon, text ? text : "(damaged)", error);
    } else {
        Value shown;
        ev_copy_value(&shown, result);
        ev_convert_value(&shown, VT_STRING);
        const char* value = ev_lock_text(&shown);
        trace(TraceChannel::expr, "icon %08x: %s -> %s", icon, text ? text : "", value);
        ev_unlock_text(&shown);
        ev_free_value(&shown);
    }
    if (source) win::GlobalUnlock(source);
    mem_free(source);
}

bool pool_entry_fits(uint32_t offset, uint32_t width, uint32_t pool_end) {
    return offset >= CODE_HEADER_SIZE && offset + width <= pool_end;
}

} // namespace

int16_t ev_error() { return error_word; }
void ev_set_error(int16_t code) { error_word = code; }

Value* ev_push() {
    if (stack_used >= VALUE_STACK_SLOTS) {
        ev_set_error(10);
        ev_init_value(&scratch_slot);
        return &scratch_slot;
    }
    Value* slot = &stack_slots[stack_used++];
    ev_init_value(slot);
    return slot;
}

Value* ev_pop() {
    if (stack_used == 0) {
        ev_init_value(&stack_slots[0]);
        return &stack_slots[0];
    }
    return &stack_slots[--stack_used];
}

Value* ev_top() {
    if (stack_used == 0) {
        ev_set_error(-4);
        ev_init_value(&stack_slots[0]);
        return &stack_slots[0];
    }
    return &stack_slots[stack_used - 1];
}

int ev_stack_depth() { return stack_used; }

Value* ev_stack_slot(int index) { return &stack_slots[index]; }

void ev_stack_unwind(int depth) {
    while (stack_used > depth) ev_free_value(&stack_slots[--stack_used]);
}

int ev_check_code(const uint8_t* code, uint32_t available) {
    if (code == nullptr || available < CODE_HEADER_SIZE) return -1;
    uint32_t total = get_le16(code);
    uint32_t code_start = 4u * get_le16(code + 2);
    uint32_t tokens = get_le16(code + 4);
    if (total > available || total < CODE_HEADER_SIZE) return -1;
    if (code_start < CODE_HEADER_SIZE || tokens < code_start + 4 || tokens > total) return -1;
    if ((tokens - code_start) % 4 != 0) return -1;
    int count = static_cast<int>((tokens - code_start) / 4);
    const uint8_t* ins = code + code_start;
    if (get_le16(ins + 4 * (count - 1)) != OP_END) return -1;
    for (int i = 0; i < count; ++i) {
        int16_t op = static_cast<int16_t>(get_le16(ins + 4 * i));
        uint16_t operand = get_le16(ins + 4 * i + 2);
        switch (op) {
        case OP_PUSH_REAL:
            if (!pool_entry_fits(operand, 8, code_start)) return -1;
            break;
        case OP_PUSH_STRING: {
            if (!pool_entry_fits(operand, 1, code_start)) return -1;
            if (std::memchr(code + operand, 0, code_start - operand) == nullptr) return -1;
            break;
        }
        case OP_PUSH_INTEGER:
        case OP_PUSH_VARIABLE:
        case OP_PUSH_REFERENCE:
        case OP_ASSIGN:
            if (!pool_entry_fits(operand, 4, code_start)) return -1;
            break;
        case OP_CALL:
            if (!pool_entry_fits(operand, 4, code_start)) return -1;
            if (get_le16(code + operand) > VALUE_STACK_SLOTS) return -1;
            break;
        case OP_AND:
        case OP_OR:
        case OP_JUMP_IF_FALSE:
        case OP_JUMP:
            if (static_cast<int16_t>(operand) < 0 || static_cast<int>(operand) >= count) return -1;
            break;
        default:
            if (op < OP_END || op > OP_POP) return -1;
            break;
        }
    }
    return 0;
}

int ev_evaluate_expression(uint32_t icon, const uint8_t* code, uint32_t available, Value* result,
                           int assignments_allowed) {
    int16_t saved_error = ev_error();
    ev_set_error(0);
    uint32_t saved_icon = current_icon;
    current_icon = icon;
    ++evaluation_depth;
    if (!assignments_allowed) ++read_only_depth;

    int check = ev_check_code(code, available);
    if (check != 0) {
        ev_set_error(static_cast<int16_t>(check));
        ev_init_value(result);
    } else {
        Code c;
        c.block = code;
        c.pool_end = 4u * get_le16(code + 2);
        c.instructions = code + c.pool_end;
        c.count = static_cast<int>((get_le16(code + 4) - c.pool_end) / 4);
        int entry_depth = ev_stack_depth();
        run_code(icon, c);
        if (ev_stack_depth() > entry_depth) *result = *ev_pop();
        else ev_init_value(result);
        // Code that leaves more than its result (only a damaged block does) must not
        // leave the rest to the caller.
        ev_stack_unwind(entry_depth);
        // A borrowed text would outlive its world, records file or code block.
        if (ev_own_value(result) != 0) ev_set_error(11);
    }

    int code_result = ev_error();
    if (trace_enabled(TraceChannel::expr)) {
        ev_set_error(0);
        trace_evaluation(icon, code, available, result, code_result == EV_INTERRUPTED ? 0 : code_result);
    }
    ev_set_error(saved_error);
    current_icon = saved_icon;
    --evaluation_depth;
    if (!assignments_allowed) --read_only_depth;
    return code_result == EV_INTERRUPTED ? 0 : code_result;
}

int ev_evaluate_block(uint32_t icon, MemHandle block, Value* result, int assignments_allowed) {
    const uint8_t* code = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (code == nullptr) {
        ev_init_value(result);
        return 11;
    }
    int error = ev_evaluate_expression(icon, code, mem_size(block), result, assignments_allowed);
    win::GlobalUnlock(block);
    return error;
}

uint32_t ev_get_current_icon() { return current_icon; }

int ev_evaluation_depth() { return evaluation_depth; }

MemHandle ev_get_error_text(int code, const char* source, int position, int length) {
    char argument[410] = "";
    if (code < 0 || code > MAX_ERROR_CODE) {
        std::snprintf(argument, sizeof argument, "%d", code);
        code = INTERNAL_ERROR_CODE;
    } else if (length > 0 && source != nullptr && position >= 0) {
        int source_length = static_cast<int>(std::strlen(source));
        if (position > source_length) position = source_length;
        if (length > source_length - position) length = source_length - position;
        if (length > 409) length = 409;
        std::memcpy(argument, source + position, static_cast<size_t>(length));
        argument[length] = 0;
    }
    char format[256] = "";
    if (code != 0) win::LoadStringA(nullptr, static_cast<win::UINT>(STR_ERROR_BASE + code), format, sizeof format);
    char message[700];
    const char* hole = std::strstr(format, "%s");
    if (hole != nullptr) {
        std::snprintf(message, sizeof message, "%.*s%s%s", static_cast<int>(hole - format), format, argument, hole + 2);
    } else {
        std::snprintf(message, sizeof message, "%s", format);
    }
    return mem_alloc_copy(message, static_cast<uint32_t>(std::strlen(message) + 1));
}
