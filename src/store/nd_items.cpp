// Per-icon text items: the records beside the node chunks that hold each icon's word
// signature and keywords. The offsets of a record's table are checked against its size.
#include "store/nd.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "store/nd_internal.h"

namespace {

constexpr uint32_t ITEM_TABLE_BYTES = (ND_CHUNK_NODES + 1) * 4;

} // namespace

MemHandle nd_text_item_copy(NodeId node, int item, uint32_t* out_size) {
    *out_size = 0;
    const int world = nd_world_of(node);
    const uint16_t number = nd_number_of(node);
    if (item != ND_ITEM_SIGNATURE && item != ND_ITEM_KEYWORDS) return nullptr;
    if (!nd_world_is_open(world) || number == 0 || number >= nd_header_word(world, NDH_NODE_BOUND) ||
        (number >> 8) >= ND_CHUNK_COUNT)
        return nullptr;
    NdHeld held;
    if (!nd_hold_record(world, nd_header_word(world, ndh_text_items(number >> 8, item)), &held)) return nullptr;
    MemHandle copy = nullptr;
    if (held.size >= ITEM_TABLE_BYTES) {
        const uint32_t slot = number & 0xFF;
        const uint32_t begin = get_le32(held.bytes + 4 * slot);
        const uint32_t end = get_le32(held.bytes + 4 * slot + 4);
        if (begin >= ITEM_TABLE_BYTES && end <= held.size && end > begin) {
            copy = mem_alloc_copy(held.bytes + begin, end - begin);
            if (copy) *out_size = end - begin;
        }
    }
    nd_release_held(&held);
    return copy;
}
