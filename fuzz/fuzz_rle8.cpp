// BI_RLE8 expansion of arbitrary data into bitmaps of sizes taken from the input: every
// write stays inside the rows of the bitmap.
#include "base/check.h"
#include "base/util.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int32_t width = 1 + data[0] % 64;
    int32_t height = 1 + data[1] % 64;
    uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~3ull;
    std::vector<uint8_t> bitmap(stride * static_cast<uint64_t>(height));
    win::BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    // A refused header is one of the outcomes under test; the sanitizers judge the rest.
    ignore_result(util_rle8_unpack(data + 2, static_cast<uint32_t>(size - 2), bitmap.data(), bitmap.size(), &header));
    return 0;
}
