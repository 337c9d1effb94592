// The records that the execution modules keep in the user records file, read and written
// as bytes.
#pragma once

#include "base/layout.h"

#include <cstdint>
#include <vector>

// Writes bytes as a record of the user records file: 0 or the record store's code.
[[nodiscard]] int32_t exrun_write_record(uint16_t number, const uint8_t* bytes, uint32_t size);
// Reads a record of the user records file: false when it cannot be loaded.
[[nodiscard]] bool exrun_read_record(uint16_t number, std::vector<uint8_t>* out);
// Copies item `tag` of a tagged group read as bytes: its length, 0 when absent.
uint32_t exrun_group_get(const std::vector<uint8_t>& group, uint16_t tag, std::vector<uint8_t>* out);
// Deletes a record of the user records file (number 0: nothing).
void exrun_delete_record(uint16_t number);

// The saved block of a module whose state lies in one record of the user records file:
// bytes 0-3 are zeros, then the record's number.
struct RecordBlock {
    uint16_t record;
};
inline constexpr auto EXRUN_RECORD_BLOCK_LAYOUT =
    layout::table<RecordBlock, 6>(layout::u16("record", 4, &RecordBlock::record));
