#include "engine/exrun.h"

#include "base/check.h"
#include "base/mem.h"
#include "base/mg.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "store/rm.h"

#include <algorithm>

int32_t exrun_write_record(uint16_t number, const uint8_t* bytes, uint32_t size) {
    MemHandle block = mem_alloc_copy(bytes, size);
    if (!block) return EX_ERR_NO_MEMORY;
    // The record store takes the block over.
    return exrec_write(number, block, static_cast<int32_t>(size));
}

bool exrun_read_record(uint16_t number, std::vector<uint8_t>* out) {
    out->clear();
    if (number == 0) return false;
    MemHandle block = exrec_load(number);
    if (!block) return false;
    // The block may be larger than the record it holds (a new record is an empty record
    // in an 8-byte block): the record's own size counts.
    const int32_t record_size = rm_record_size(rm_id(EXREC_SLOT, number));
    const uint32_t size = std::min(mem_size(block), static_cast<uint32_t>(std::max(record_size, 0)));
    const uint8_t* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p) out->assign(p, p + size);
    if (p) win::GlobalUnlock(block);
    exrec_release(number);
    return p != nullptr;
}

uint32_t exrun_group_get(const std::vector<uint8_t>& group, uint16_t tag, std::vector<uint8_t>* out) {
    out->clear();
    if (group.empty()) return 0;
    MemHandle block = mem_alloc_copy(group.data(), static_cast<uint32_t>(group.size()));
    if (!block) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(win::GlobalLock(block));
    if (p) {
        const uint16_t length = mg_item_length(p, tag);
        out->resize(length);
        if (length && mg_get(p, tag, out->data(), length) != length) out->clear();
        win::GlobalUnlock(block);
    }
    mem_free(block);
    return static_cast<uint32_t>(out->size());
}

void exrun_delete_record(uint16_t number) {
    // A failure is reported to the user by exrec_write and kept for the save that asked.
    if (number != 0) ignore_result(exrec_write(number, nullptr, 0));
}

