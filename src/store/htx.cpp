/*
 * Finds a node's text item by way of the world header, the record for the node's chunk and that
 * record's offset table. Both public readers go through with_node_item, which checks the offsets
 * and passes the bytes to a callback: one copies them, the other hands out a pointer into the
 * locked record. HtxHeld carries the loaded record between calls, so it must be released when the
 * reading is over.
 */
#include "store/htx.h"

#include "base/bytes.h"
#include "platform/win.h"
#include "store/lib.h"
#include "store/ver.h"

#include <algorithm>

namespace {

constexpr uint32_t TABLE_BYTES = (ND_CHUNK_NODES + 1) * 4;

// Loads the record and locks its bytes into *held.
int32_t hold(RecordId id, HtxHeld* held) {
    const int32_t stored = rm_record_size(id);
    MemHandle record = stored > 0 ? rm_load_record(id) : nullptr;
    if (!record) {
        const int32_t error = rm_last_error();
        rm_clear_last_error();
        return error ? error : VER_MISSING_RECORD;
    }
    // If the lock fails, size stays 0 and the table check in with_node_item rejects the record.
    // Otherwise the smaller of block and stored size bounds every offset.
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(record));
    *held = HtxHeld{id, record, bytes, bytes ? std::min<uint32_t>(mem_size(record), static_cast<uint32_t>(stored)) : 0};
    return 0;
}

// Finds the node's item of the selector in the record *held holds (loading it there when
// it holds another) and hands its bytes, in place, to `use`, which answers 0 or an error;
// htx_copy_node_item's results otherwise.
template <typename Use>
int32_t with_node_item(NodeId node, int selector, HtxHeld* held, Use use) {
    const int world = nd_world_of(node);
    // The high bits pick the chunk and the low eight the slot: node number 0x0203 is slot 3 of
    // chunk 2, with its offsets at bytes 12 and 16.
    const int chunk = nd_number_of(node) >> 8;
    if (!held->block || held->world != world || held->chunk != chunk || held->selector != selector) {
        if (chunk >= ND_CHUNK_COUNT) return VER_MISSING_RECORD;
        const uint16_t number = nd_header_word(world, ndh_item_chunk(chunk, selector));
        if (number == 0) return VER_MISSING_RECORD;
        const RecordId id = rm_id(world, number);
        if (held->record != id) {
            htx_release_held(held);
            if (const int32_t error = hold(id, held)) return error;
        }
        // Set only after hold, which overwrites the whole struct.
        held->world = world;
        held->chunk = chunk;
        held->selector = selector;
    }
    if (held->size < TABLE_BYTES) return ND_DAMAGED;
    const uint32_t slot = nd_number_of(node) & 0xFF;
    const uint32_t begin = get_le32(held->bytes + 4 * slot);
    const uint32_t end = get_le32(held->bytes + 4 * slot + 4);
    // Equal offsets are accepted even inside the table, as 0 and 0, and mean no item; 0 and 12
    // would overlap the table and count as damage.
    if (begin > end || end > held->size || (begin < TABLE_BYTES && begin != end)) return ND_DAMAGED;
    return begin < end ? use(held->bytes + begin, end - begin) : 0;
}

} // namespace

void htx_release_held(HtxHeld* held) {
    if (!held->block) return;
    // A block whose lock failed has no bytes and needs only the release.
    if (held->bytes) win::GlobalUnlock(held->block);
    rm_release_record(held->record, 0);
    *held = HtxHeld{};
}

int32_t htx_copy_node_item(NodeId node, int selector, MemHandle* out, int32_t* out_length) {
    *out = nullptr;
    *out_length = 0;
    // Only signatures follow a library link; keywords are read from the node itself.
    if (selector == HTX_SIGNATURE) node = lib_resolve_icon_or_self(node);
    HtxHeld held;
    const int32_t result = with_node_item(node, selector, &held, [&](const uint8_t* bytes, uint32_t length) {
        *out = mem_alloc_copy(bytes, length);
        if (!*out) return 8;
        *out_length = static_cast<int32_t>(length);
        return 0;
    });
    htx_release_held(&held);
    return result;
}

int32_t htx_node_item_in(NodeId node, int selector, HtxHeld* held, const uint8_t** bytes, int32_t* length) {
    *bytes = nullptr;
    *length = 0;
    // Moving to a node of another record releases the one held, so pointers from earlier calls end
    // there.
    return with_node_item(node, selector, held, [&](const uint8_t* item, uint32_t size) {
        *bytes = item;
        *length = static_cast<int32_t>(size);
        return 0;
    });
}
