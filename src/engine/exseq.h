// Entry serials (execution module 10): the counter that stamps the icons entered, the
// ranges of serials closed by erasing, and the renumbering of the live serials when the
// counter runs out.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>
#include <vector>

constexpr int16_t EXSEQ_BLOCK_SIZE = 12;
// The saved block: the counter, the record of the live ranges, a zero handle slot (bytes
// 4-7) and the ranges' size in bytes.
struct SequenceBlock {
    int16_t counter;
    uint16_t ranges_record;
    int32_t ranges_bytes;
};
inline constexpr auto EXSEQ_BLOCK_LAYOUT = layout::table<SequenceBlock, EXSEQ_BLOCK_SIZE>(
    layout::s16("counter", 0, &SequenceBlock::counter), layout::u16("ranges_record", 2, &SequenceBlock::ranges_record),
    layout::s32("ranges_bytes", 8, &SequenceBlock::ranges_bytes));

constexpr int16_t EXSEQ_LAST = 510;
struct SerialRange {
    int16_t low;
    int16_t high;
};
int exseq_module_proc(ModuleMessage* message);
[[nodiscard]] int16_t exseq_counter();
void exseq_set_counter(int16_t counter);
// The counter's value, advancing it (renumbering first when it is above 510).
int16_t exseq_next_number();
void exseq_add_range(int16_t low, int16_t high);
void exseq_clear_ranges();
const std::vector<SerialRange>& exseq_ranges();
// 1 for serial 0 or a closed serial.
[[nodiscard]] int exseq_is_recorded(int serial);
[[nodiscard]] int16_t exseq_live_serial(NodeId icon);
void exseq_renumber();
// Engine objects carry serials too; their module installs these (until then there are
// none): whether an object carries a serial in [low, high), and renumbering them.
struct ExseqObjects {
    bool (*carries_between)(int low, int high);
    void (*renumber)(int (*new_number)(int old));
};
void exseq_set_objects(const ExseqObjects* objects);
