// The per-icon text items stored beside the node chunks: for node chunk b the world header
// names at word 96 + 4b the record of the icons' word signatures (selector 0) and at word
// 97 + 4b the record of their keywords (selector 1, NUL-separated texts). Such a record
// starts with 257 i32 offsets, one per node slot of the chunk and one more: item n spans
// [offset n, offset n + 1); equal offsets mean no item.
#pragma once

#include "base/mem.h"
#include "store/nd.h"
#include "store/rm.h"

#include <cstdint>

constexpr int HTX_SIGNATURE = 0;
constexpr int HTX_KEYWORDS = 1;

constexpr int ndh_item_chunk(int b, int selector) { return 96 + 4 * b + selector; }

// The node's item of the selector as a new movable block (its length in *out_length):
// 0, with *out null when the node has no item; VER_MISSING_RECORD when the world header
// names no record for the node's chunk; 8 out of memory; ND_DAMAGED when the record's
// offsets do not fit it; else the record manager's error. A node linked to a library
// is read through the library's icon for its signature.
[[nodiscard]] int32_t htx_copy_node_item(NodeId node, int selector, MemHandle* out, int32_t* out_length);
// A record of items kept loaded and locked between reads, for a caller that reads the
// items of many nodes in turn; released by htx_release_held, before control goes back to
// the piece, which may close the world.
struct HtxHeld {
    RecordId record = 0;
    MemHandle block = nullptr;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // The world, node chunk and selector whose items the record holds: the next read of
    // the same finds the record without the world header.
    int world = 0;
    int chunk = 0;
    int selector = 0;
};
void htx_release_held(HtxHeld* held);
// The node's own item read in place, out of the record *held holds (loaded there when the
// node's is another): its bytes stay valid until the record is released; *bytes is null
// when the node has no item. The results of htx_copy_node_item; the caller resolves a
// library link.
[[nodiscard]] int32_t htx_node_item_in(NodeId node, int selector, HtxHeld* held, const uint8_t** bytes, int32_t* length);
