// Compiled expressions for pieces that the kernel tests build: the expression text is
// compiled with the player's compiler, with the variables x, y, z and n standing for the
// user variables 1 to 4, and handed to the description as the hex of a group item.
#pragma once

#include "expr/ev_value.h"

#include <cstdint>
#include <string>

namespace engine_test {

// The user variable of a name of calc_item's expressions.
uint16_t calc_variable(const char* name);
// A description's group item {"tag": slot, "hex": ...} holding the compiled text (slot
// 1001 as statements, others as an expression); the test fails when it does not compile.
std::string calc_item(uint16_t slot, const std::string& source);
// The value of a user variable through the live variable store, as an integer.
int32_t calc_value(const char* name);
void calc_set(const char* name, int32_t value);

} // namespace engine_test
