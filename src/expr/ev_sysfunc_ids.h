// The ids of the system functions, each named as its row names it (src/expr/ev_sysfunc_rows.inc):
// the language's name, or one of its own for a row without a name. Compiled code stores
// these ids: they never change.
#pragma once

#include <cstdint>

namespace sysfn {

enum : int16_t {
#define SYSFUNC_ROW(constant, id, ...) constant = id,
#include "expr/ev_sysfunc_rows.inc"
#undef SYSFUNC_ROW
};

} // namespace sysfn
