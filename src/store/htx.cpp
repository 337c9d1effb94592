#include "store/htx.h"

#include "base/bytes.h"
#include "platform/win.h"
#include "store/lib.h"
#include "store/ver.h"

#include <algorithm>

namespace {

constexpr uint32_t TABLE_BYTES = (ND_CHUNK_NODES + 1) * 4;

} // namespace

int32_t htx_copy_node_item(NodeId node, int selector, MemHandle* out, int32_t* out_length) {
    *out = nullptr;
    *out_length = 0;
    if (selector == HTX_SIGNATURE) node = lib_resolve_icon_or_self(node);
    const int world = nd_world_of(node);
    const int chunk = nd_number_of(node) >> 8;
    if (chunk >= ND_CHUNK_COUNT) return VER_MISSING_RECORD;
    const uint16_t number = nd_header_word(world, ndh_item_chunk(chunk, selector));
    if (number == 0) return VER_MISSING_RECORD;
    const RecordId id = rm_id(world, number);
    const int32_t stored = rm_record_size(id);
    MemHandle record = stored > 0 ? rm_load_record(id) : nullptr;
    if (!record) {
        const int32_t error = rm_last_error();
        rm_clear_last_error();
        return error ? error : VER_MISSING_RECORD;
    }
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(record));
    const uint32_t size = bytes ? std::min<uint32_t>(mem_size(record), static_cast<uint32_t>(stored)) : 0;
    int32_t result = 0;
    if (size < TABLE_BYTES) {
        result = ND_DAMAGED;
    } else {
        const uint32_t slot = nd_number_of(node) & 0xFF;
        const uint32_t begin = get_le32(bytes + 4 * slot);
        const uint32_t end = get_le32(bytes + 4 * slot + 4);
        if (begin > end || end > size || (begin < TABLE_BYTES && begin != end)) {
            result = ND_DAMAGED;
        } else if (begin < end) {
            *out = mem_alloc_copy(bytes + begin, end - begin);
            if (*out) *out_length = static_cast<int32_t>(end - begin);
            else result = 8;
        }
    }
    if (bytes) win::GlobalUnlock(record);
    rm_release_record(id, 0);
    return result;
}
