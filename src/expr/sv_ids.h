// The ids of the system variables, each named as its row names it (src/expr/sv_rows.inc):
// the language's name, or one of its own for a row without a name. Compiled code stores
// these ids: they never change.
#pragma once

#include <cstdint>

namespace sysvar {

enum : uint16_t {
#define SYSVAR_ROW(constant, id, ...) constant = id,
#include "expr/sv_rows.inc"
#undef SYSVAR_ROW
};

} // namespace sysvar
