// The record manager: up to 25 open record files, records loaded into movable blocks on
// demand, an LRU list of unlocked records under a memory budget, and commits that never
// overwrite what the last committed directory points to.
#pragma once

#include "base/mem.h"
#include "store/ver.h"

#include <cstdint>
#include <vector>

// File slot (1-25) in the high 16 bits, record number in the low 16; number 0 is never
// a record.
using RecordId = uint32_t;
constexpr int RM_SLOT_COUNT = 25;
constexpr int RM_USER_RECORDS_SLOT = 23;
inline RecordId rm_id(int slot, uint16_t number) { return (static_cast<uint32_t>(slot) << 16) | number; }
inline int rm_slot_of(RecordId id) { return static_cast<int>(id >> 16); }
inline uint16_t rm_number_of(RecordId id) { return static_cast<uint16_t>(id & 0xFFFF); }

// Open modes.
constexpr int RM_MODE_WRITE = 0x01;          // read/write, creating a missing file
constexpr int RM_MODE_WRITE_THROUGH = 0x02;  // record data is written at once
constexpr int RM_MODE_OWN_SPACE = 0x08;      // every record rewrites its own space

// Slot state flags.
constexpr uint16_t RM_OPEN = 0x01;
constexpr uint16_t RM_READ_ONLY = 0x02;
constexpr uint16_t RM_CHANGED = 0x04;
constexpr uint16_t RM_WRITE_THROUGH = 0x08;
constexpr uint16_t RM_COMMITTED = 0x10;
// The file held bytes but no committed container (a first commit that never ended): the
// slot began as a new container over it.
constexpr uint16_t RM_FOUND_BLANK = 0x20;
constexpr uint16_t RM_OWN_SPACE = 0x80;

constexpr int32_t RM_NO_MEMORY = 8;

// Allocates the loaded-record table: 1 when it is ready. Start-up treats 0 as fatal.
[[nodiscard]] int rm_init();
// Whether rm_init has made the record table (and rm_close_all has not taken it away).
[[nodiscard]] int rm_is_ready();
// The bitmap cache's share of the memory budget: its byte total and a request to free
// bytes. None until the cache installs them.
void rm_set_cache_hooks(int32_t (*total_bytes)(), void (*purge)(int32_t bytes));
// Bytes that loaded records and the bitmap cache may hold together (mem_budget at init).
void rm_set_budget(int32_t bytes);
[[nodiscard]] int32_t rm_get_budget();

// Opens the record file a spec names into a slot: 0 or a result code.
[[nodiscard]] int32_t rm_open_file(Fsp spec, int slot, int mode, VerHeaderCallback callback, uint32_t magic,
                     int allow_empty);
// The same over a file that is already open (the slot takes it over and closes it);
// `read_only` is set for a file opened for reading only.
[[nodiscard]] int32_t rm_open_on_file(VerFile file, int slot, int mode, VerHeaderCallback callback, uint32_t magic, int allow_empty,
                        int read_only);
// The same over a memory image that outlives the slot.
[[nodiscard]] int32_t rm_open_memory(std::vector<uint8_t>* image, int slot, int mode, VerHeaderCallback callback, uint32_t magic,
                       int allow_empty);
// 0 or the system error of the final truncation.
[[nodiscard]] int32_t rm_close_file(int slot);
// Closes slots 1-25 without committing and frees the table (shut-down).
void rm_close_all();
// Writes the changed records, the directory and the header, in that order: 0 or a code.
[[nodiscard]] int32_t rm_commit_file(int slot);

// Writes every record of the slot, as it stands in memory, as a new container at the end
// of the target file. With the switch flag the slot continues on the target (which it
// takes over) and the old file is closed; otherwise the caller keeps the target.
[[nodiscard]] int32_t rm_save_as(int slot, VerFile target, int switch_to_target);

MemHandle rm_load_record(RecordId id);
void rm_release_record(RecordId id, int all);
MemHandle rm_take_record(RecordId id);
// Copies `count` bytes of a record from byte `offset` into the destination, from the
// block the table holds for it when it is loaded, else straight from the file, without
// loading it: 0, or a code (also the last error) when the bytes are not all there.
[[nodiscard]] int32_t rm_read_bytes(RecordId id, int32_t offset, void* destination, int32_t count);
// The table takes the block over; none deletes the record. 0 or a result code.
[[nodiscard]] int32_t rm_write_record(RecordId id, MemHandle block, int32_t size);
// 1 when file space for a record of that size is there, else 0 (last error).
[[nodiscard]] int rm_reserve_space(RecordId id, int32_t size);
// 1 when writing the record at `size` bytes would put it where it lies now: it has that
// size and its space was placed since the last commit, so the write takes no space and
// gives none back. 0 otherwise (a read-only slot included).
[[nodiscard]] int rm_write_keeps_place(RecordId id, int32_t size);
// A free record number next to id's, created empty; 0 on failure.
uint16_t rm_new_record(RecordId id);
// rm_new_record, then the block written as the new record (rm_write_record, which takes
// the block over) and released, leaving the file and the table as those calls do: the
// new number, or 0 (last error) when none could be had or the write failed. A failed
// write deletes the new record again, leaves the block the caller's and sets *write_error.
uint16_t rm_new_written_record(RecordId id, MemHandle block, int32_t size, int32_t* write_error);
[[nodiscard]] int32_t rm_record_size(RecordId id);
MemHandle rm_cached_block(RecordId id);
// The block the table holds for a record, locked or not; none when it is not loaded.
MemHandle rm_loaded_block(RecordId id);
int rm_replace_cached_block(RecordId id, MemHandle block);

[[nodiscard]] int rm_slot_read_only(int slot);
// Committed length, -1 when the slot is closed.
[[nodiscard]] int32_t rm_slot_length(int slot);
// Non-zero while the slot's file is one found blank (RM_FOUND_BLANK) and not yet committed:
// until then its bytes are as they were found, and closing the slot leaves them so.
[[nodiscard]] int rm_slot_found_blank(int slot);
[[nodiscard]] int32_t rm_last_error();
void rm_clear_last_error();

[[nodiscard]] int32_t rm_loaded_bytes();
[[nodiscard]] int32_t rm_lru_total_bytes();
void rm_lru_set_limit(int32_t n);
int rm_lru_purge_all();
int rm_discard_if_unlocked(RecordId id);
