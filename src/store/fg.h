// Group records: records whose whole content is one tagged group, read and changed item
// by item. Each access loads and releases the record; a change writes it back.
#pragma once

#include "base/mg.h"
#include "store/rm.h"

#include <cstdint>

uint32_t fg_get_block(RecordId id, uint16_t tag, void* buffer, uint32_t size);
uint32_t fg_get_size(RecordId id, uint16_t tag);
int32_t fg_get_str(RecordId id, uint16_t tag, char* buffer, uint32_t size);
// The item's data in a new block the caller owns; none when absent or out of memory.
MemHandle fg_get_hand_g(RecordId id, uint16_t tag);
// Inserts or replaces the item; length 0 deletes it. 0 or a result code.
[[nodiscard]] int32_t fg_put_block(RecordId id, uint16_t tag, const void* data, uint32_t length);
// Deletes the item; an emptied group deletes the record. 0 or the last error.
[[nodiscard]] int32_t fg_delete_block(RecordId id, uint16_t tag);
// The item's data inside the loaded record, which stays locked until fg_release_ptr.
[[nodiscard]] uint8_t* fg_get_ptr(RecordId id, uint16_t tag, uint16_t* out_length);
void fg_release_ptr(RecordId id, uint16_t tag, int changed, const void* pointer);
// Calls the callback for every item; changed data is written back. The tag at which the
// walk stopped, 0 when every item was visited.
uint16_t fg_enum_blocks(RecordId id, MgEnumProc callback, void* context);
// Clears the record manager's last error after a failed read; reports nothing.
void fg_error_hook(const char* operation, RecordId id);
