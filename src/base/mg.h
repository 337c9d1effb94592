// Tagged groups: small property lists in one movable block. Each item is its head
// (MG_ITEM_HEAD_LAYOUT: tag, length) and its data padded to an even length; tag 0 ends
// the group. The stored form is the same as the one in memory.
//
// Every walk is bounded by the size of the group's block: an item that runs past the
// block, or claims more than MG_ITEM_LIMIT bytes, ends the group as an end tag would.
// The locked forms take the address of a locked group block (as win::GlobalLock gave it);
// any other address is treated as no group.
#pragma once

#include "base/layout.h"
#include "base/mem.h"

#include <cstdint>

constexpr uint32_t MG_ITEM_LIMIT = 65498;

// The head of an item, before its data.
constexpr uint32_t MG_ITEM_HEAD_SIZE = 4;
struct MgItemHead {
    uint16_t tag;
    uint16_t length;
};
inline constexpr auto MG_ITEM_HEAD_LAYOUT = layout::table<MgItemHead, MG_ITEM_HEAD_SIZE>(
    layout::u16("tag", 0, &MgItemHead::tag), layout::u16("length", 2, &MgItemHead::length));
// An ordinary group stays below this size; the large flag lifts the limit.
constexpr uint32_t MG_GROUP_LIMIT = 0xFFE0;

// mg_get_handle's answer when the copy cannot be allocated.
inline MemHandle mg_no_memory() { return reinterpret_cast<MemHandle>(static_cast<intptr_t>(-1)); }

MemHandle mg_create();
void mg_free(MemHandle group);
// Bytes up to and including the end tag (at most the block's size); 0 for none.
uint32_t mg_size(const uint8_t* group);
// Size below 3 (none is empty).
[[nodiscard]] int mg_is_empty(MemHandle group);
// The item's header, none when absent.
[[nodiscard]] uint8_t* mg_find(uint8_t* group, uint16_t tag);
// The end tag's place.
[[nodiscard]] uint8_t* mg_end(uint8_t* group);
uint16_t mg_item_length(const uint8_t* group, uint16_t tag);
// Copies the item when it fits the buffer and zero-fills the rest; when it does not fit
// nothing is copied and the whole buffer is zeroed. Answers the length copied.
uint32_t mg_get(const uint8_t* group, uint16_t tag, void* buffer, uint32_t size);
// The item's data in a new movable block; none when absent; mg_no_memory() when out
// of memory.
MemHandle mg_get_handle(MemHandle group, uint16_t tag);
MemHandle mg_get_handle_p(const uint8_t* group, uint16_t tag);
// Copies min(length, size) bytes, the last replaced by NUL, and answers that count - 1;
// an absent or empty item gives "" and 0.
int32_t mg_get_string(const uint8_t* group, uint16_t tag, char* buffer, uint32_t size);
// Sets the item (data none: the space is only reserved, zeroed); length 0 deletes it.
// 1, or 0 with the group unchanged.
[[nodiscard]] int mg_set(MemHandle group, uint16_t tag, const void* data, uint32_t length);
[[nodiscard]] int mg_set_ex(MemHandle group, uint16_t tag, const void* data, uint32_t length, int large);
// Sets the item from the first `length` bytes of the source; no source deletes it. A
// discarded source, or one shorter than length, answers 0.
[[nodiscard]] int mg_set_from_handle(MemHandle group, uint16_t tag, MemHandle source, uint32_t length);
[[nodiscard]] int mg_set_from_handle_ex(MemHandle group, uint16_t tag, MemHandle source, uint32_t length, int large);
void mg_delete(MemHandle group, uint16_t tag);
// Locks the group and answers the item's data; absent: unlocks and answers none.
[[nodiscard]] uint8_t* mg_lock_item(MemHandle group, uint16_t tag, uint16_t* out_length);
[[nodiscard]] uint8_t* mg_item_data(uint8_t* group, uint16_t tag, uint16_t* out_length);
// Unlocks the group when the pointer is not none.
void mg_unlock_item(MemHandle group, uint16_t tag, const void* pointer);

// What an enumeration callback may hand back: a changed flag, and a replacement block
// whose first `length` bytes overwrite the item's data (it is freed afterwards; one
// shorter than the item is not used).
struct MgEnumContext {
    int changed;
    MemHandle replacement;
};
// Answers 0 to stop the walk.
using MgEnumProc = int (*)(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext* context);
// Visits the items in order; ORs the changed flags into *out_changed. Answers the tag at
// which the callback stopped the walk, 0 when it visited every item.
uint16_t mg_enumerate(MemHandle group, MgEnumProc callback, void* user, int* out_changed);
