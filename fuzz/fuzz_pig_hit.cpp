// Arbitrary display-list bitmaps (header, colours and bits from the input) hit-tested
// over arbitrary areas, as masks and as images.
#include "present/pig_bits.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    // Steering bytes: area, mask or image, table size; the rest is the bitmap.
    int x = data[0] % 64 - 8, y = data[1] % 64 - 8, w = data[2] % 16, h = data[3] % 16;
    int is_mask = data[4] & 1;
    int table_count = data[5];
    size_t bits_offset = 40 + (data[6] % 3) * 4;
    std::vector<uint8_t> bytes(data + 8, data + size);
    if (bytes.size() >= 40 && (data[7] & 1)) {
        // A plausible header half of the time, so the readers see many of them.
        static const uint16_t depths[] = {1, 4, 8, 24, 16};
        const uint8_t c = data[7];
        uint32_t comp = (c >> 1) % 6;
        bytes[4] = static_cast<uint8_t>(1 + (c >> 3) % 40), bytes[5] = bytes[6] = bytes[7] = 0;
        bytes[8] = static_cast<uint8_t>(1 + (c >> 2) % 20), bytes[9] = bytes[10] = bytes[11] = 0;
        uint16_t bpp = depths[(c >> 4) % 5];
        if (comp == 1) bpp = 8;
        if (comp == 2) bpp = 4;
        if (comp == 3 || comp == 4) bpp = 1;
        bytes[14] = static_cast<uint8_t>(bpp);
        bytes[15] = 0;
        std::memset(&bytes[16], 0, 4);
        bytes[16] = static_cast<uint8_t>(comp);
    }
    std::vector<uint8_t> table(4 * 256);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 37 + data[i % size]);
    PigBitmap b;
    if (!pig_bitmap_at(bytes.data(), bytes.size(), bits_offset, &b)) return 0;
    // Keep each input quick.
    if (static_cast<int64_t>(b.header.biWidth) * b.header.biHeight > (1 << 16)) return 0;
    win::RECT area{x, y, x + w, y + h};
    int r = pig_hit_pixels(&b, is_mask, table.data(), table_count, &area);
    if (r != PIG_HIT && r != PIG_MISS && r != PIG_UNREADABLE) __builtin_trap();
    mem_free(pig_expand_mono(&b));
    return 0;
}
