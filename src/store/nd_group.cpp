// Property groups of nodes: each node's tagged group lies in its group chunk, which is
// loaded on first use and kept. The chunk's table of 257 i32 offsets is checked entry by
// entry against the chunk's size, and items are walked only inside their group's extent.
#include "store/nd.h"

#include "base/bytes.h"
#include "base/mg.h"
#include "store/nd_internal.h"

#include <cstring>

namespace {

// Finds a node's tagged items and copies them, hands them out in place or writes them back.
// Lookups pass through group_chunk, which checks the node number and loads the chunk, then
// nd_group_ptr, which narrows it to one node's extent, then find_item, which walks that extent. An
// item changed in place must go through nd_group_item_release, or neither the file nor the
// generation learns of it.
constexpr uint32_t GROUP_TABLE_BYTES = (ND_CHUNK_NODES + 1) * 4;

uint8_t empty_group[2] = {};

NdChunk* group_chunk(NodeId node) {
    const int world = nd_world_of(node);
    NdWorld* w = nd_open_world(world);
    const uint16_t number = nd_number_of(node);
    if (!w || number == 0 || number >= w->header[NDH_NODE_BOUND] || (number >> 8) >= ND_CHUNK_COUNT) return nullptr;
    NdChunk& c = w->group_chunks[number >> 8];
    if (c.block) return &c;
    NdHeld held;
    if (!nd_hold_record(world, w->header[ndh_group_chunk(number >> 8)], &held)) return nullptr;
    if (held.size < GROUP_TABLE_BYTES) {
        nd_release_held(&held);
        return nullptr;
    }
    // The lock taken by nd_hold_record passes to the world's table here, so the block is not
    // released; pointers into it stay good while the world is open.
    c = NdChunk{held.block, held.bytes, held.size};
    nd_chunks_changed();
    return &c;
}

// The item with the tag inside a group's extent: its header's offset, or -1.
int64_t find_item(const NodeGroup& g, uint16_t tag) {
    uint32_t at = 0;
    while (at + MG_ITEM_HEAD_SIZE <= g.size) {
        const MgItemHead head = MG_ITEM_HEAD_LAYOUT.read(g.bytes + at);
        if (head.tag == 0) return -1;
        const uint32_t length = head.length;
        if (length > MG_ITEM_LIMIT || at + MG_ITEM_HEAD_SIZE + length > g.size) return -1;
        if (head.tag == tag) return at;
        // Items start on even offsets: a length of 5 moves on by the head plus 6, a length of 6 by
        // the same.
        at += MG_ITEM_HEAD_SIZE + ((length + 1) & ~1u);
    }
    return -1;
}

} // namespace

MemHandle nd_group_chunk_load(NodeId node) {
    NdChunk* c = group_chunk(node);
    return c ? c->block : nullptr;
}

NodeGroup nd_group_ptr(NodeId node) {
    NdChunk* c = group_chunk(node);
    if (!c) return NodeGroup{empty_group, sizeof empty_group};
    const uint32_t slot = nd_number_of(node) & 0xFF;
    const uint32_t begin = get_le32(c->bytes + 4 * slot);
    const uint32_t end = get_le32(c->bytes + 4 * slot + 4);
    // Slot 255 takes its end from entry 256, the reason the table has 257 entries. An empty extent
    // counts as no group.
    if (begin < GROUP_TABLE_BYTES || end > c->size || end <= begin) return NodeGroup{empty_group, sizeof empty_group};
    return NodeGroup{c->bytes + begin, end - begin};
}

MemHandle nd_group_item_copy(NodeId node, uint16_t tag) {
    const NodeGroup g = nd_group_ptr(node);
    const int64_t at = tag ? find_item(g, tag) : -1;
    if (at < 0) return nullptr;
    const uint16_t length = MG_ITEM_HEAD_LAYOUT.read(g.bytes + at).length;
    MemHandle copy = mem_alloc_copy(g.bytes + at + MG_ITEM_HEAD_SIZE, length);
    return copy ? copy : mg_no_memory();
}

uint8_t* nd_group_item_find(NodeId node, uint16_t tag, uint16_t* out_length) {
    if (out_length) *out_length = 0;
    const NodeGroup g = nd_group_ptr(node);
    const int64_t at = tag ? find_item(g, tag) : -1;
    if (at < 0) return nullptr;
    if (out_length) *out_length = MG_ITEM_HEAD_LAYOUT.read(g.bytes + at).length;
    return g.bytes + at + MG_ITEM_HEAD_SIZE;
}

int32_t nd_group_item_release(NodeId node, uint16_t, int changed, const void* pointer) {
    if (!changed || !pointer) return 0;
    // The generation moves before the write, so answers worked out from the old bytes are dropped
    // even when writing fails.
    nd_chunks_changed();
    NdChunk* c = group_chunk(node);
    if (!c) return 0;
    const int world = nd_world_of(node);
    const RecordId id = rm_id(world, nd_header_word(world, ndh_group_chunk(nd_number_of(node) >> 8)));
    // The table's last entry is where the last group ends, so it gives the byte count to write for
    // the whole chunk.
    const uint32_t used = get_le32(c->bytes + 4 * ND_CHUNK_NODES);
    if (used < GROUP_TABLE_BYTES || used > c->size) return 0;
    return rm_write_record(id, c->block, static_cast<int32_t>(used));
}
