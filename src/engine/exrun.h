// The records that the execution modules keep in the user records file, read and written
// as bytes.
#pragma once

#include "base/layout.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// Writes bytes as a record of the user records file: 0 or the record store's code.
[[nodiscard]] int32_t exrun_write_record(uint16_t number, const uint8_t* bytes, uint32_t size);
// Reads a record of the user records file: false when it cannot be loaded.
[[nodiscard]] bool exrun_read_record(uint16_t number, std::vector<uint8_t>* out);
// Copies item `tag` of a tagged group read as bytes: its length, 0 when absent.
uint32_t exrun_group_get(const std::vector<uint8_t>& group, uint16_t tag, std::vector<uint8_t>* out);
// Deletes a record of the user records file (number 0: nothing).
void exrun_delete_record(uint16_t number);

// The record that holds the modules' blocks, which no module's own record can be: a
// saved block that names it is damaged, since the module would write its own state over
// the blocks at the next save, while the save walks them.
constexpr uint16_t EXRUN_BLOCKS_RECORD = 1;
[[nodiscard]] inline bool exrun_names_blocks_record(std::initializer_list<uint16_t> records) {
    for (uint16_t number : records)
        if (number == EXRUN_BLOCKS_RECORD) return true;
    return false;
}

// The saved block of a module whose state lies in one record of the user records file:
// bytes 0-3 are zeros, then the record's number.
struct RecordBlock {
    uint16_t record;
};
inline constexpr auto EXRUN_RECORD_BLOCK_LAYOUT =
    layout::table<RecordBlock, 6>(layout::u16("record", 4, &RecordBlock::record));
