// Eval and EvalAssign: an expression given as text, compiled and run on behalf of the
// calling icon, its outcome left in EvalStatus and EvalMessage.
#pragma once

#include "expr/ev_value.h"

// (text, decimal character, list character): the expression's value; the empty text
// when it does not compile.
[[nodiscard]] Value* ev_eval_function(Value* result, int count, Value* args);
// The same with assignments allowed.
[[nodiscard]] Value* ev_eval_assign_function(Value* result, int count, Value* args);
