/*
 * Backs the interpreter and compiler with a map of variables, a short table of functions and a few
 * flags, all globals shared by the callbacks and the test helpers. Constructing a Host installs
 * the callbacks and resets the flags; a test then sets variables, runs a source through run_source
 * and reads variables and counters back. Destroying it empties the map, so two Hosts must not be
 * alive at once. run_source is a check in itself: it runs an uninterrupted block four times,
 * rewinding variables and counters in between, and records a test failure where outcomes differ.
 */
#include "fake_host.h"

#include "expr/ev_compile.h"
#include "expr/ev_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace fake {
namespace {

// A name's place here plus one is its variable id, so "x" is 1 and "Total Score" is 4. Reordering
// the list changes the ids that tests see.
const char* const USER_NAMES[] = {"x", "y", "z", "Total Score", "s", "i", "sum", "n", "count", "t"};
constexpr int USER_COUNT = sizeof USER_NAMES / sizeof USER_NAMES[0];

int halted = 0;
int call_count = 0;
char decimal_character = '.';
char list_character = ',';

// The id fills the low 16 bits and the icon the bits above, so different pairs never share a key:
// icon 0x00030010 with id 0x2008 gives 0x000300102008.
uint64_t key(uint32_t icon, uint16_t id) { return (static_cast<uint64_t>(icon) << 16) | id; }
std::map<uint64_t, Value>& store() {
    static std::map<uint64_t, Value> s;
    return s;
}

// Ignores case, and returns 0 for an unknown name, which is why ids start at 1.
int find_user(const char* name) {
    for (int i = 0; i < USER_COUNT; ++i)
        if (win::lstrcmpiA(USER_NAMES[i], name) == 0) return i + 1;
    return 0;
}

// ICON_ID is computed from the icon asked about, with EVALUATING_ICON standing in for icon 0, and
// never read from the store. A variable that was never set is no error: out keeps its freshly
// initialised value and the result is still 0.
int get(uint32_t, uint32_t icon, uint16_t id, Value* out) {
    ev_init_value(out);
    if (id == ICON_ID) {
        ev_make_int_value(static_cast<int32_t>(icon != 0 ? icon : EVALUATING_ICON), out);
        return 0;
    }
    auto it = store().find(key(icon, id));
    if (it != store().end()) ev_copy_value(out, &it->second);
    return 0;
}

int set(uint32_t, uint32_t icon, uint16_t id, const Value* value) {
    Value copy;
    // Copied before the old value is freed, so that value may point at the very entry being
    // replaced.
    ev_copy_value(&copy, value);
    auto it = store().find(key(icon, id));
    if (it != store().end()) ev_free_value(&it->second);
    store()[key(icon, id)] = copy;
    return 0;
}

// Arguments are converted in place, so the caller's args may have another type afterwards. The
// return value is 0 on every path; FN_NEST reports its errors inside the result instead.
int call(uint32_t icon, int16_t id, int count, Value* args, Value* result) {
    ++call_count;
    switch (id) {
    case FN_SQRT:
        ev_convert_value(&args[0], VT_REAL);
        // A negative argument gives 0.0 rather than a NaN.
        ev_make_real_value(args[0].u.real >= 0 ? __builtin_sqrt(args[0].u.real) : 0.0, result);
        return 0;
    case FN_JOIN: {
        std::string text;
        for (int i = 0; i < count; ++i) {
            ev_convert_value(&args[i], VT_STRING);
            text += ev_lock_text(&args[i]);
            ev_unlock_text(&args[i]);
        }
        ev_make_text_value(result, text.c_str());
        return 0;
    }
    case FN_GIVEN: {
        // The arguments as texts, "-" for one the call left out.
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += ",";
            // Tested before the conversion, so that a left-out argument is told apart from an
            // empty text: a call with the second of three left out gives "a,-,c".
            if (ev_is_omitted_value(&args[i])) {
                text += "-";
                continue;
            }
            ev_convert_value(&args[i], VT_STRING);
            text += ev_lock_text(&args[i]);
            ev_unlock_text(&args[i]);
        }
        ev_make_text_value(result, text.c_str());
        return 0;
    }
    case FN_SUM:
    case FN_USER: {
        int32_t sum = 0;
        for (int i = 0; i < count; ++i) {
            ev_convert_value(&args[i], VT_INTEGER);
            sum += args[i].u.integer;
        }
        ev_make_int_value(sum, result);
        return 0;
    }
    case FN_INC: {
        Value v;
        // The argument is a reference, not a value, with the variable id in its high half:
        // 0x00010000 names id 1, "x".
        uint16_t var = static_cast<uint16_t>(args[0].u.ref >> 16);
        get(icon, 0, var, &v);
        ev_convert_value(&v, VT_INTEGER);
        v.u.integer += 1;
        set(icon, 0, var, &v);
        *result = v;
        return 0;
    }
    case FN_NEST: {
        // Compiles and runs its argument, read-only, the way Eval does.
        ev_convert_value(&args[0], VT_STRING);
        // The text is copied out before the unlock, as the pointer is only good while the value is
        // locked.
        std::string source = ev_lock_text(&args[0]);
        ev_unlock_text(&args[0]);
        MemHandle block;
        int32_t size, position, length;
        int error = ev_compile_text(icon, source.c_str(), &block, &size, 0, 0, 0, 0, &position, &length);
        if (error != 0) {
            // A failed compile becomes an ordinary integer result, the error negated: an unknown
            // function, error 21, yields -21, and the outer run goes on.
            ev_make_int_value(-error, result);
            return 0;
        }
        error = ev_evaluate_block(icon, block, result, 0);
        mem_free(block);
        if (error != 0) {
            // A failed run may have left something in result, so it is released before the error
            // number takes its place.
            ev_free_value(result);
            ev_make_int_value(-error, result);
        }
        return 0;
    }
    // Only raises the flag and leaves result alone; the run learns of it the next time it asks
    // run_halted.
    case FN_STOP: halted = 1; return 0;
    // The count was raised on entry, so it includes this call: the first call after a reset
    // returns 1.
    case FN_CALLS: ev_make_int_value(call_count, result); return 0;
    default: return 0;
    }
}

// Looks still to go before run_halted reports a pause; -1 means no countdown is set.
int looks_left = -1;
int ending_flag = 0;
int ending_on_input = 0;
int input_look_count = 0;
// The two answers are kept apart: without a look at the input only ending_flag counts, with one
// only ending_on_input does, and just the latter kind is counted.
int run_ending(int look_at_input) {
    if (!look_at_input) return ending_flag;
    ++input_look_count;
    return ending_on_input;
}

int run_halted() {
    // With looks_left at 2, the first call returns 0 and the second sets halted and returns 1. It
    // then stays set, as the countdown does not go below 0.
    if (looks_left > 0 && --looks_left == 0) halted = 1;
    return halted;
}

// Turns a name and an optional title into a reference, id in the high half and 5 in the low half
// when a title is given: IconID with "Intro" gives 0x20080005. Any other return than 0 is an error
// number, and out is then left unwritten. The name is judged before the title, so a bad name wins
// over a bad title.
int resolve(uint32_t, const char* name, const char* title, uint32_t* out) {
    uint16_t id = 0;
    bool user = false;
    if (std::strlen(name) > 40) return 27;
    if (name[0] == 0) id = 8374;
    else if (int u = find_user(name)) { id = static_cast<uint16_t>(u); user = true; }
    else if (win::lstrcmpiA(name, "IconID") == 0) id = ICON_ID;
    else if (win::lstrcmpiA(name, "Writable") == 0) id = SYS_WRITABLE;
    else if (win::lstrcmpiA(name, "Reserved") == 0) return 31;
    else return title ? 25 : 22;
    if (title == nullptr) {
        *out = static_cast<uint32_t>(id) << 16;
        return 0;
    }
    // User variables and Writable take no title at all, so they are refused whatever the title
    // says.
    if (user) return 25;
    if (id == SYS_WRITABLE) return 24;
    if (title[0] == 0 || win::lstrcmpiA(title, "Reserved") == 0) return 28;
    if (win::lstrcmpiA(title, "Twice") == 0) return 26;
    if (win::lstrcmpiA(title, "Intro") != 0) return 23;
    *out = (static_cast<uint32_t>(id) << 16) | 0x0005;
    return 0;
}

// Looks only at the id in the high half, so a title in the low half makes no difference. IconID is
// not assignable.
int assignable(uint32_t ref) {
    uint16_t id = static_cast<uint16_t>(ref >> 16);
    return (id >= 1 && id <= USER_COUNT) || id == SYS_WRITABLE;
}

struct Function {
    const char* name;
    int16_t id;
    const char* letters;
    int context;
    int user;
};
// The one source for lookup, signature and function_name, so a new function needs its row here
// and, if it is to do anything, a case in call. Bare has null letters, unlike Stop and Calls,
// whose letters are empty; signature passes that difference on.
const Function FUNCTIONS[] = {
    {"SQRT", FN_SQRT, "R", 2, 0},   {"Quit", FN_QUIT, "l", 1, 0},  {"Join", FN_JOIN, "SSs.", 2, 0},
    {"Sum", FN_SUM, "N.", 2, 0},     {"Inc", FN_INC, "V", 2, 0},    {"Nest", FN_NEST, "S", 2, 0},
    {"Stop", FN_STOP, "", 2, 0},     {"UserFn", FN_USER, "LL", 2, 1}, {"Calls", FN_CALLS, "", 2, 0},
    {"Given", FN_GIVEN, "LLL", 2, 1},
    {"Bare", FN_BARE, nullptr, 2, 0},
};

int lookup(uint32_t, const char* name, int16_t* out) {
    if (std::strlen(name) > 40) return 27;
    // Hidden has no row in the table, so without this test it would come out as the unknown name,
    // error 21.
    if (win::lstrcmpiA(name, "Hidden") == 0) return 31;
    for (const Function& f : FUNCTIONS)
        if (win::lstrcmpiA(f.name, name) == 0) {
            *out = f.id;
            return 0;
        }
    return 21;
}

// Returns 1 when found and 0 when not, the reverse of lookup, where 0 is success.
int signature(uint32_t, int16_t id, FunctionSignature* out) {
    for (const Function& f : FUNCTIONS)
        if (f.id == id) {
            *out = FunctionSignature{f.letters, f.context, f.user, f.user};
            return 1;
        }
    return 0;
}

// The way back from resolve: 0x20080005 becomes IconID@"Intro", with any nonzero low half written
// as that title. The result is the full length, 14 here, even when the buffer was too small and
// the text was cut.
int variable_text(uint32_t ref, char* buffer, int size) {
    uint16_t id = static_cast<uint16_t>(ref >> 16);
    std::string text;
    if (id >= 1 && id <= USER_COUNT) text = USER_NAMES[id - 1];
    else if (id == ICON_ID) text = "IconID";
    else if (id == SYS_WRITABLE) text = "Writable";
    if ((ref & 0xFFFF) != 0) text += "@\"Intro\"";
    return std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
}

int function_name(int16_t id, char* buffer, int size) {
    for (const Function& f : FUNCTIONS)
        if (f.id == id) return std::snprintf(buffer, static_cast<size_t>(size), "%s", f.name);
    // An unknown id gives an empty name, so the buffer must hold at least one byte.
    buffer[0] = 0;
    return 0;
}

char decimal() { return decimal_character; }
char list() { return list_character; }

ExprHost make_host() {
    // Starts from a copy of the current host, so callbacks not replaced below keep the ones it
    // had.
    ExprHost h = ev_host();
    h.get_variable = get;
    h.set_variable = set;
    h.call_function = call;
    h.run_halted = run_halted;
    h.run_ending = run_ending;
    h.resolve_variable = resolve;
    h.is_assignable = assignable;
    h.lookup_function = lookup;
    h.function_signature = signature;
    h.variable_text = variable_text;
    h.function_name = function_name;
    h.decimal_char = decimal;
    h.list_char = list;
    return h;
}

ExprHost the_host;

} // namespace

Host::Host() {
    // Resets the installed host before make_host copies it, so that the copy does not start from
    // callbacks of a host set earlier.
    ev_set_host(nullptr);
    the_host = make_host();
    previous = ev_set_host(&the_host);
    halted = 0;
    looks_left = -1;
    ending_flag = 0;
    ending_on_input = 0;
    input_look_count = 0;
    call_count = 0;
    decimal_character = '.';
    list_character = ',';
}

Host::~Host() {
    // The map holds the values but does not release what they own, so each is freed before the
    // entries go.
    for (auto& [k, v] : store()) ev_free_value(&v);
    store().clear();
    ev_set_host(previous);
}

void set_decimal(char d, char l) {
    decimal_character = d;
    list_character = l;
}

// The caller owns the returned value and frees it, as text_of does. The name should be in
// USER_NAMES: here and in the setters any other name becomes id 0, one slot shared by all such
// names.
Value value_of(const std::string& name) {
    Value v;
    get(0, 0, static_cast<uint16_t>(find_user(name.c_str())), &v);
    return v;
}

std::string text_of(const std::string& name) {
    Value v = value_of(name);
    std::string s = value_text(v);
    ev_free_value(&v);
    return s;
}

void set_int(const std::string& name, int32_t n) {
    Value v;
    ev_make_int_value(n, &v);
    set(0, 0, static_cast<uint16_t>(find_user(name.c_str())), &v);
}

void set_text(const std::string& name, const std::string& text) {
    Value v;
    ev_make_text_value(&v, text.c_str());
    set(0, 0, static_cast<uint16_t>(find_user(name.c_str())), &v);
    // set stored its own copy, so this one is still ours to free.
    ev_free_value(&v);
}

uint16_t id_of(const std::string& name) { return static_cast<uint16_t>(find_user(name.c_str())); }
void set_halted(int h) { halted = h; }
void set_halted_after(int looks) { looks_left = looks; }
void set_ending(int flag, int on_input) {
    ending_flag = flag;
    ending_on_input = on_input;
}
int input_looks() { return input_look_count; }
int calls() { return call_count; }

} // namespace fake

std::string value_text(const Value& v) {
    // Conversion changes a value in place, so it is done on a copy and the caller's value keeps
    // its type.
    Value copy;
    ev_copy_value(&copy, &v);
    ev_convert_value(&copy, VT_STRING);
    std::string s = ev_lock_text(&copy);
    ev_unlock_text(&copy);
    ev_free_value(&copy);
    return s;
}

namespace {

// What a run can change of the fake host: the variables and the counters.
struct HostState {
    std::map<uint64_t, Value> variables;
    // looks_left and the ending flags are missing because run_source saves state only when they
    // are at rest, and a run leaves them so.
    int halted, calls, input_looks;
};

HostState save_state() {
    HostState state{{}, fake::halted, fake::call_count, fake::input_look_count};
    // Copies each value in full, since the run to come may free or replace the stored ones.
    for (auto& [k, v] : fake::store()) ev_copy_value(&state.variables[k], &v);
    return state;
}

// Uses the state up: its values move into the store and it is left empty, so each rewind needs a
// save_state of its own.
void restore_state(HostState& state) {
    for (auto& [k, v] : fake::store()) ev_free_value(&v);
    fake::store().swap(state.variables);
    state.variables.clear();
    fake::halted = state.halted;
    // A source that calls Calls reads this counter, so without the rewind a repeated run would
    // give another value.
    fake::call_count = state.calls;
    fake::input_look_count = state.input_looks;
}

// The map is ordered by key, so equal stores always give equal text: x holding "abc" gives
// "1=abc;". Types do not show in it.
std::string variables_text(const std::map<uint64_t, Value>& variables) {
    std::string text;
    for (const auto& [k, v] : variables) text += std::to_string(k) + "=" + value_text(v) + ";";
    return text;
}

// Runs a compiled block into what its compile left in `r`; with a ticket, as a block
// kept where groups are under `stamp`, the decode the ticket names taken where it holds.
RunResult evaluate(MemHandle block, int assignments_allowed, RunResult r, uint32_t stamp = 0,
                   EvKeptRun* ticket = nullptr) {
    Value result;
    if (ticket == nullptr) {
        r.error = ev_evaluate_block(fake::EVALUATING_ICON, block, &result, assignments_allowed);
    } else {
        // The block stays locked for the whole run, as the interpreter reads its steps through
        // this pointer.
        const auto* code = static_cast<const uint8_t*>(win::GlobalLock(block));
        r.error = ev_evaluate_stored(fake::EVALUATING_ICON, code, mem_size(block), stamp, ticket, &result,
                                     assignments_allowed);
        win::GlobalUnlock(block);
    }
    r.type = result.type;
    r.text = value_text(result);
    ev_free_value(&result);
    return r;
}

// The stamps of the blocks run with tickets: each block its own, never given again, so
// that no block is taken for another that lay at the same place.
uint32_t stamps = 0;

} // namespace

RunResult run_source(const std::string& source, int statement_mode, int assignments_allowed) {
    // If the compile fails, the type stays -1 and the text empty, while position and length are
    // those the compiler reported.
    RunResult r{0, -1, "", 0, 0};
    MemHandle block;
    int32_t size;
    r.error = ev_compile_text(fake::EVALUATING_ICON, source.c_str(), &block, &size, statement_mode, 0, 0, 0,
                              &r.position, &r.length);
    if (r.error != 0) return r;
    // The block runs first unfused, every step by itself, and then as the player runs it,
    // from the same variables: the two must agree on the value, the error and the
    // variables left. It runs so once more from the same variables, its steps now those
    // kept from the run before, which must make the same, and then again with the ticket
    // that run made, on the steps it names. A run that the test pauses or ends after some
    // looks at its state is left out, as the runs look at it at other moments.
    const bool interrupted = fake::halted || fake::looks_left >= 0 || fake::ending_flag || fake::ending_on_input;
    if (!interrupted) {
        HostState before = save_state();
        ev_set_unfused(true);
        const RunResult unfused = evaluate(block, assignments_allowed, r);
        // The switch outlasts the run, so it is cleared at once, before the runs that are to be
        // fused.
        ev_set_unfused(false);
        const std::string unfused_variables = variables_text(fake::store());
        restore_state(before);
        // The restore above emptied the first snapshot, so another is taken before each run that
        // must be rewound.
        HostState again = save_state();
        const RunResult fused = evaluate(block, assignments_allowed, r);
        const std::string fused_variables = variables_text(fake::store());
        restore_state(again);
        HostState third = save_state();
        EvKeptRun ticket;
        // Raised before use, so the first stamp is 1 and 0 is left to evaluate's default. The same
        // stamp and ticket serve both runs below: the first fills the ticket, the second uses it.
        const uint32_t stamp = ++stamps;
        const RunResult kept = evaluate(block, assignments_allowed, r, stamp, &ticket);
        const std::string kept_variables = variables_text(fake::store());
        restore_state(third);
        // Nothing is rewound after this last run, so the test finds the variables and counters as
        // a single run would leave them.
        const RunResult ticketed = evaluate(block, assignments_allowed, r, stamp, &ticket);
        mem_free(block);
        // ADD_FAILURE records the mismatch and carries on, so one source can report several of
        // these differences and still return a result.
        if (fused.error != unfused.error || fused.type != unfused.type || fused.text != unfused.text ||
            fused_variables != unfused_variables)
            ADD_FAILURE() << "\"" << source << "\" runs unlike its steps one by one: error " << fused.error << " type "
                          << fused.type << " \"" << fused.text << "\", one by one error " << unfused.error << " type "
                          << unfused.type << " \"" << unfused.text << "\"; variables " << fused_variables
                          << " against " << unfused_variables;
        if (kept.error != fused.error || kept.type != fused.type || kept.text != fused.text ||
            kept_variables != fused_variables)
            ADD_FAILURE() << "\"" << source << "\" runs unlike itself on its kept steps: error " << kept.error
                          << " type " << kept.type << " \"" << kept.text << "\", first error " << fused.error
                          << " type " << fused.type << " \"" << fused.text << "\"; variables " << kept_variables
                          << " against " << fused_variables;
        if (ticketed.error != fused.error || ticketed.type != fused.type || ticketed.text != fused.text ||
            variables_text(fake::store()) != fused_variables)
            ADD_FAILURE() << "\"" << source << "\" runs unlike itself on the steps of its ticket: error "
                          << ticketed.error << " type " << ticketed.type << " \"" << ticketed.text
                          << "\", first error " << fused.error << " type " << fused.type << " \"" << fused.text
                          << "\"; variables " << variables_text(fake::store()) << " against " << fused_variables;
        return ticketed;
    }
    // An interrupted source runs just once, in the ordinary way, so its countdown and input looks
    // are used up by that run alone.
    const RunResult result = evaluate(block, assignments_allowed, r);
    mem_free(block);
    return result;
}
