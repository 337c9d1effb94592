// The records that the execution modules keep in the user records file, read and written
// as bytes.
#pragma once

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
