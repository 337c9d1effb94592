// Icon expressions: the compiled expressions that an icon keeps in its property group,
// one per expression slot (1001 the attached calculation, 1002 and up the icon's
// expression-valued settings), run for the icon and read as the type the caller needs.
#pragma once

#include "expr/ev_value.h"
#include "store/nd.h"

#include <cstdint>

// Expression slots: u16 item tags of the icon's property group.
constexpr uint16_t EXEVAL_CALC = 1001;
constexpr uint16_t EXEVAL_DECISION_REPEAT_COUNT = 1002;
constexpr uint16_t EXEVAL_DECISION_UNTIL = 1003;
constexpr uint16_t EXEVAL_DECISION_PATH = 1004;
constexpr uint16_t EXEVAL_DECISION_TIME_LIMIT = 1005;
constexpr uint16_t EXEVAL_WAIT_TIME = 1007;
constexpr uint16_t EXEVAL_VIDEO_VALUE = 1032;
// The answer of an evaluation when the icon has no expression in the slot; never a slot.
constexpr int EXEVAL_ABSENT = 1000;

// Runs the expression of a slot for the icon into `out` (owned by the caller): the
// interpreter's result code, or EXEVAL_ABSENT with an empty string value when the icon has
// no expression there or its code could not be copied.
int exeval_evaluate(NodeId icon, uint16_t slot, Value* out);
// Runs the icon's attached calculation when it has one, then processes the triggers that
// the calculation's changes made pending.
void exeval_run_calc(NodeId icon);
// The result of a slot as a truth, an integer or a real; the default when the icon has no
// expression in the slot.
[[nodiscard]] bool exeval_get_bool(NodeId icon, uint16_t slot, bool fallback);
[[nodiscard]] int32_t exeval_get_int(NodeId icon, uint16_t slot, int32_t fallback);
double exeval_get_real(NodeId icon, uint16_t slot, double fallback);
// A time in seconds as whole milliseconds (truncated, at most 2147483647); 0 when the icon
// has no expression in the slot or the time is not above 0.
[[nodiscard]] int32_t exeval_get_ms(NodeId icon, uint16_t slot);
