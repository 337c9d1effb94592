// A stand-in for the variable store and the name and function tables, so that the
// interpreter and the compiler can be tested alone.
#pragma once

#include "expr/ev_host.h"
#include "expr/ev_value.h"

#include <string>

namespace fake {

constexpr uint16_t ICON_ID = 8200;      // system variable with an icon context, read-only
constexpr uint16_t SYS_WRITABLE = 8300; // writable system variable
constexpr uint16_t SYS_RESERVED = 8301; // reserved system variable
constexpr uint32_t EVALUATING_ICON = 0x00030010;
constexpr int16_t FN_SQRT = 31011, FN_QUIT = 31043, FN_JOIN = 31100, FN_SUM = 31101, FN_INC = 31102,
                  FN_NEST = 31103, FN_STOP = 31104, FN_USER = 12, FN_CALLS = 31105, FN_BARE = 31106,
                  FN_GIVEN = 13;

// Installs the fake host with fresh variables; uninstalls on destruction.
struct Host {
    Host();
    ~Host();
    const ExprHost* previous;
};

void set_decimal(char decimal, char list);
// User variable by name: its integer, real or text as a string ("" when unset).
std::string text_of(const std::string& name);
Value value_of(const std::string& name);
void set_int(const std::string& name, int32_t n);
void set_text(const std::string& name, const std::string& text);
// The variable id of a user variable.
uint16_t id_of(const std::string& name);
// Makes the run look paused from now on.
void set_halted(int halted);
// Makes the run look paused once its state has been asked for `looks` more times.
void set_halted_after(int looks);
// What the run answers when asked whether it is being ended: from its flags alone, and
// after a look at the input.
void set_ending(int flag, int on_input);
// How often the input was looked at.
int input_looks();
int calls();

} // namespace fake

// Compiles and runs; the result text in out (with its type).
struct RunResult {
    int error;
    int16_t type;
    std::string text;
    int32_t position;
    int32_t length;
};
RunResult run_source(const std::string& source, int statement_mode = 0, int assignments_allowed = 1);
std::string value_text(const Value& v);
