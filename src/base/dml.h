// Record lists: variable-size records back to back in one movable block, each stamped
// with a serial number for its whole life. Block layout: u16 0 (start marker); records
// {u16 size (even, from the record's start, without the trailing copy), i32 serial,
// the owner's data, u16 copy of the size}; u16 0 (end marker). Header fields are
// little-endian; an empty list's block is 4 bytes.
#pragma once

#include "base/mem.h"

#include <cstddef>
#include <cstdint>

struct RecordList {
    MemHandle block;  // none until first use
    uint8_t* ptr;     // while locked
    uint32_t used;
    int16_t locks;
};

// Bytes in front of the owner's data: the size word and the serial.
constexpr uint32_t DML_HEADER = 6;

// Display objects keep their handler procedure right after the header; a group object
// (the records whose handler is the one given to dml_set_group_handler) holds a nested
// RecordList header after the common fields of a display object. Both are laid out for
// this build: the handler takes a pointer's width, and the nested header is the
// RecordList record itself, copied in and out of the record bytes.
using DmlProc = void (*)();
constexpr size_t DML_HANDLER_OFFSET = DML_HEADER;
constexpr size_t DML_NESTED_LIST_OFFSET = DML_HANDLER_OFFSET + sizeof(DmlProc) + 2 + 16 + 6 + 16;
void dml_set_group_handler(DmlProc handler);

// The procedure told when a list's records change otherwise than by records appended at
// its end (a gap opened inside it or bytes removed: freed 0; its block freed or replaced:
// freed 1), and when dml_find_deep and dml_find_deep_locked hand out a record of a
// nested list, which the caller may change (freed 0). It gets the list's block. None by
// default; the display objects install theirs with the first index of a group's members
// they make.
using DmlChangeHook = void (*)(MemHandle block, int freed);
void dml_set_change_hook(DmlChangeHook hook);

void dml_init(RecordList* list);
// The initial 4-byte block; bytes used 4; lock count 0. 1 or 0.
[[nodiscard]] int dml_alloc(RecordList* list);
void dml_free(RecordList* list);
// Nested: the first lock locks the block and keeps its address; the last unlock clears it.
uint8_t* dml_lock(RecordList* list);
void dml_unlock(RecordList* list);
// First or last record of a locked list; none when empty or not locked.
[[nodiscard]] uint8_t* dml_first(const RecordList* list);
[[nodiscard]] uint8_t* dml_last(const RecordList* list);
// The following record (none at the end marker); the record before a record or the end
// marker (none at the start marker).
[[nodiscard]] uint8_t* dml_next(const uint8_t* record);
[[nodiscard]] uint8_t* dml_prev(const uint8_t* position);
[[nodiscard]] uint8_t* dml_find(const RecordList* list, int32_t serial);
// Also searches the nested lists of group records. The record's address stays valid
// while the lists are not changed.
uint8_t* dml_find_deep(RecordList* list, int32_t serial);
// The same; for a record inside a group, *out_container is the outermost group record
// of this list, and the nested list that holds the record stays locked. The list itself
// must be locked.
[[nodiscard]] uint8_t* dml_find_deep_locked(RecordList* list, int32_t serial, uint8_t** out_container);
// Appends a copy of the record (whose size word gives its size, at least DML_HEADER). An
// odd size is rounded up to even in the caller's record too; the copy holds the record's
// bytes and a zero pad byte. Answers the new serial, or 0.
[[nodiscard]] int32_t dml_append(RecordList* list, uint8_t* record);
// Inserts a copy in front of the record with the serial (at the end when there is none).
[[nodiscard]] int32_t dml_insert_before(RecordList* list, int32_t serial, uint8_t* record);
// A zeroed record of `size` bytes (rounded up to even, at least DML_HEADER) at the end,
// with its size word, trailing copy and a new end marker, but no serial. The list is
// locked once more for the caller, who unlocks it when the record is filled in.
[[nodiscard]] uint8_t* dml_reserve(RecordList* list, uint32_t size);
// Enlarges the block by n bytes (creating it when absent), keeping the lock state.
[[nodiscard]] int dml_grow(RecordList* list, uint32_t n);
// Opens n bytes at the offset, moving the tail up (bytes used grow by n); removes n
// bytes at the offset (bytes used shrink). Offsets outside the used bytes answer 0.
[[nodiscard]] int dml_open_gap(RecordList* list, uint32_t offset, uint32_t n);
[[nodiscard]] int dml_remove_bytes(RecordList* list, uint32_t offset, uint32_t n);
// Serials run from 1 up; the last one the counter hands out is DML_SERIAL_LAST, so that
// the serial after any valid one still fits its word. Past it, the counter stays where
// it is and appending answers 0.
constexpr int32_t DML_SERIAL_LAST = 0x7FFFFFFE;
[[nodiscard]] int32_t dml_next_serial();
void dml_set_serial(int32_t n);
