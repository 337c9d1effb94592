/*
 * Keeps six counters in one static array that stop at 65535 instead of wrapping. The counting
 * functions raise them only for an Interaction with at least one response whose status is not 0,
 * and the percentages are worked out from the correct and wrong counts on request. The module
 * procedure zeroes the array at begin, copies it into the saved block, and reads it back at
 * restore.
 */
#include "engine/exscore.h"

#include "base/bytes.h"
#include "engine/exans.h"
#include "engine/exbr.h"
#include "platform/platform.h"

#include <algorithm>

namespace {

constexpr int CHILD_LIMIT = 0x10000;
uint16_t counters[EXSCORE_COUNTERS] = {};

namespace {
void reset_process_state() {
    for (auto& entry : counters) entry = {};
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

void add(int counter) {
    if (counters[counter] < 0xFFFF) ++counters[counter];
}

int32_t percent(uint16_t part) {
    // The 16-bit counts widen to int, so neither the sum nor 100 * part can overflow. Division
    // truncates: 2 correct and 1 wrong give 66 and 33, which do not add up to 100.
    const int32_t total = counters[EXSCORE_CORRECT] + counters[EXSCORE_WRONG];
    return total == 0 ? 0 : 100 * part / total;
}

} // namespace

bool exscore_has_scored(NodeId g) {
    int guard = 0;
    // The guard ends the walk after 65536 siblings, so a chain that loops cannot hang it.
    for (NodeId r = nd_first_child(g); r && guard < CHILD_LIMIT; r = nd_next(r), ++guard)
        if (exans_status(r) != 0) return true;
    return false;
}

void exscore_count_interaction(NodeId g) {
    if (exscore_has_scored(g)) add(EXSCORE_INTERACTIONS);
}

void exscore_count_response(NodeId g, NodeId r) {
    if (!exscore_has_scored(g)) return;
    add(EXSCORE_RESPONSES);
    const int status = exans_status(r);
    const bool first_try = exbr_get_count(g) == 1;
    if (status == 1) {
        add(EXSCORE_CORRECT);
        if (first_try) add(EXSCORE_FIRST_CORRECT);
    } else if (status == 2) {
        add(EXSCORE_WRONG);
        if (first_try) add(EXSCORE_FIRST_WRONG);
    }
}

uint16_t exscore_get(int counter) { return counter >= 0 && counter < EXSCORE_COUNTERS ? counters[counter] : 0; }

void exscore_set(int counter, int32_t value) {
    if (counter >= 0 && counter < EXSCORE_COUNTERS) counters[counter] = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

int32_t exscore_percent_correct() { return percent(counters[EXSCORE_CORRECT]); }
int32_t exscore_percent_wrong() { return percent(counters[EXSCORE_WRONG]); }

int exscore_module_proc(ModuleMessage* m) {
    switch (m->message) {
    case EX_MSG_BEGIN:
        std::fill(std::begin(counters), std::end(counters), 0);
        m->block_size = EXSCORE_BLOCK_SIZE;
        [[fallthrough]];
    case EX_MSG_SAVE:
        if (m->block && (m->message == EX_MSG_BEGIN || m->block_size >= EXSCORE_BLOCK_SIZE))
            for (int i = 0; i < EXSCORE_COUNTERS; ++i) put_le16(m->block + 2 * i, counters[i]);
        return 0;
    case EX_MSG_RESTORE:
        // Checked before the first counter is touched, so a refused block leaves the counts as
        // they were.
        if (m->block_size != EXSCORE_BLOCK_SIZE || !m->block) return EX_ERR_MISMATCH;
        for (int i = 0; i < EXSCORE_COUNTERS; ++i) counters[i] = get_le16(m->block + 2 * i);
        return 0;
    default: return 0;
    }
}
