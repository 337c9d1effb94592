// Packed device-independent bitmaps.
#include "present/dib.h"

#include "present/pal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace win;

namespace {

// A header and a full colour table, laid out as the drawing calls receive them.
struct InfoBuffer {
    BITMAPINFOHEADER header;
    // 256 entries are the most dib_get_color_count answers, so the header and table copied by
    // dib_draw always fit.
    RGBQUAD colors[256];
};

BITMAPINFO* as_info(InfoBuffer* b) { return reinterpret_cast<BITMAPINFO*>(b); }

} // namespace

int dib_read_header(const uint8_t* p, size_t size, BITMAPINFOHEADER* h) {
    if (!p || size < DIB_HEADER_SIZE) return 0;
    DIB_HEADER_LAYOUT.decode(p, *h);
    return 1;
}

void dib_write_header(const BITMAPINFOHEADER* h, uint8_t* p) {
    DIB_HEADER_LAYOUT.encode(*h, p);
}

// A used count outside the range for its depth means a full table: at 8 bits, 236 gives 236, while
// 0 or 300 gives 256. One bit always has 2 colours, and depths above 8 have no table.
int dib_get_color_count(const BITMAPINFOHEADER* h) {
    int bits = h->biBitCount;
    if (bits == 1) return 2;
    if (bits >= 2 && bits <= 4) return h->biClrUsed >= 1 && h->biClrUsed <= 15 ? static_cast<int>(h->biClrUsed) : 16;
    if (bits >= 5 && bits <= 8)
        return h->biClrUsed >= 1 && h->biClrUsed <= 255 ? static_cast<int>(h->biClrUsed) : 256;
    return 0;
}

int dib_get_color_table_size(const BITMAPINFOHEADER* h) {
    // Three 32-bit channel masks stand in place of the colours.
    if (h->biCompression == BI_BITFIELDS) return 12;
    return 4 * dib_get_color_count(h);
}

void dib_color_to_quad(COLORREF c, RGBQUAD* q) {
    q->rgbBlue = GetBValue(c);
    q->rgbGreen = GetGValue(c);
    q->rgbRed = GetRValue(c);
    q->rgbReserved = 0;
}

uint32_t dib_get_image_size(const BITMAPINFOHEADER* h) {
    if (h->biSizeImage) return h->biSizeImage;
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, so 16 bytes. The height is
    // negative for top-down images and only its size counts.
    uint64_t rows = (static_cast<uint64_t>(h->biBitCount) * static_cast<uint32_t>(std::max<LONG>(h->biWidth, 0)) + 31) /
                    32 * 4 * static_cast<uint64_t>(std::llabs(static_cast<int64_t>(h->biHeight)));
    // Run-length data can outgrow the plain rows, so half as much again is allowed for.
    if (h->biCompression != BI_RGB && h->biCompression != BI_BITFIELDS) rows = rows * 3 / 2;
    return static_cast<uint32_t>(std::min<uint64_t>(rows, UINT32_MAX));
}

uint64_t dib_bits_needed(const BITMAPINFOHEADER* h) {
    // INT32_MIN is refused because its absolute value does not fit the int height dib_draw uses.
    if (h->biWidth <= 0 || h->biHeight == 0 || h->biHeight == INT32_MIN) return 0;
    // A compression that does not fit the bit count (8 bits with masks) is damage: the
    // drawing calls refuse it, and its table is sized by no rule.
    if (!gdi::dib_format_fits(h->biBitCount, h->biCompression, h->biHeight)) return 0;
    // The length of run-length data cannot be worked out from the dimensions, so a header that
    // leaves it at 0 counts as unusable.
    if (h->biCompression == BI_RLE4 || h->biCompression == BI_RLE8) return h->biSizeImage;
    return (static_cast<uint64_t>(h->biBitCount) * static_cast<uint32_t>(h->biWidth) + 31) / 32 * 4 *
           static_cast<uint64_t>(std::llabs(static_cast<int64_t>(h->biHeight)));
}

int dib_draw(HDC dc, MemHandle packed, const RECT* src, const RECT* dst, DWORD rop) {
    if (!packed || !src || !dst) return 0;
    size_t size = GlobalSize(packed);
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(packed));
    if (!p) return 0;
    int result = 0;
    BITMAPINFOHEADER h;
    // The table and bits are found at fixed offsets from a 40-byte header, so a longer header is
    // refused.
    if (dib_read_header(p, size, &h) && h.biSize == DIB_HEADER_SIZE) {
        size_t table = static_cast<size_t>(dib_get_color_table_size(&h));
        uint64_t need = dib_bits_needed(&h);
        // The size is checked before the table is copied or the bits are handed over, so neither
        // is read past the block's end.
        if (need && DIB_HEADER_SIZE + table + need <= size) {
            InfoBuffer info;
            std::memcpy(&info, p, DIB_HEADER_SIZE + table);
            int width = h.biWidth, height = static_cast<int>(std::llabs(static_cast<int64_t>(h.biHeight)));
            int sw = std::min<int>(src->right, width) - src->left;
            int sh = std::min<int>(src->bottom, height) - src->top;
            // Source rows count from the bottom in a bottom-up image, so the top is turned round:
            // in 100 rows, a top of 10 and 20 rows give 70. A top-down image takes the top as it
            // is.
            int ret = StretchDIBits(dc, dst->left, dst->top, dst->right - dst->left, dst->bottom - dst->top, src->left,
                                    h.biHeight < 0 ? src->top : height - src->top - sh, sw, sh, p + DIB_HEADER_SIZE + table, as_info(&info),
                                    DIB_RGB_COLORS, rop);
            // No rows drawn still counts as success when the destination is clipped away.
            result = ret > 0 || !RectVisible(dc, dst) ? 1 : 0;
        }
    }
    GlobalUnlock(packed);
    return result;
}

MemHandle dib_from_bitmap(HBITMAP bitmap, int flags, int bits_per_pixel, HPALETTE palette) {
    BITMAP bm{};
    if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) == 0) return nullptr;
    int height = bm.bmHeight;
    int start = 0;
    if (flags & DIB_DROP_BOTTOM_ROW) {
        --height;
        start = 1;
        flags &= ~DIB_DROP_BOTTOM_ROW;
    }
    if (bm.bmWidth <= 0 || height <= 0) return nullptr;
    int bits = bits_per_pixel ? bits_per_pixel : bm.bmPlanes * bm.bmBitsPixel;
    // Depths go up to the next supported one, 2 to 4 bits and 5 to 8, but everything above 8
    // becomes 24, even 32.
    bits = bits < 2 ? 1 : bits < 5 ? 4 : bits < 9 ? 8 : 24;
    InfoBuffer info{};
    BITMAPINFOHEADER& h = info.header;
    h.biSize = DIB_HEADER_SIZE;
    h.biWidth = bm.bmWidth;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = flags && bits == 4 ? BI_RLE4 : flags && bits == 8 ? BI_RLE8 : BI_RGB;
    h.biClrUsed = h.biClrImportant = static_cast<DWORD>(dib_get_color_count(&h));
    // Taken before the first GetDIBits call, with the size still 0, so restore can bring back all
    // other fields.
    const BITMAPINFOHEADER wanted = h;
    uint32_t table = static_cast<uint32_t>(dib_get_color_table_size(&h));

    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    HPALETTE use = palette ? palette : static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    // GetDIBits matches colours through the palette selected in its device context. The old one is
    // selected again before the context is released.
    HPALETTE old = SelectPalette(screen, use, FALSE);
    RealizePalette(screen);
    MemHandle block = nullptr;
    // The call answers the header as the bitmap fills it; the fields asked for are put
    // back after each call.
    auto restore = [&] {
        uint32_t size_image = h.biSizeImage;
        h = wanted;
        h.biSizeImage = size_image;
    };
    // Without a bits pointer this call only fills in the header, from which the block size is
    // taken.
    bool ok = GetDIBits(screen, bitmap, static_cast<UINT>(start), static_cast<UINT>(height), nullptr, as_info(&info),
                        DIB_RGB_COLORS) != 0;
    restore();
    if (ok) {
        if (h.biSizeImage == 0) h.biSizeImage = dib_get_image_size(&h);
        // Summed in 64 bits, so an oversized image is refused rather than wrapping to a small
        // block.
        uint64_t total = static_cast<uint64_t>(DIB_HEADER_SIZE) + table + h.biSizeImage;
        block = total <= UINT32_MAX ? mem_new_block(static_cast<uint32_t>(total), GHND) : nullptr;
        uint8_t* p = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
        if (p) {
            ok = GetDIBits(screen, bitmap, static_cast<UINT>(start), static_cast<UINT>(height),
                           p + DIB_HEADER_SIZE + table, as_info(&info), DIB_RGB_COLORS) != 0;
            restore();
            if (ok) {
                if (h.biSizeImage == 0) h.biSizeImage = dib_get_image_size(&h);
                dib_write_header(&h, p);
                // GetDIBits left the colour table in info, not in the block, so it is copied
                // behind the header entry by entry.
                for (uint32_t i = 0; i < table / 4; ++i) {
                    const RGBQUAD& q = info.colors[i];
                    uint8_t* e = p + DIB_HEADER_SIZE + 4 * i;
                    e[0] = q.rgbBlue;
                    e[1] = q.rgbGreen;
                    e[2] = q.rgbRed;
                    e[3] = 0;
                }
            }
            GlobalUnlock(block);
        } else {
            ok = false;
        }
    }
    SelectPalette(screen, old, FALSE);
    ReleaseDC(nullptr, screen);
    // Success hands the block to the caller; a failure on the way releases it here, after the
    // screen context has been given back.
    if (!ok) {
        mem_free(block);
        return nullptr;
    }
    return block;
}

MemHandle dib_palette_block(const uint8_t* table, int n) {
    if (n < 0 || (n > 0 && !table)) return nullptr;
    MemHandle block = mem_new_block(static_cast<uint32_t>(PAL_HEAD_SIZE + 4 * n), GHND);
    uint8_t* p = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (!p) {
        mem_free(block);
        return nullptr;
    }
    PAL_HEAD_LAYOUT.encode(PalHead{PAL_VERSION, static_cast<uint16_t>(n)}, p);
    for (int i = 0; i < n; ++i) {
        uint8_t* e = p + PAL_HEAD_SIZE + 4 * i;
        // Stored colours run blue, green, red and palette entries red, green, blue, so the outer
        // two change places.
        e[0] = table[4 * i + 2];
        e[1] = table[4 * i + 1];
        e[2] = table[4 * i];
        e[3] = 0;
    }
    GlobalUnlock(block);
    return block;
}

HPALETTE dib_palette_from_block(MemHandle block) {
    size_t size = GlobalSize(block);
    const uint8_t* p = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
    if (!p) return nullptr;
    HPALETTE result = nullptr;
    if (size >= PAL_HEAD_SIZE) {
        const PalHead head = PAL_HEAD_LAYOUT.read(p);
        const uint16_t n = head.count;
        // The count comes from the block itself, so it is checked against the block's size before
        // the entries are read. A count of 0 gives no palette.
        if (n > 0 && PAL_HEAD_SIZE + 4 * static_cast<size_t>(n) <= size) {
            // LOGPALETTE with its entries, word aligned.
            std::vector<uint32_t> buffer(1 + n);
            // LOGPALETTE declares a single entry, so the buffer supplies the room: one 32-bit word
            // for version and count, then one for each entry.
            LOGPALETTE* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
            lp->palVersion = head.version;
            lp->palNumEntries = n;
            PALETTEENTRY* e = lp->palPalEntry;
            for (uint16_t i = 0; i < n; ++i) {
                const uint8_t* q = p + PAL_HEAD_SIZE + 4 * i;
                e[i] = PALETTEENTRY{q[0], q[1], q[2], q[3]};
            }
            result = CreatePalette(lp);
        }
    }
    GlobalUnlock(block);
    return result;
}

HPALETTE dib_create_palette(const uint8_t* packed, size_t size) {
    BITMAPINFOHEADER h;
    // A header longer than 40 bytes is accepted here, since the table is looked for at biSize.
    // With bit fields the masks stand there instead of colours.
    if (!dib_read_header(packed, size, &h) || h.biSize < DIB_HEADER_SIZE || h.biCompression == BI_BITFIELDS)
        return nullptr;
    int n = dib_get_color_count(&h);
    if (n == 0 || h.biSize + 4 * static_cast<size_t>(n) > size) return nullptr;
    MemHandle block = dib_palette_block(packed + h.biSize, n);
    HPALETTE palette = dib_palette_from_block(block);
    // The block is only a stepping stone: CreatePalette copies the entries, so it can go, and the
    // caller owns the palette.
    mem_free(block);
    return palette;
}
