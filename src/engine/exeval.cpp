#include "engine/exeval.h"

#include "engine/exk.h"
#include "expr/ev_compile.h"
#include "expr/ev_run.h"
#include "platform/platform.h"

#include <array>

namespace {

// The node-word flag that marks an icon with an attached calculation.
constexpr NodeSelector HAS_CALC = nd_selector(0, 0, 0, 1);
// Compile-context bit: the expression belongs to a calculation icon.
constexpr uint8_t CALC_CONTEXT = 0x01;

// What was found of icons' slots, kept while the node database's generation stands
// (nd_generation), under which an icon's record and group answer the same bytes at the
// same places: where the slot's code lies, the interpreter's ticket of its decode and,
// for the attached calculation, whether the icon has one. A slot's place in the table is
// chosen by its icon and number; a place fills a line of the cache, so that it is found
// with a shift and read with one line.
struct alignas(64) FoundSlot {
    NodeId icon = 0;
    uint16_t slot = 0;
    uint16_t length = 0;
    bool calc = false;
    uint32_t generation = 0;  // 0 for a place never filled
    const uint8_t* code = nullptr;  // none when the icon has no expression there
    EvKeptRun kept;  // of the code found under the generation; none until it runs
};
constexpr size_t FOUND_PLACES = 1024;
std::array<FoundSlot, FOUND_PLACES> found;

void reset_process_state() { found.fill(FoundSlot{}); }
const win::ResetAtStart reset_at_start(reset_process_state);

[[gnu::noinline]] void fill_slot(FoundSlot* f, NodeId icon, uint16_t slot) {
    f->icon = icon;
    f->slot = slot;
    f->calc = slot == EXEVAL_CALC && nd_property(icon, HAS_CALC) != 0;
    f->code = nd_group_item_find(icon, slot, &f->length);
    f->kept = EvKeptRun{};
    // Read after the finding, which may have loaded the chunks it read.
    f->generation = nd_generation();
}

inline FoundSlot& find_slot(NodeId icon, uint16_t slot) {
    FoundSlot& f = found[((icon ^ (static_cast<uint32_t>(slot) << 16)) * 0x9E3779B1u) >> 22];
    if (f.generation != nd_generation() || f.icon != icon || f.slot != slot) fill_slot(&f, icon, slot);
    return f;
}

// The evaluation may find other slots into the same place: the code is given from the
// place before it runs, and so is the ticket, which the interpreter writes before the
// code runs too.
int evaluate_found(NodeId icon, FoundSlot& f, Value* out) {
    ev_init_value(out);
    if (f.code == nullptr) return EXEVAL_ABSENT;
    return ev_evaluate_stored(icon, f.code, f.length, f.generation, &f.kept, out, 1);
}

// Evaluates a slot and converts the result in place; false when there is no expression.
bool evaluate_as(NodeId icon, uint16_t slot, int16_t type, Value* out) {
    if (exeval_evaluate(icon, slot, out) == EXEVAL_ABSENT) return false;
    ev_convert_value(out, type);
    return true;
}

// Evaluates the attached calculation in the calculation context; false when there is no
// expression.
[[gnu::noinline]] bool evaluate_calc(NodeId icon, FoundSlot& f) {
    const uint8_t before = ev_add_compile_flags(CALC_CONTEXT);
    Value result;
    const int answer = evaluate_found(icon, f, &result);
    ev_set_compile_flags(before);
    if (answer == EXEVAL_ABSENT) return false;
    ev_free_value(&result);
    return true;
}

} // namespace

// The code runs where the icon's group keeps it: the interpreter reads it before it runs,
// and the run may move or change the group.
int exeval_evaluate(NodeId icon, uint16_t slot, Value* out) { return evaluate_found(icon, find_slot(icon, slot), out); }

// A calculation of one statement that sets a variable to a variable and a constant
// combined runs without the evaluation's entry where its ticket allows; the compile flags
// are not set for it either, as it compiles nothing (it makes no call, so no Eval runs).
void exeval_run_calc(NodeId icon) {
    FoundSlot& f = find_slot(icon, EXEVAL_CALC);
    if (!f.calc) return;
    if (!ev_run_kept_straight(f.kept) && !evaluate_calc(icon, f)) return;
    exk_process_triggers();
}

bool exeval_get_bool(NodeId icon, uint16_t slot, bool fallback) {
    Value v;
    if (exeval_evaluate(icon, slot, &v) == EXEVAL_ABSENT) return fallback;
    const int truth = ev_get_truth(&v);
    ev_free_value(&v);
    return truth != 0;
}

// A converted number owns no block, so nothing is left to free.
int32_t exeval_get_int(NodeId icon, uint16_t slot, int32_t fallback) {
    Value v;
    if (!evaluate_as(icon, slot, VT_INTEGER, &v)) return fallback;
    return v.type == VT_INTEGER ? v.u.integer : 0;
}

double exeval_get_real(NodeId icon, uint16_t slot, double fallback) {
    Value v;
    if (!evaluate_as(icon, slot, VT_REAL, &v)) return fallback;
    return v.type == VT_REAL ? v.u.real : 0.0;
}

int32_t exeval_get_ms(NodeId icon, uint16_t slot) {
    const double ms = exeval_get_real(icon, slot, 0.0) * 1000.0;
    if (!(ms > 0.0)) return 0;
    return ms >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(ms);
}
