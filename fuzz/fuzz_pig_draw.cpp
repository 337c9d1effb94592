// Arbitrary display-list bitmap elements (image, mask, rects, ink, colours from the
// input) drawn directly and made into cached device bitmaps.
#include "present/pig_image.h"

#include <cstring>
#include <vector>

using namespace win;

namespace {

// Returns the bytes unchanged when c is even or fewer than 40 are present. Otherwise it rewrites
// the first 20 bytes as a bitmap header and leaves everything from byte 20 on as input.
std::vector<uint8_t> plausible(const uint8_t* p, size_t n, uint8_t c) {
    std::vector<uint8_t> out(p, p + n);
    if (out.size() < 40 || !(c & 1)) return out;
    static const uint16_t depths[] = {1, 4, 8, 24};
    uint32_t comp = (c >> 1) % 5;
    uint16_t bpp = depths[(c >> 4) % 4];
    // Compression overrides the depth picked above. With c = 0x13, comp is 4 and depths gives 4,
    // which becomes 1; the size is then 5 by 3.
    if (comp == 1) bpp = 8;
    if (comp == 2) bpp = 4;
    if (comp == 3 || comp == 4) bpp = 1;
    std::memset(out.data(), 0, 20);
    out[0] = 40;
    out[4] = static_cast<uint8_t>(1 + (c >> 2) % 24);
    out[8] = static_cast<uint8_t>(1 + (c >> 3) % 16);
    out[12] = 1;
    out[14] = static_cast<uint8_t>(bpp);
    out[16] = static_cast<uint8_t>(comp);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 24) return 0;
    static HDC dc = nullptr;
    static HBITMAP target = nullptr;
    if (!dc) {
        dc = CreateCompatibleDC(nullptr);
        target = CreateBitmap(64, 48, 1, 32, nullptr);
        SelectObject(dc, target);
    }
    // A signed byte halved gives -64 to 63, so edges may be negative or reversed.
    auto coord = [&](int i) { return static_cast<int>(static_cast<int8_t>(data[i])) / 2; };
    PigImage img{};
    img.source = RECT{coord(0) % 8, coord(1) % 8, coord(2), coord(3)};
    img.destination = RECT{coord(4), coord(5), coord(6), coord(7)};
    RECT visible{coord(8), coord(9), coord(10), coord(11)};
    int ink = data[12] % 8;
    // The mask keeps at least an eighth of the tail: with 104 bytes and data[13] % 8 = 4, split is
    // 64, leaving 40 bytes each.
    size_t split = 24 + (size - 24) * (data[13] % 8) / 8;
    std::vector<uint8_t> image = plausible(data + 24, split - 24, data[14]);
    // Setting bit 0 asks for a patched header; clearing bits 4 to 6 makes the depth index 0, so
    // the mask is 1-bit unless comp is 1 or 2.
    std::vector<uint8_t> mask = plausible(data + split, size - split, static_cast<uint8_t>(data[15] | 1) & 0x8F);
    if (!pig_bitmap_at(image.data(), image.size(), 40, &img.image)) return 0;
    img.has_mask = pig_bitmap_at(mask.data(), mask.size(), 48, &img.mask);
    // Widening before the multiplication keeps two 32-bit sizes from overflowing.
    for (const PigBitmap* b : {&img.image, &img.mask})
        if (static_cast<int64_t>(b->header.biWidth) * b->header.biHeight > (1 << 14)) return 0;
    std::vector<uint8_t> colours(PIG_TABLE_BLOCK_SIZE);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = data[16 + i % 8];
    MemHandle table = mem_alloc_copy(colours.data(), static_cast<uint32_t>(colours.size()));
    PigInk pi{ink, RGB(data[16], data[17], data[18]), RGB(data[19], data[20], data[21]), table, data[22] & 1,
              data[23] & 1};
    pig_draw_image(dc, &pi, &img, &visible);
    BitmapCacheEntry entry;
    // On success the entry's bitmaps belong to this caller, and the mask may be null.
    if (pig_make_cache_entry(&pi, &img, &entry) == 0) {
        DeleteObject(entry.image);
        if (entry.mask) DeleteObject(entry.mask);
    }
    mem_free(table);
    return 0;
}
