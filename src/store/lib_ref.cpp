/*
 * Turns the stored reference of library n into a file spec that the caller frees; a missing group
 * record, an unreadable item or n outside 1 to 65535 gives null.
 */
#include "store/lib_ref.h"

#include "base/xfsp.h"
#include "store/fg.h"
#include "store/nd.h"

Fsp lib_reference_spec(int world, uint32_t n) {
    const uint16_t number = nd_header_word(world, NDH_LIBRARY_REFS);
    if (number == 0 || n == 0 || n > 0xFFFF) return nullptr;
    const RecordId id = rm_id(world, number);
    MemHandle blob = fg_get_hand_g(id, static_cast<uint16_t>(n));
    if (!blob) {
        rm_clear_last_error();
        return nullptr;
    }
    FileSpec* spec = xfsp_block_to_spec(blob, static_cast<int32_t>(fg_get_size(id, static_cast<uint16_t>(n))));
    mem_free(blob);
    return spec;
}
