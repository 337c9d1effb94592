// What the values, the interpreter and the compiler need from the rest of the system:
// the variable store, the name tables, the function tables, the state of the run and
// the locale. The modules that own these install one table of procedures; until then
// (and in tests that install their own) the defaults below answer.
#pragma once

#include "platform/win.h"

#include <cstddef>
#include <cstdint>

struct Value;

// Signature of a callable function as the compiler checks its arguments.
struct FunctionSignature {
    const char* letters;  // one letter per parameter (S L R N V A; lower case optional), "." repeats
    int context;          // 1: only in calculation icons; 2: anywhere
    int user_code;        // 1 for a user-code function
    int file_found;       // for a user-code function: its DLL file can be found
};

// A variable that the store keeps as a plain value in memory: `value` is what it reads
// as; writing a number there, or a text that is not empty held in the value itself
// (storage kind 0) as it would read once stored (its length the text's with the zero, the
// eighth byte zero), is storing it, provided `stale` is then set and variable_set is
// called with `id` (the variable the reference led to). A slot without `stale` (null) is
// only read: the variable is written through set_variable.
struct ExprVariableSlot {
    Value* value;
    uint8_t* stale;
    uint16_t id;
};

struct ExprHost {
    // Text of a string value stored in a world record (kind 2) or in the user records
    // file (kind 3). Answers a zero-terminated text, or null when it cannot be had.
    const char* (*lock_text)(const Value* value);
    void (*unlock_text)(const Value* value);

    // The variable store: reads or writes variable `id` of icon `icon` (the reference's
    // icon part combined with the evaluating icon's world; 0 for none) on behalf of the
    // evaluating icon. get fills the value (owned by the caller) and answers an
    // expression error code; so does set.
    int (*get_variable)(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* out);
    int (*set_variable)(uint32_t evaluating_icon, uint32_t icon, uint16_t id, const Value* value);
    // set_variable of a value the interpreter lets go: the host takes its block over (or
    // frees it) and leaves the value empty, also when it answers an error. None: the
    // interpreter sets through set_variable and frees the value itself.
    int (*set_variable_taking)(uint32_t evaluating_icon, uint32_t icon, uint16_t id, Value* value);

    // Calls function `id` (system or user code) with `count` arguments, first argument
    // at `args`, filling `result`. Answers an expression error code (0 normally).
    int (*call_function)(uint32_t evaluating_icon, int16_t id, int count, Value* args, Value* result);

    // The run's paused-or-stopped state and the presentation window: when either changes
    // during an evaluation, the rest of its code is skipped (interrupted).
    int (*run_halted)();
    win::HWND (*presentation_window)();
    // Whether the run is being ended (an end of the session or a quit is pending): the
    // rest of the evaluation is then skipped (interrupted). Asked every few turns of a loop
    // with look_at_input 0, when only flags are read; about every 100 ms of a long
    // evaluation with 1, when the input that ends the run (Ctrl+Q, Alt+F4, the close box)
    // is first taken off the queue.
    int (*run_ending)(int look_at_input);

    // Compiler: resolves Name[@Title] (title null when none) in the world of `icon` into a
    // reference {icon part low 16 bits, variable id high 16 bits}; answers an expression
    // error code.
    int (*resolve_variable)(uint32_t icon, const char* name, const char* title, uint32_t* out_ref);
    // Whether the reference can be assigned.
    int (*is_assignable)(uint32_t ref);
    // Looks a function name up: system functions first, then the world's user-code
    // functions. Answers an expression error code (21 unknown, 27 too long, 31 reserved).
    int (*lookup_function)(uint32_t icon, const char* name, int16_t* out_id);
    // Signature of a function id in the world of `icon` (the icon compiled for); 0 when
    // the id names no function.
    int (*function_signature)(uint32_t icon, int16_t id, FunctionSignature* out);

    // Detokenizer: the text of a variable reference, and the name of a function; each
    // writes at most size - 1 characters and a zero and answers the length, 0 when there
    // is no such name.
    int (*variable_text)(uint32_t ref, char* buffer, int size);
    int (*function_name)(int16_t id, char* buffer, int size);

    // Locale: first characters of [intl] sDecimal, sList and sThousand ("." "," and ","
    // when not set).
    char (*decimal_char)();
    char (*list_char)();
    char (*thousands_char)();

    // The slot of variable `id` (as get_variable names it) when the store keeps one for
    // it: 1 and the slot, or 0 (the variable is then read and written through
    // get_variable and set_variable). A slot stays good until the next call of
    // get_variable, set_variable, call_function or run_ending; the interpreter asks again
    // after each.
    int (*variable_slot)(uint32_t evaluating_icon, uint32_t icon, uint16_t id, ExprVariableSlot* out);
    // Reports that a value was written into the slot of variable `id`.
    void (*variable_set)(uint16_t id);

    // The interpreter keeps what it decoded of a block (ev_decoded_block) until a table is
    // next installed: while this one is, the procedures below and slot_generation answer
    // the same for an id. Changing one of them in the installed table takes effect once
    // the table is installed again (ev_set_host).
    //
    // Whether function `id` is a system function whose handler works out its result from
    // its arguments alone (ev_sysfunc_is_plain): it reaches no variable and never pauses,
    // stops or closes the run. The interpreter asks when it decodes a call, and makes such
    // a call through ev_call_sysfunc itself; after it the slots stay good and the state of
    // the run is not looked at again.
    int (*plain_function)(int16_t id);
    // Whether function `id` is a system function whose handler reaches nothing but the
    // variable store's array (ev_sysfunc_reaches_array_only). The interpreter asks when it
    // decodes a call, and may make such a call with number arguments by calling the
    // handler itself; after it the slots are asked for again only once the slot
    // generation has moved (a host answering 1 keeps its slots across such a call), the
    // store's reports of earlier writes stand, and the state of the run is looked at
    // again. Where the store's array answers in memory (ev_sysfunc_array_function) no
    // call is made and neither is done.
    int (*array_function)(int16_t id);

    // A store whose slots outlast the calls above: a counter (never 0) that moves whenever
    // a slot it answered may no longer be good; the interpreter then asks again only after
    // it has moved. None: slots hold only until the next call, as said above.
    const uint32_t* slot_generation;
    // For a store with a slot generation: whether set_variable of variable `id` reaches
    // nothing but the store, so that what it was told of earlier writes into slots
    // (variable_set) stands after the set. The interpreter asks when it decodes an
    // assignment. None: no set is such.
    int (*set_reaches_store_only)(uint32_t evaluating_icon, uint32_t icon, uint16_t id);
    // Whether function `id` is a user-code function that call_function calls through
    // ucd_call_function alone. The interpreter asks when it decodes a call, and makes such
    // a call through ucd_call_function itself, as a call into the system. None: no
    // function is such.
    int (*user_function)(int16_t id);
    // lock_text that also answers the text's length without its zero (which it knows
    // without counting where the record bears the value's own length out), for the
    // reader of a text in place (EvTextReader). None: the text is counted. A host that
    // replaces lock_text replaces or clears this too.
    const char* (*lock_text_sized)(const Value* value, size_t* length);
};

// Installs a table (null restores the defaults); answers the table in use before. A table
// changed after it is installed is installed again to take effect: what the interpreter
// worked out of a table is let go at every installation, of the same table too.
const ExprHost* ev_set_host(const ExprHost* host);
const ExprHost& ev_host();
// The defaults themselves, whose run never halts, has no window and is never ended: the
// interpreter does not ask a host again what such a procedure of the defaults answers.
const ExprHost& ev_default_host();
