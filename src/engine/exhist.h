// The page history (execution module 20): the pages of Frameworks in the order they were
// entered, at most 100, with the position of the page shown now. Back moves walk the
// position down without recording the page again.
//
// Saved block (22 bytes, little endian): i32 array reference (ignored on restore), i32
// array size in bytes (400), i32 count, i32 capacity (100), i32 position, u16 the record of
// the user records file that holds the array (100 x i32 pages).
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"

#include <cstdint>

constexpr int16_t EXHIST_BLOCK_SIZE = 22;
// The saved block: bytes 0-3 zeros, the size of the pages' array in bytes, the number of
// pages, the capacity, the position and the array's record.
struct HistoryBlock {
    int32_t array_bytes;
    int32_t count;
    int32_t capacity;
    int32_t position;
    uint16_t record;
};
inline constexpr auto EXHIST_BLOCK_LAYOUT = layout::table<HistoryBlock, EXHIST_BLOCK_SIZE>(
    layout::s32("array_bytes", 4, &HistoryBlock::array_bytes), layout::s32("count", 8, &HistoryBlock::count),
    layout::s32("capacity", 12, &HistoryBlock::capacity), layout::s32("position", 16, &HistoryBlock::position),
    layout::u16("record", 20, &HistoryBlock::record));
constexpr int EXHIST_CAPACITY = 100;

// Records a page: nothing for a back move; a page equal to the last entry only moves the
// position there. 1 when the history changed.
int exhist_add(NodeId page, bool back);
// The n-th most recent page (1 = the last added); 0 when n is 0 or beyond the count.
NodeId exhist_get_page(int n);
// The entry before the position, which becomes the position; 0 at the start or when
// empty. A Framework entry that holds the page at the position is passed over, since
// going back to it would enter that page again.
NodeId exhist_back();
// The entry a back move would give, the position left as it is.
NodeId exhist_peek_back();
void exhist_purge();
[[nodiscard]] int exhist_count();
[[nodiscard]] int exhist_position();
// The kernel's page-entered service: records the page unless the jump flags carry the
// back-move flag, and reports the change of the history to the triggers. A page that a
// Framework entered by a back move enters on its own is part of that move.
void exhist_note_page(NodeId page, uint16_t flags);

int exhist_module_proc(ModuleMessage* message);
