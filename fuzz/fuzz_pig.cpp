// Display-list streams from arbitrary bytes: the walk and the attribute handlers must stay
// inside the stream and end. Most inputs get a valid header in front, so that the element
// walk sees arbitrary elements rather than a refused header.
#include "base/bytes.h"
#include "present/pig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads every byte a handler is given, so that the sanitizers see any read past it.
int32_t touch(PigReader* r) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < r->element_length; ++i) sum += r->element[i];
    // The widest element head, read from whatever element this is: its fields past the
    // element's end must be left unread.
    const PigBitmapRecordElem head = pig_elem_read(r, PIG_BITMAP_RECORD_LAYOUT);
    // Added as unsigned values, as the reader sums fields: the signed sum may overflow.
    sum += static_cast<uint32_t>(head.source.left) + static_cast<uint32_t>(head.length) +
           static_cast<uint32_t>(head.hit_at) + static_cast<uint32_t>(pig_elem_i16(r, 14));
    return sum == 0xFFFFFFFFu ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) return 0;
    std::vector<uint8_t> bytes;
    if (size > 0 && (data[0] & 3) != 0) {
        bytes.assign(42, 0);
        const char sig[12] = {'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0};
        std::memcpy(bytes.data() + 2, sig, sizeof sig);
        uint32_t count = size > 1 ? data[1] : 1;
        put_le32(bytes.data() + 14, count + 1);
        uint32_t total = static_cast<uint32_t>(42 + size - 1);
        if (data[0] & 4) total -= std::min<uint32_t>(total - 42, data[0] >> 3);
        put_le32(bytes.data() + 18, total);
        bytes.insert(bytes.end(), data + 1, data + size);
    } else {
        bytes.assign(data, data + size);
    }
    MemHandle block = mem_alloc_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!block) return 0;
    PigHandlerTable table;
    pig_init_attribute_table(&table);
    for (int op : {0, 5, 7, 8, 96, 101, 113, 117, 125, 129, 133, 137, 141, 152, 153})
        table.slots[op] = touch;
    PigReader reader{};
    if (pig_open_stream(block, 1, &reader) == 0) {
        pig_init_draw_state(&reader.draw);
        pig_execute(&reader, &table, size > 2 && (data[2] & 1) ? 255 : PIG_OPCODE_LIMIT);
        pig_close_stream(&reader, nullptr);
        pig_free_draw_state(&reader.draw);
    }
    mem_free(block);
    return 0;
}
