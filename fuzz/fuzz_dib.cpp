// Arbitrary DIB headers and bits: parsed, decoded and drawn into a small bitmap.
#include "platform/gdi/gdi_internal.h"
#include "platform/win.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace win;

namespace {

// Half of the inputs get a plausible header built from their first bytes, so that the
// decoders see many well-formed headers over arbitrary tables and bits.
std::vector<uint8_t> shape(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(data, data + size);
    if (size < 8 || !(data[0] & 1)) return out;
    static const uint16_t depths[] = {1, 4, 8, 16, 24, 32};
    uint16_t bpp = depths[data[1] % 6];
    uint32_t comp = data[2] % 4;
    if (comp == 1) bpp = 8;
    if (comp == 2) bpp = 4;
    if (comp == 3) bpp = (data[2] & 4) ? 16 : 32;
    int32_t w = 1 + data[3] % 64, h = 1 + data[4] % 64;
    if ((data[5] & 1) && comp != 1 && comp != 2) h = -h;
    std::vector<uint8_t> head(40, 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) head[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<uint32_t>(w), 4);
    put(8, static_cast<uint32_t>(h), 4);
    put(12, 1, 2);
    put(14, bpp, 2);
    put(16, comp, 4);
    put(32, data[6], 4);
    head.insert(head.end(), data + 8, data + size);
    return head;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
    std::vector<uint8_t> input = shape(raw, raw_size);
    const uint8_t* data = input.data();
    size_t size = input.size();
    gdi::DibHeader h;
    if (!gdi::dib_parse(data, size, DIB_RGB_COLORS, nullptr, &h)) return 0;
    // Keep each input quick: the decoder accepts far larger images.
    if (static_cast<long long>(h.width) * h.height > (1 << 18)) return 0;
    gdi::DibImage img;
    gdi::dib_decode(h, data + h.header_bytes, size - h.header_bytes, &img);

    static HDC dc = [] {
        HDC d = CreateCompatibleDC(nullptr);
        SelectObject(d, CreateBitmap(64, 64, 1, 32, nullptr));
        return d;
    }();
    // Through the calls: the header with room for a full table, the rest as bits.
    alignas(8) uint8_t info[40 + 256 * 4 + 12] = {};
    size_t head = std::min(size, sizeof(info));
    std::memcpy(info, data, head);
    if (reinterpret_cast<BITMAPINFO*>(info)->bmiHeader.biSize > 40) reinterpret_cast<BITMAPINFO*>(info)->bmiHeader.biSize = 40;
    std::vector<uint8_t> bits(data + h.header_bytes, data + size);
    // The calls take the bits without a length: uncompressed rows must all be there.
    if (h.compression != BI_RLE4 && h.compression != BI_RLE8)
        bits.resize(std::max(bits.size(), gdi::dib_stride(h.width, h.bpp) * static_cast<size_t>(h.height)));
    // Compressed sizes come from the header; they must not run past the bits.
    reinterpret_cast<BITMAPINFO*>(info)->bmiHeader.biSizeImage = static_cast<DWORD>(bits.size());
    if (bits.empty()) bits.push_back(0);
    const BITMAPINFO* bi = reinterpret_cast<const BITMAPINFO*>(info);
    StretchDIBits(dc, 0, 0, 64, 64, 0, 0, h.width, h.height, bits.data(), bi, DIB_RGB_COLORS, SRCCOPY);
    SetDIBitsToDevice(dc, 3, 3, static_cast<DWORD>(h.width), static_cast<DWORD>(h.height), 0, 0, 0,
                      static_cast<UINT>(h.height), bits.data(), bi, DIB_RGB_COLORS);
    return 0;
}
