// String areas: a pool of NUL-terminated strings in one movable block, addressed by byte
// offset. The block begins with an 8-byte header (SA_HEADER_LAYOUT) that gives the used
// length; strings start after it.
#pragma once

#include "base/layout.h"
#include "base/mem.h"

#include <cstdint>

struct StringArea {
    MemHandle block;
    uint8_t* ptr;    // while locked
    uint16_t locks;  // nested lock count
};

constexpr int32_t SA_HEADER_SIZE = 8;
// The header of a string area, read only: its used length.
struct SaHeader {
    int32_t used;
};
inline constexpr auto SA_HEADER_LAYOUT =
    layout::table<SaHeader, SA_HEADER_SIZE>(layout::s32("used", 4, &SaHeader::used));

void sa_init(StringArea* pool, MemHandle block);
[[nodiscard]] int sa_is_loaded(const StringArea* pool);
// out := the string at the offset, cut to the buffer and always terminated; "" for an
// offset outside the used bytes. The used length is never trusted beyond the block.
void sa_copy_string(StringArea* pool, int32_t offset, char* out, int32_t size);
// Nested lock; answers the bytes and the used length (cut to the block), none when empty.
const uint8_t* sa_lock(StringArea* pool, int32_t* out_used);
void sa_unlock(StringArea* pool);
