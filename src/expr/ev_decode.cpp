// The decoder of compiled blocks: each instruction becomes a step with its operand read out
// of the constant pool, its variable gathered with the others the block names, and what
// the calls it makes allow.
#include "expr/ev_step_internal.h"

#include "base/bytes.h"
#include "base/check.h"
#include "expr/ucd.h"
#include "platform/platform.h"

#include <array>
#include <cstring>
#include <memory>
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

void decode_steps(uint32_t icon, const uint8_t* block, bool assignments, EvDecoded* decoded) {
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
    decoded->straight = count == 6 && (*steps)[0].fused == FUSED_VARIABLE_CONSTANT &&
                        (*steps)[3].fused == FUSED_ASSIGN_DROP && (*steps)[5].op == OP_END;
}

// Blocks decoded before, kept for their next evaluations: CACHE_SETS sets of CACHE_WAYS
// places, a block's set chosen by its icon and size. A Calc icon's one statement decodes
// in about as many instructions as it then runs in.
constexpr size_t CACHE_SETS = 256;
constexpr size_t CACHE_WAYS = 4;
// The most bytes of steps and blocks kept in all; a block that would pass it lets the
// others go first.
constexpr size_t CACHE_BYTES = 4u << 20;

struct KeptDecode {
    uint32_t icon = 0;
    uint32_t generation = 0;  // the decode holds while it is the current one; 0 for none
    // Where the block lay when it was last decoded or found the same, and the stamp it
    // was given there (0 for none).
    const uint8_t* source = nullptr;
    uint32_t stamp = 0;
    EvDecoded decoded;
};
// The places live as long as the process, so that a ticket may name a decode of one
// however long it is held: what the ticket names is told by the decode's serial.
std::array<KeptDecode, CACHE_SETS * CACHE_WAYS> kept;
size_t kept_bytes = 0;
// The serial of the last decode a place took; serials are never used twice.
uint64_t serials = 0;
// Where a full set's next block goes, turn about among its places.
size_t rotation = 0;
// The steps of the running evaluations that are not kept, by depth, kept for the next
// evaluation at that depth.
std::vector<std::unique_ptr<EvDecoded>> spares;

EvDecoded* spare_at(int depth) {
    if (spares.size() < static_cast<size_t>(depth)) spares.resize(static_cast<size_t>(depth));
    std::unique_ptr<EvDecoded>& spare = spares[static_cast<size_t>(depth) - 1];
    if (!spare) spare = std::make_unique<EvDecoded>();
    return spare.get();
}

// Moves whenever what a decode works out beyond its block, icon and permission may have
// changed (ev_outdate_decodes): the host's answers about functions and assignments, the
// store's slot generation and the procedures of its slots (which the variables keep from
// one evaluation to the next), and the system functions' handlers and classes. Kept
// decodes of an earlier generation are not used.
uint32_t generation = 1;

void reset_process_state() {
    // Each place is given an empty one, which frees what its lists held (a copy would keep
    // their room, which kept_bytes no longer counts).
    for (KeptDecode& k : kept) k = KeptDecode{};
    kept_bytes = 0;
    serials = 0;
    rotation = 0;
    generation = 1;
}
const win::ResetAtStart reset_at_start(reset_process_state);

size_t set_of(uint32_t icon, uint32_t total) {
    return ((icon * 0x9E3779B1u) ^ (total * 0x85EBCA77u)) >> 24;
}

// What a decode of `steps` steps of a block of `total` bytes takes at least, and what a
// kept one holds (a place keeps its lists' room for the next block it takes).
size_t bytes_of(size_t steps, size_t total) { return steps * sizeof(EvStep) + total; }
size_t bytes_of(const EvDecoded& decoded) {
    return bytes_of(decoded.steps.capacity(), decoded.code.capacity()) +
           decoded.variables.capacity() * sizeof(EvVariableSlot);
}

// Lets every kept decode go that no evaluation runs; its place is empty again.
void release_kept() {
    for (KeptDecode& k : kept) {
        if (k.decoded.running) continue;
        kept_bytes -= bytes_of(k.decoded);
        k = KeptDecode{};
    }
}

EvDecoded* decode_into(EvDecoded* decoded, uint32_t icon, const uint8_t* code, uint32_t total, bool assignments) {
    decoded->code.assign(code, code + total);
    decode_steps(icon, decoded->code.data(), assignments, decoded);
    decoded->slot_epoch = 0;
    decoded->assignments = assignments;
    decoded->running = true;
    return decoded;
}

// A block that ev_decoded_block found no kept decode of, decoded into a place of its set
// when it is to be kept, else into the spare steps of the depth.
[[gnu::noinline]] EvDecoded* decode_anew(uint32_t icon, const uint8_t* code, uint32_t available, uint32_t stamp,
                                         bool assignments, int depth, bool keep) {
    const uint32_t total = get_le16(code);
    if (ev_check_code(code, available) != 0) return nullptr;
    if (!keep) return decode_into(spare_at(depth), icon, code, total, assignments);
    const size_t first = set_of(icon, total) * CACHE_WAYS;
    // An empty place of the set or one of an earlier generation first, then the set's
    // places in turn; none where every one runs.
    KeptDecode* place = nullptr;
    for (size_t way = 0; way < CACHE_WAYS && place == nullptr; ++way) {
        KeptDecode& k = kept[first + way];
        if (!k.decoded.running && (k.generation != generation || k.decoded.steps.empty())) place = &k;
    }
    for (size_t turn = 0; turn < CACHE_WAYS && place == nullptr; ++turn) {
        KeptDecode& k = kept[first + (rotation + turn) % CACHE_WAYS];
        if (!k.decoded.running) place = &k;
    }
    ++rotation;
    if (place == nullptr) return decode_into(spare_at(depth), icon, code, total, assignments);
    const size_t held = bytes_of(place->decoded);
    QL_INVARIANT(held <= kept_bytes, "what a place's lists hold is counted in kept_bytes");
    const size_t steps = (get_le16(code + 4) - 4u * get_le16(code + 2)) / 4;
    if (kept_bytes - held + bytes_of(steps, total) <= CACHE_BYTES) {
        kept_bytes -= held;
    } else {
        release_kept();
        place = kept[first].decoded.running ? nullptr : &kept[first];
        if (place == nullptr) return decode_into(spare_at(depth), icon, code, total, assignments);
    }
    place->icon = icon;
    place->generation = generation;
    place->source = code;
    place->stamp = stamp;
    place->decoded.serial = ++serials;
    decode_into(&place->decoded, icon, code, total, assignments);
    kept_bytes += bytes_of(place->decoded);
    return &place->decoded;
}

} // namespace

void ev_set_unfused(bool unfused) {
    run_unfused = unfused;
    // The kept steps are fused: no evaluation takes them, by a ticket or a look-up, once
    // the blocks run unfused.
    ev_outdate_decodes();
}

void ev_outdate_decodes() {
    if (++generation == 0) generation = 1;
    // No ticket names a decode of the earlier generation any more.
    for (KeptDecode& k : kept) k.decoded.serial = 0;
}

namespace {

EvDecoded* look_up(uint32_t icon, const uint8_t* code, uint32_t available, uint32_t stamp, bool assignments,
                   int depth) {
    if (code == nullptr || available < CODE_HEADER_SIZE) return nullptr;
    const uint32_t total = get_le16(code);
    // Runs unfused are the oracle of the fused ones, and never kept.
    const bool keep = !run_unfused && total <= available;
    bool running_copy = false;
    if (keep) {
        const size_t first = set_of(icon, total) * CACHE_WAYS;
        for (size_t way = 0; way < CACHE_WAYS; ++way) {
            KeptDecode* k = &kept[first + way];
            if (k->generation != generation || k->icon != icon || k->decoded.assignments != assignments) continue;
            // A block given where it was last under the same stamp holds the bytes it held
            // then; any other is compared with them.
            const bool stamped = stamp != 0 && k->stamp == stamp && k->source == code;
            if (!stamped &&
                (k->decoded.code.size() != total || std::memcmp(k->decoded.code.data(), code, total) != 0))
                continue;
            // The same bytes checked when they were kept. A block that runs inside its own
            // evaluation decodes apart, its slots its own.
            if (k->decoded.running) {
                running_copy = true;
                break;
            }
            k->source = code;
            k->stamp = stamp;
            return ev_take_kept(&k->decoded);
        }
    }
    return decode_anew(icon, code, available, stamp, assignments, depth, keep && !running_copy);
}

} // namespace

EvDecoded* ev_decoded_block(uint32_t icon, const uint8_t* code, uint32_t available, uint32_t stamp,
                            bool assignments, int depth, EvKeptRun* ticket) {
    EvDecoded* const decoded = look_up(icon, code, available, stamp, assignments, depth);
    if (ticket != nullptr)
        *ticket = decoded != nullptr && decoded->serial != 0 ? EvKeptRun{decoded, decoded->serial} : EvKeptRun{};
    return decoded;
}
