// The system-function table, name look-up, argument conversion and calls.
#include "expr/ev_sysfunc.h"

#include "expr/ev_evalfn.h"
#include "expr/ev_math.h"
#include "expr/ev_nameidx.h"
#include "expr/ev_run.h"
#include "expr/ev_step_internal.h"
#include "expr/ev_str.h"
#include "expr/varstore.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

MemHandle empty_text(int, Value*) { return nullptr; }
int32_t zero_integer(int, Value*) { return 0; }
double zero_real(int, Value*) { return 0.0; }
Value* zero_value(Value* result, int, Value*) {
    ev_make_int_value(0, result);
    return result;
}

Value* array_get(Value* result, int count, Value* args) {
    exvar_array_get(count > 0 ? args[0].u.integer : 0, result);
    return result;
}
Value* array_set(Value* result, int count, Value* args) {
    Value empty{};
    return exvar_array_set(count > 0 ? args[0].u.integer : 0, count > 1 ? &args[1] : &empty, result);
}
// Not available on this platform: the call fails as an unknown function would.
int32_t post_pict(int, Value*) {
    ev_set_error(21);
    return 0;
}

constexpr SysFuncHandler EMPTY_TEXT{empty_text, nullptr, nullptr, nullptr};
constexpr SysFuncHandler ZERO_INTEGER{nullptr, zero_integer, nullptr, nullptr};
constexpr SysFuncHandler ZERO_REAL{nullptr, nullptr, zero_real, nullptr};
constexpr SysFuncHandler ZERO_VALUE{nullptr, nullptr, nullptr, zero_value};
constexpr SysFuncHandler ARRAY_GET{nullptr, nullptr, nullptr, array_get};
constexpr SysFuncHandler ARRAY_SET{nullptr, nullptr, nullptr, array_set};
constexpr SysFuncHandler POST_PICT{nullptr, post_pict, nullptr, nullptr};
constexpr SysFuncHandler EVAL{nullptr, nullptr, nullptr, ev_eval_function};
constexpr SysFuncHandler EVAL_ASSIGN{nullptr, nullptr, nullptr, ev_eval_assign_function};

// A row whose family's module registers its handler (ev_register_sysfuncs); until then
// it answers the empty result of its form.
constexpr uint8_t NOT_YET = 0;

// The rows (src/expr/ev_sysfunc_rows.inc) in id order. Families that give no context make
// their functions usable anywhere.
constexpr SysFuncEntry TABLE[SYSFUNC_COUNT] = {
#define SYSFUNC_ROW(constant, id, name, ...) {sysfn::constant, name, __VA_ARGS__},
#include "expr/ev_sysfunc_rows.inc"
#undef SYSFUNC_ROW
};
static_assert(name_index_rows_in_order(TABLE, SYSFUNC_FIRST), "a system function's row out of id order");

NameIndex names{STR_SYSFUNC_NAMES, SYSFUNC_COUNT, {}, false};
uint32_t caller_icon = 0;
constexpr bool is_empty(const SysFuncHandler& h) { return !h.text && !h.integer && !h.real && !h.value; }

constexpr std::array<SysFuncHandler, SYSFUNC_COUNT> own_handlers() {
    std::array<SysFuncHandler, SYSFUNC_COUNT> handlers{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row) handlers[row] = TABLE[row].handler;
    return handlers;
}

// Whether a handler answers the empty result of its form and does nothing else.
constexpr bool is_empty_result(const SysFuncHandler& h) {
    return h.text == empty_text || h.integer == zero_integer || h.real == zero_real || h.value == zero_value;
}

// A row's own handler is plain when it only answers an empty result.
constexpr std::array<bool, SYSFUNC_COUNT> own_plain() {
    std::array<bool, SYSFUNC_COUNT> plain{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row) plain[row] = is_empty_result(TABLE[row].handler);
    return plain;
}

// The rows whose own handlers reach nothing but the variable store's array.
constexpr std::array<bool, SYSFUNC_COUNT> own_array_only() {
    std::array<bool, SYSFUNC_COUNT> array_only{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row)
        array_only[row] = TABLE[row].handler.value == array_get || TABLE[row].handler.value == array_set;
    return array_only;
}

// The handler each row runs: its own until a module registers one.
std::array<SysFuncHandler, SYSFUNC_COUNT> handlers = own_handlers();
constexpr std::array<bool, SYSFUNC_COUNT> OWN_PLAIN = own_plain();
std::array<bool, SYSFUNC_COUNT> plain = OWN_PLAIN;
constexpr std::array<bool, SYSFUNC_COUNT> OWN_ARRAY_ONLY = own_array_only();
std::array<bool, SYSFUNC_COUNT> array_only = OWN_ARRAY_ONLY;

constexpr bool same(const SysFuncHandler& a, const SysFuncHandler& b) {
    return a.text == b.text && a.integer == b.integer && a.real == b.real && a.value == b.value;
}

// The rows given a handler while another registered one held them.
std::array<bool, SYSFUNC_COUNT> claimed_twice{};

void register_rows(const SysFuncProc* rows, int count, bool plain_handlers) {
    // A registration may change a row's handler or class, which decoded calls are made by.
    ev_outdate_decodes();
    for (int i = 0; i < count; ++i) {
        if (ev_sysfunc_entry(rows[i].id) == nullptr) continue;
        const int row = rows[i].id - SYSFUNC_FIRST;
        const bool own = is_empty(rows[i].handler);
        const bool held = !same(handlers[row], TABLE[row].handler);
        claimed_twice[row] = !own && (claimed_twice[row] || (held && !same(handlers[row], rows[i].handler)));
        handlers[row] = own ? TABLE[row].handler : rows[i].handler;
        plain[row] = own ? OWN_PLAIN[row] : plain_handlers;
        array_only[row] = own && OWN_ARRAY_ONLY[row];
    }
}

constexpr bool is_letter(char c) {
    switch (c) {
    case 'S': case 's': case 'L': case 'l': case 'R': case 'r':
    case 'N': case 'n': case 'V': case 'v': case 'A': case 'a': return true;
    default: return false;
    }
}

constexpr int16_t letter_type(char c) {
    switch (c) {
    case 'S': case 's': return VT_STRING;
    case 'L': case 'l': return VT_INTEGER;
    case 'R': case 'r': return VT_REAL;
    case 'N': case 'n': return VT_NUMBER;
    default: return -1;
    }
}

// The arguments are converted by the letters, whatever their case: each argument by the
// next letter, the last one repeating where a "." follows it or the signature ends; a
// character that is not a letter stops the conversions. A row's plan holds what that walk
// does to each argument: the type it converts to, PLAN_KEEP for an argument left as it
// is, PLAN_STOP once it has stopped. Every signature is shorter than a plan, so that the
// arguments past it fare as its last entry says. Worked out when the program is built.
constexpr int PLAN_ARGUMENTS = 12;
constexpr int8_t PLAN_KEEP = -1;
constexpr int8_t PLAN_STOP = -2;
using Plan = std::array<int8_t, PLAN_ARGUMENTS>;

constexpr std::array<Plan, SYSFUNC_COUNT> make_plans() {
    std::array<Plan, SYSFUNC_COUNT> plans{};
    for (int row = 0; row < SYSFUNC_COUNT; ++row) {
        const char* signature = TABLE[row].signature;
        int at = 0;
        bool stopped = false;
        for (int i = 0; i < PLAN_ARGUMENTS; ++i) {
            const char c = signature[at];
            stopped = stopped || !is_letter(c);
            if (stopped) {
                plans[row][i] = PLAN_STOP;
                continue;
            }
            const int16_t type = letter_type(c);
            plans[row][i] = static_cast<int8_t>(type >= 0 ? type : PLAN_KEEP);
            const char next = signature[at + 1];
            if (next != '.' && next != 0) ++at;
        }
    }
    return plans;
}

constexpr bool signatures_fit() {
    for (const SysFuncEntry& row : TABLE) {
        int n = 0;
        while (row.signature[n] != 0) ++n;
        if (n >= PLAN_ARGUMENTS) return false;
    }
    return true;
}
static_assert(signatures_fit(), "a signature as long as a plan");

constexpr std::array<Plan, SYSFUNC_COUNT> PLANS = make_plans();

// What the plan does to argument i.
int8_t plan_type(const Plan& plan, int i) { return plan[i < PLAN_ARGUMENTS ? i : PLAN_ARGUMENTS - 1]; }

void convert_arguments(const Plan& plan, int count, Value* args) {
    for (int i = 0; i < count; ++i) {
        const int8_t type = plan_type(plan, i);
        if (type == PLAN_STOP) return;
        const int16_t given = args[i].type;
        const bool converted = given == type || (type == VT_NUMBER && (given == VT_INTEGER || given == VT_REAL));
        if (type != PLAN_KEEP && !converted) ev_convert_value(&args[i], type);
    }
}

void make_result(const SysFuncHandler& h, uint8_t result_kind, int count, Value* args, Value* result) {
    switch (result_kind) {
    case RK_INTEGER: ev_make_int_value(h.integer ? h.integer(count, args) : 0, result); return;
    case RK_REAL: ev_make_real_value(h.real ? h.real(count, args) : 0.0, result); return;
    case RK_TEXT:
        // A text row's handler in the value form fills the result itself, so that a short
        // text needs no block.
        if (h.value == nullptr) {
            ev_make_handle_value(result, h.text ? h.text(count, args) : nullptr);
            return;
        }
        [[fallthrough]];
    case RK_NUMBER:
    case RK_VALUE: {
        // The result is the handler's area: a value it fills there needs no copy.
        ev_init_value(result);
        ev_sysfunc_keep_answer(h.value ? h.value(result, count, args) : result, result);
        return;
    }
    default: ev_init_value(result); return;
    }
}

} // namespace

std::string ev_check_sysfunc_rows(const SysFuncEntry* rows, int count) {
    std::vector<NamedRow> named(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (rows[i].signature == nullptr) return "the row of " + std::to_string(rows[i].id) + " has no letters";
        named[static_cast<size_t>(i)] = NamedRow{rows[i].id, rows[i].name};
    }
    return name_index_check_rows(&names, SYSFUNC_FIRST, SYSFUNC_COUNT, named.data(), count);
}

int ev_build_sysfunc_table() {
    name_index_reset(&names);
    caller_icon = 0;
    ev_str_register();
    ev_math_register();
    if (const std::string fault = ev_check_sysfunc_rows(TABLE, SYSFUNC_COUNT); !fault.empty()) {
        std::fprintf(stderr, "the system-function table: %s\n", fault.c_str());
        return 0;
    }
    return 1;
}

void ev_register_sysfuncs(const SysFuncProc* rows, int count) { register_rows(rows, count, false); }

void ev_register_plain_sysfuncs(const SysFuncProc* rows, int count) { register_rows(rows, count, true); }

std::string ev_sysfunc_unfilled() {
    for (int row = 0; row < SYSFUNC_COUNT; ++row) {
        const std::string what = std::string(TABLE[row].name) + " (" + std::to_string(TABLE[row].id) + ")";
        if (claimed_twice[row]) return "two modules gave " + what + " a handler";
        if ((TABLE[row].status & SFS_ABOVE) != 0 && same(handlers[row], TABLE[row].handler))
            return "no module gave " + what + " its handler";
    }
    return {};
}


bool ev_sysfunc_is_plain(int16_t id) { return ev_sysfunc_entry(id) != nullptr && plain[id - SYSFUNC_FIRST]; }

const SysFuncEntry* ev_sysfunc_entry(int16_t id) {
    if (id < SYSFUNC_FIRST || id > SYSFUNC_LAST) return nullptr;
    return &TABLE[id - SYSFUNC_FIRST];
}

int ev_lookup_sysfunc(const char* name, int16_t* out_id) {
    if (std::strlen(name) > NAME_INDEX_LIMIT) return 27;
    int row = name_index_find(&names, name);
    if (row < 0) return 21;
    if (TABLE[row].category == SFC_RESERVED) return 31;
    if (TABLE[row].category == SFC_UNAVAILABLE) return 21;
    *out_id = static_cast<int16_t>(SYSFUNC_FIRST + row);
    return 0;
}

int ev_sysfunc_name(int16_t id, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = 0;
    if (ev_sysfunc_entry(id) == nullptr) return 0;
    return name_index_name(&names, id - SYSFUNC_FIRST, buffer, size);
}

int ev_sysfunc_signature(int16_t id, FunctionSignature* out) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr) return 0;
    *out = FunctionSignature{row->signature, row->context, 0, 0};
    return 1;
}

int ev_sysfunc_required_count(int16_t id) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr) return 0;
    int n = 0;
    while (row->signature[n] >= 'A' && row->signature[n] <= 'Z') ++n;
    return n;
}

char ev_sysfunc_param_kind(int16_t id, int index) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr || index < 0) return 0;
    const char* s = row->signature;
    int letters = static_cast<int>(std::strlen(s));
    bool repeats = letters > 0 && s[letters - 1] == '.';
    if (repeats) --letters;
    char c;
    if (index < letters) c = s[index];
    else if (repeats && letters > 0) c = s[letters - 1];
    else return 0;
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ev_sysfunc_reaches_array_only(int16_t id) {
    return ev_sysfunc_entry(id) != nullptr && array_only[id - SYSFUNC_FIRST];
}

namespace {

// The value-form handler of a row of the class given (plain, or reaching the array alone)
// that may be called straight with `count` numbers: each argument taken as a number as it
// is or, where `integers` is given, also converted to an integer (its bit set there).
SysFuncValue straight_handler(int16_t id, int count, const std::array<bool, SYSFUNC_COUNT>& of_class,
                              uint32_t* integers) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr || row->category == SFC_RESERVED || !of_class[id - SYSFUNC_FIRST]) return nullptr;
    const SysFuncValue handler = handlers[id - SYSFUNC_FIRST].value;
    const bool value_form = row->result_kind == RK_NUMBER || row->result_kind == RK_VALUE ||
                            (row->result_kind == RK_TEXT && handler != nullptr);
    if (!value_form) return nullptr;
    // Neither class of handler asks for its caller's icon, which is left as it is.
    const Plan& plan = PLANS[id - SYSFUNC_FIRST];
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        const int8_t type = plan_type(plan, i);
        if (type == VT_INTEGER && integers != nullptr && i < 32) mask |= 1u << i;
        else if (type != VT_NUMBER && type != PLAN_KEEP && type != PLAN_STOP) return nullptr;
    }
    if (integers != nullptr) *integers = mask;
    return handler;
}

} // namespace

SysFuncValue ev_sysfunc_number_handler(int16_t id, int count) { return straight_handler(id, count, plain, nullptr); }

SysFuncInteger ev_sysfunc_text_handler(int16_t id, int count) {
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr || row->category == SFC_RESERVED || row->result_kind != RK_INTEGER ||
        !plain[id - SYSFUNC_FIRST])
        return nullptr;
    // A plain handler does not ask for its caller's icon either.
    const Plan& plan = PLANS[id - SYSFUNC_FIRST];
    for (int i = 0; i < count; ++i)
        if (plan_type(plan, i) != VT_STRING) return nullptr;
    return handlers[id - SYSFUNC_FIRST].integer;
}

SysFuncValue ev_sysfunc_array_handler(int16_t id, int count, uint32_t* integers) {
    return straight_handler(id, count, array_only, integers);
}

EvArrayFunction ev_sysfunc_array_function(SysFuncValue handler) {
    if (handler == array_get) return EvArrayFunction::get;
    if (handler == array_set) return EvArrayFunction::set;
    return EvArrayFunction::none;
}

int ev_call_sysfunc(uint32_t evaluating_icon, int16_t id, int count, Value* args, Value* result) {
    ev_init_value(result);
    const SysFuncEntry* row = ev_sysfunc_entry(id);
    if (row == nullptr) return 0;
    // A handler may evaluate further expressions, which call functions of their own:
    // the caller of this call comes back when it ends.
    uint32_t saved_caller = caller_icon;
    caller_icon = evaluating_icon;
    if (row->category != SFC_RESERVED) {
        convert_arguments(PLANS[id - SYSFUNC_FIRST], count, args);
        make_result(handlers[id - SYSFUNC_FIRST], row->result_kind, count, args, result);
    }
    caller_icon = saved_caller;
    return 0;
}

uint32_t ev_get_caller_icon() { return caller_icon; }
