// The system-function table: one row per built-in function of the expression language
// (FunctionId 31000 + row, name string 112 + row; the rows are ev_sysfunc_rows.inc), looked
// up by name for the compiler and called by the interpreter with its arguments converted
// by the row's signature.
#pragma once

#include "base/mem.h"
#include "expr/ev_host.h"
#include "expr/ev_sysfunc_ids.h"
#include "expr/ev_value.h"

#include <cstdint>
#include <string>

constexpr int SYSFUNC_COUNT = 196;
constexpr int16_t SYSFUNC_FIRST = 31000;
constexpr int16_t SYSFUNC_LAST = SYSFUNC_FIRST + SYSFUNC_COUNT - 1;
constexpr unsigned STR_SYSFUNC_NAMES = 112;

// Result kinds of a row.
constexpr uint8_t RK_TEXT = 0;     // a movable text block, none for the empty string
constexpr uint8_t RK_INTEGER = 1;
constexpr uint8_t RK_REAL = 2;
constexpr uint8_t RK_NUMBER = 3;   // a filled-in Value
constexpr uint8_t RK_VALUE = 6;    // a filled-in Value

// Categories that are not a family.
constexpr uint8_t SFC_UNAVAILABLE = 97;  // not available on this platform: cannot be compiled
constexpr uint8_t SFC_RESERVED = 98;
constexpr uint8_t SFC_HIDDEN = 99;

// Contexts.
constexpr uint8_t SF_CALC_ONLY = 1;
constexpr uint8_t SF_ANYWHERE = 2;

// The four handler forms, each given the argument count and the arguments in call
// order. A handler reads its arguments but never keeps them. A row's result kind says
// which form is called; a text row may be given a handler in the value form instead,
// which then fills the result with its text.
using SysFuncText = MemHandle (*)(int count, Value* args);
using SysFuncInteger = int32_t (*)(int count, Value* args);
using SysFuncReal = double (*)(int count, Value* args);
using SysFuncValue = Value* (*)(Value* result, int count, Value* args);

struct SysFuncHandler {
    SysFuncText text;
    SysFuncInteger integer;
    SysFuncReal real;
    SysFuncValue value;
};

// How far a row is carried out in this build.
constexpr uint8_t SFS_BUILT = 0x01;    // the handler does what the function is for
constexpr uint8_t SFS_CHOSEN = 0x02;   // signature chosen here: no family gives one
constexpr uint8_t SFS_ABOVE = 0x04;    // the handler comes from the module above expr/ that owns
                                       // what the function acts on (ev_register_sysfuncs)

struct SysFuncEntry {
    int16_t id;        // sysfn::
    const char* name;  // as the string table has it (112 + row); empty for a nameless row
    SysFuncHandler handler;
    uint8_t category;
    uint8_t result_kind;
    uint8_t context;
    const char* signature;
    uint8_t status;
};

// Checks the table (ev_check_sysfunc_rows) and forgets the name hash (it is made again on
// first use). 1 or 0; a fault of the table is reported on the standard error.
[[nodiscard]] int ev_build_sysfunc_table();
// What is wrong with rows meant as the table of every system function: an id outside
// 31000-31195, one claimed twice or by no row, a row out of id order, a row without
// letters, or a name that is not the string table's for its id. Empty when nothing is.
std::string ev_check_sysfunc_rows(const SysFuncEntry* rows, int count);
// A handler that the module of a family gives one of its rows at start-up: calls of the
// row run it in place of the row's own, which answers the empty result of its form. An
// empty handler gives the row back its own; ids outside the table are ignored.
struct SysFuncProc {
    int16_t id;
    SysFuncHandler handler;
};
void ev_register_sysfuncs(const SysFuncProc* rows, int count);
// The same for handlers that work out their result from their arguments alone (and the
// locale): they reach no variable and never pause, stop or close the run. The mathematics
// and string modules register theirs so; a row registered again the other way loses it.
// A row's own handler that only answers the empty result of its form is plain too.
void ev_register_plain_sysfuncs(const SysFuncProc* rows, int count);
// What is wrong with the handlers once every module has started: a row marked SFS_ABOVE
// that no module gave its handler, or one that two modules gave different handlers
// (handing the row back with an empty handler ends the claim). Empty when nothing is.
std::string ev_sysfunc_unfilled();
// Whether the handler of a row is plain (above); false for an id outside the table.
[[nodiscard]] bool ev_sysfunc_is_plain(int16_t id);
// The row of an id; none outside 31000-31195.
const SysFuncEntry* ev_sysfunc_entry(int16_t id);

// Looks a name up (ignoring case): 0 with the id, 27 for a name of more than 40
// characters, 21 when no row has the name or its row cannot be compiled here, 31 for a
// reserved row.
[[nodiscard]] int ev_lookup_sysfunc(const char* name, int16_t* out_id);
// The name of an id; 0 (and an empty text) for an id outside the table or a nameless row.
int ev_sysfunc_name(int16_t id, char* buffer, int size);
// For the compiler: the letters and context of an id; 0 for an id outside the table.
[[nodiscard]] int ev_sysfunc_signature(int16_t id, FunctionSignature* out);
// Leading upper-case letters of the signature.
[[nodiscard]] int ev_sysfunc_required_count(int16_t id);
// The letter of parameter i (0-based), upper case; 0 when there is no such parameter.
char ev_sysfunc_param_kind(int16_t id, int index);

// For the interpreter, which asks when it decodes a call of `count` arguments: the handler
// it may call straight when they all are numbers, as ev_call_sysfunc would call it. That
// is the handler of a plain row in the value form (a text row's too, where it is given
// one) whose letters take each of those arguments as a number, as it is; null for any
// other row. The interpreter gives it an empty result and takes what it answers by
// ev_sysfunc_keep_answer.
SysFuncValue ev_sysfunc_number_handler(int16_t id, int count);
// The same for a plain row whose result is an integer and whose letters take each of the
// `count` arguments as a text: the handler in the integer form, which the interpreter may
// call straight when the arguments all are texts, as ev_call_sysfunc would call it (no
// conversion is left to do then). Null for any other row.
SysFuncInteger ev_sysfunc_text_handler(int16_t id, int count);
// Whether the handler of a row reaches nothing of the system but the variable store's
// array (ArrayGet and ArraySet while they run their own): it reads and writes no variable
// and leaves the store's slots and its reports of changes as they are; a failure of the
// array's record is reported by the store as any other, which may end the run. False for
// an id outside the table.
[[nodiscard]] bool ev_sysfunc_reaches_array_only(int16_t id);
// The same for such a row: the handler the interpreter may call straight when the
// arguments are numbers, each one's bit set in `integers` where it must be an integer
// (its letter converts it to one). Null for any other row.
SysFuncValue ev_sysfunc_array_handler(int16_t id, int count, uint32_t* integers);
// Which of the two such handlers one is (ArrayGet's or ArraySet's), so that the
// interpreter may read or set a number of the held array in memory as the handler would
// (exvar_array_get_number, exvar_array_set_number); none for any other handler.
enum class EvArrayFunction : uint8_t { none, get, set };
EvArrayFunction ev_sysfunc_array_function(SysFuncValue handler);
// Makes the result of a value-form handler from what it answered: the result it filled
// stays, another value is copied into it, none (or one that cannot be copied) leaves it
// empty.
inline void ev_sysfunc_keep_answer(const Value* answer, Value* result) {
    if (answer == result) return;
    if (answer == nullptr || ev_copy_value(result, answer) != 0) ev_init_value(result);
}

// Converts the arguments in place by the row's letters, calls the handler in the row's
// form and makes the result. Nothing (an empty result) for an id outside the table.
// Answers 0: handlers report failures through their results or the error word.
int ev_call_sysfunc(uint32_t evaluating_icon, int16_t id, int count, Value* args, Value* result);
// The evaluating icon of the system function being called; 0 outside a call.
uint32_t ev_get_caller_icon();
