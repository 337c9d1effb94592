// The handlers of one form that the engine's modules give their rows of the system-function
// table.
#pragma once

#include "expr/ev_sysfunc.h"

constexpr SysFuncHandler integer_row(SysFuncInteger f) { return SysFuncHandler{nullptr, f, nullptr, nullptr}; }
constexpr SysFuncHandler text_row(SysFuncText f) { return SysFuncHandler{f, nullptr, nullptr, nullptr}; }
constexpr SysFuncHandler value_row(SysFuncValue f) { return SysFuncHandler{nullptr, nullptr, nullptr, f}; }
