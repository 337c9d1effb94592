// Device-independent bitmaps: parsing, decoding (uncompressed, bitfields, RLE4, RLE8),
// encoding for GetDIBits, and the calls that move them to and from devices; a device's
// pixels lent to code that converts its pictures straight onto them.
#include "platform/gdi/device_rows.h"
#include "platform/gdi/dib_format.h"

#include "platform/bytes.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/user_support.h"
#include "platform/kernel/kernel.h"
#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace win::gdi {

namespace {

constexpr int kMaxSide = 32768;
constexpr long long kMaxPixels = 16LL * 1024 * 1024;

// Reads index or packed pixels of one stored row.
COLORREF row_pixel(const DibHeader& h, const Surface& fmt, const uint8_t* row, int x) {
    switch (h.bpp) {
    case 1: return h.table[std::min<size_t>((row[x >> 3] >> (7 - (x & 7))) & 1, h.table.size() - 1)];
    case 4: {
        uint32_t i = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        return i < h.table.size() ? h.table[i] : RGB(0, 0, 0);
    }
    case 8: return row[x] < h.table.size() ? h.table[row[x]] : RGB(0, 0, 0);
    case 16: return value_to_rgb(fmt, get_le16(row + x * 2));
    case 24: return RGB(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    default: return value_to_rgb(fmt, get_le32(row + x * 4));
    }
}

COLORREF table_color(const DibHeader& h, uint32_t i) { return i < h.table.size() ? h.table[i] : RGB(0, 0, 0); }

// Decodes run-length data into the image, whose rows are counted from the bottom. An
// operation is decoded only while data follows its two bytes (the last two are read only
// as an end mark); an absolute run or a delta cut short ends the image there.
void decode_rle(const DibHeader& h, const uint8_t* p, size_t n, const RleLayout& layout, DibImage* out) {
    const int width = out->width;
    if (layout.cleared) std::fill(out->pixels.begin(), out->pixels.end(), table_color(h, 0));
    else out->valid.assign(out->pixels.size(), 0);
    const bool four = h.compression == BI_RLE4;
    int x = 0, y = 0;
    size_t i = 0;
    auto put = [&](int px, uint32_t idx) {
        if (px < 0 || px >= width || y < 0 || y >= h.height) return;
        size_t at = static_cast<size_t>(h.height - 1 - y) * width + px;
        out->pixels[at] = table_color(h, idx);
        if (!layout.cleared) out->valid[at] = 1;
    };
    // A 4-bit run in a cleared image writes whole bytes: when it ends in the middle of a
    // byte (at an odd column), the byte's other pixel takes the next nibble of the run.
    auto drawn = [&](int count) { return four && layout.cleared ? count + ((x + count) & 1) : count; };
    while (i + 2 < n) {
        uint8_t a = p[i], b = p[i + 1];
        i += 2;
        if (a > 0) {
            for (int k = 0; k < drawn(a); ++k) put(x + k, four ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            x += a;
            continue;
        }
        if (b == 0) {
            x = 0;
            ++y;
            if (y >= h.height) return;
        } else if (b == 1) {
            return;
        } else if (b == 2) {
            if (i + 1 >= n) return;
            x += p[i];
            y += p[i + 1];
            i += 2;
            if (y >= h.height) return;
        } else {
            const size_t bytes = four ? (static_cast<size_t>(b) + 1) / 2 : b;
            const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
            if (i + bytes > n) return;
            // An even run from an odd column ends in the middle of a byte with no nibble
            // left in its data: the pixel after it keeps the cleared image's index 0.
            const int count = std::min(drawn(b), four ? static_cast<int>(bytes) * 2 : static_cast<int>(b));
            for (int k = 0; k < count; ++k) {
                uint32_t v = four ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k];
                put(x + k, v);
            }
            x += b;
            i += std::min(padded, n - i);
        }
    }
}

void rle_row(std::vector<uint8_t>& out, const uint8_t* row, int width, bool four) {
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
        if (run >= 3 || width - x < 3) {
            // An encoded run (runs of one or two pixels at a row's end too).
            int take = run >= 3 ? run : 1;
            uint8_t v = row[x];
            out.push_back(static_cast<uint8_t>(take));
            out.push_back(four ? static_cast<uint8_t>((v << 4) | v) : v);
            x += take;
            continue;
        }
        // An absolute run up to the next run of three equal pixels.
        int len = 0;
        while (x + len < width && len < 255) {
            if (x + len + 2 < width && row[x + len] == row[x + len + 1] && row[x + len] == row[x + len + 2]) break;
            ++len;
        }
        if (len < 3) {
            for (int k = 0; k < len; ++k) {
                out.push_back(1);
                out.push_back(four ? static_cast<uint8_t>((row[x + k] << 4) | row[x + k]) : row[x + k]);
            }
            x += len;
            continue;
        }
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(len));
        size_t start = out.size();
        if (four) {
            for (int k = 0; k < len; k += 2)
                out.push_back(static_cast<uint8_t>((row[x + k] << 4) | (k + 1 < len ? row[x + k + 1] : 0)));
        } else {
            out.insert(out.end(), row + x, row + x + len);
        }
        if ((out.size() - start) & 1) out.push_back(0);
        x += len;
    }
}

} // namespace

bool dib_format_fits(WORD bpp, DWORD comp, LONG height) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    switch (comp) {
    case BI_RGB: return true;
    case BI_RLE8: return bpp == 8 && height > 0;
    case BI_RLE4: return bpp == 4 && height > 0;
    case BI_BITFIELDS: return bpp == 16 || bpp == 32;
    default: return false;
    }
}

size_t dib_stride(int width, int bpp) { return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4; }

bool dib_parse(const uint8_t* p, size_t n, UINT usage, DC* dc, DibHeader* out) {
    if (!p || n < 40) return false;
    uint32_t hsize = get_le32(p);
    if (hsize < 40 || hsize > n) return false;
    int32_t w = static_cast<int32_t>(get_le32(p + 4)), hh = static_cast<int32_t>(get_le32(p + 8));
    uint16_t planes = get_le16(p + 12), bpp = get_le16(p + 14);
    uint32_t comp = get_le32(p + 16);
    if (planes != 1 || w <= 0 || hh == 0 || hh == INT32_MIN || w > kMaxSide) return false;
    int height = hh < 0 ? -hh : hh;
    if (height > kMaxSide || static_cast<long long>(w) * height > kMaxPixels) return false;
    if (!dib_format_fits(bpp, comp, hh)) return false;
    DibHeader h;
    h.width = w;
    h.height = height;
    h.top_down = hh < 0;
    h.bpp = bpp;
    h.compression = comp;
    h.size_image = get_le32(p + 20);
    h.colors_used = static_cast<int>(std::min<uint32_t>(get_le32(p + 32), 256));
    size_t at = hsize;
    if (comp == BI_BITFIELDS) {
        if (hsize >= 52) {
            for (int i = 0; i < 3; ++i) h.masks[i] = get_le32(p + 40 + 4 * i);
        } else {
            if (at + 12 > n) return false;
            for (int i = 0; i < 3; ++i) h.masks[i] = get_le32(p + at + 4 * i);
            at += 12;
        }
    }
    if (bpp <= 8) {
        int count = h.colors_used ? std::min(h.colors_used, 1 << bpp) : (1 << bpp);
        if (usage == DIB_PAL_COLORS) {
            if (at + 2 * static_cast<size_t>(count) > n) return false;
            // Indices into the DC's logical palette; one past its end wraps round to its start.
            Palette* pal = dc ? palette_get(dc->st.palette) : nullptr;
            const size_t wrap = pal ? pal->entries.size() : 0;
            for (int i = 0; i < count; ++i) {
                const size_t idx = get_le16(p + at + 2 * i);
                COLORREF c = RGB(0, 0, 0);
                if (wrap) {
                    const PALETTEENTRY& e = pal->entries[idx % wrap];
                    c = RGB(e.peRed, e.peGreen, e.peBlue);
                }
                h.table.push_back(c);
            }
            at += 2 * static_cast<size_t>(count);
        } else {
            if (at + 4 * static_cast<size_t>(count) > n) return false;
            for (int i = 0; i < count; ++i) {
                const uint8_t* q = p + at + 4 * i;
                h.table.push_back(RGB(q[2], q[1], q[0]));
            }
            at += 4 * static_cast<size_t>(count);
        }
    }
    h.header_bytes = at;
    *out = std::move(h);
    return true;
}

bool dib_decode(const DibHeader& h, const uint8_t* bits, size_t size, DibImage* out, const RleLayout& layout) {
    if (!bits) return false;
    bool rle = h.compression == BI_RLE4 || h.compression == BI_RLE8;
    size_t stride = dib_stride(h.width, h.bpp);
    if (!rle && stride * static_cast<size_t>(h.height) > size) return false;
    out->width = h.width;
    if (rle && layout.width > h.width && static_cast<long long>(layout.width) * h.height <= kMaxPixels)
        out->width = layout.width;
    out->height = h.height;
    out->pixels.assign(static_cast<size_t>(out->width) * h.height, RGB(0, 0, 0));
    out->valid.clear();
    if (rle) {
        decode_rle(h, bits, size, layout, out);
        return true;
    }
    Surface fmt;
    fmt.bpp = h.bpp;
    if (h.compression == BI_BITFIELDS) std::copy(h.masks, h.masks + 3, fmt.masks);
    for (int r = 0; r < h.height; ++r) {
        const uint8_t* row = bits + stride * r;
        int y = h.top_down ? r : h.height - 1 - r;
        COLORREF* dst = out->pixels.data() + static_cast<size_t>(y) * h.width;
        for (int x = 0; x < h.width; ++x) dst[x] = row_pixel(h, fmt, row, x);
    }
    return true;
}

std::vector<COLORREF> dib_reduction_table(int bpp) {
    if (bpp == 1) return {RGB(0, 0, 0), RGB(255, 255, 255)};
    if (bpp == 4)
        return {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
                RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128),
                RGB(192, 192, 192), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
                RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    std::vector<COLORREF> t(256, 0);
    Palette* def = palette_get(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
    for (int i = 0; i < 20; ++i) {
        const PALETTEENTRY& e = def->entries[static_cast<size_t>(i)];
        t[static_cast<size_t>(i < 10 ? i : 236 + i)] = RGB(e.peRed, e.peGreen, e.peBlue);
    }
    int k = 10;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) t[static_cast<size_t>(k++)] = RGB(r * 51, g * 51, b * 51);
    for (int i = 0; i < 20; ++i) t[static_cast<size_t>(k++)] = RGB(i * 255 / 19, i * 255 / 19, i * 255 / 19);
    return t;
}

std::vector<uint8_t> dib_rle_encode(const std::vector<uint8_t>& indices, int width, int height, int bpp) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        rle_row(out, indices.data() + static_cast<size_t>(y) * width, width, bpp == 4);
        out.push_back(0);
        out.push_back(y + 1 < height ? 0 : 1);
    }
    return out;
}

bool icon_picture(const uint8_t* p, size_t n, int side, IconPicture* out) {
    DibHeader h;
    if (!dib_parse(p, n, DIB_RGB_COLORS, nullptr, &h) || h.top_down || h.compression != BI_RGB ||
        h.width != side || h.height != 2 * side)
        return false;
    h.height = side;
    size_t color_bytes = dib_stride(side, h.bpp) * static_cast<size_t>(side);
    size_t mask_stride = dib_stride(side, 1);
    if (h.header_bytes + color_bytes + mask_stride * static_cast<size_t>(side) > n) return false;
    DibImage img;
    if (!dib_decode(h, p + h.header_bytes, color_bytes, &img)) return false;
    out->colors = std::move(img.pixels);
    out->mask = p + h.header_bytes + color_bytes;
    out->mask_stride = mask_stride;
    return true;
}

BOOL paint_device_rows(HDC hdc, const RECT& rect, DeviceRowsPainter paint, void* context) {
    DC* dc = dc_get(hdc);
    Surface s;
    if (!dc || !paint || IsRectEmpty(&rect) || !dc_surface(*dc, &s) || s.bpp != 32 || s.mono || s.masks[0] ||
        s.masks[1] || s.masks[2] || s.pitch <= 0)
        return FALSE;
    const POINT a = lp_to_dp(dc->st, rect.left, rect.top), b = lp_to_dp(dc->st, rect.right, rect.bottom);
    if (b.x - a.x != rect.right - rect.left || b.y - a.y != rect.bottom - rect.top) return FALSE;
    const POINT o = dc_origin(*dc);
    const RECT device{a.x + o.x, a.y + o.y, b.x + o.x, b.y + o.y};
    // The clip lies within the surface, so a rectangle it covers does too.
    if (!region_combine(region_rect(device), dc_clip(*dc), RGN_DIFF).rects.empty()) return FALSE;
    paint(context, s.row(device.top) + static_cast<ptrdiff_t>(device.left) * 4, s.pitch);
    dc_touched(*dc, device);
    return TRUE;
}

} // namespace win::gdi

namespace win {

using namespace gdi;

namespace {

// The bytes of a BITMAPINFO as the calls receive it: its header, masks and table. Only a
// header whose compression fits its bit count has masks or a table to count.
size_t info_bytes(const BITMAPINFO* info, UINT usage) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    size_t n = std::max<DWORD>(h.biSize, 40);
    if (!dib_format_fits(h.biBitCount, h.biCompression, h.biHeight)) return n;
    if (h.biCompression == BI_BITFIELDS && h.biSize < 52) n += 12;
    if (h.biBitCount <= 8) {
        size_t count = h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 1u << h.biBitCount) : (1u << h.biBitCount);
        n += count * (usage == DIB_PAL_COLORS ? 2 : 4);
    }
    return n;
}

// Serialises the header given as a structure into the stored layout and parses it.
bool parse_info(const BITMAPINFO* info, UINT usage, DC* dc, DibHeader* out) {
    if (!info || info->bmiHeader.biSize < 40 || info->bmiHeader.biSize > 124) return false;
    // A damaged header is refused before anything past it is read.
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (!dib_format_fits(header.biBitCount, header.biCompression, header.biHeight)) return false;
    size_t n = info_bytes(info, usage);
    std::vector<uint8_t> raw(n);
    std::memcpy(raw.data(), info, n);
    return dib_parse(raw.data(), raw.size(), usage, dc, out);
}

// The bytes the bits of a DIB occupy: the image size for compressed data, else the rows.
size_t bits_bytes(const DibHeader& h, int rows) {
    if (h.compression == BI_RLE4 || h.compression == BI_RLE8) return h.size_image;
    return dib_stride(h.width, h.bpp) * static_cast<size_t>(rows);
}

// Writes decoded rows into a bitmap: rows [first, first + image.height) from its top.
void store_rows(Bitmap& bm, const DibImage& img, int first) {
    const Surface s = bitmap_surface(bm);
    std::unordered_map<COLORREF, uint32_t> cache;
    for (int y = 0; y < img.height; ++y) {
        int ty = first + y;
        if (ty < 0 || ty >= s.height) continue;
        for (int x = 0; x < std::min(img.width, s.width); ++x) {
            size_t at = static_cast<size_t>(y) * img.width + x;
            if (!img.valid.empty() && !img.valid[at]) continue;
            COLORREF c = img.pixels[at];
            auto it = cache.find(c);
            uint32_t v = it != cache.end() ? it->second : (cache[c] = image_rgb_to_value(s, c));
            surface_put(s, x, ty, v);
        }
    }
}

int dib_to_device(HDC hdc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop, bool scale) {
    DC* dc = dc_get(hdc);
    DibHeader hd;
    if (!dc || !bits || !parse_info(info, usage, dc, &hd)) return 0;
    // A copy's source rectangle counts rows from the bottom of the image, of a top-down DIB
    // too. A negative height takes the rows [sy + sh, sy) upside down: the blit's negative
    // extent runs back from its origin row, which it covers. Any other operation on a
    // top-down DIB counts its rows from the top, as a blit from a bitmap does, and answers
    // the DIB's height as given, negative.
    const bool copy = ((rop >> 16) & 0xFF) == 0xCC;
    const bool from_top = hd.top_down && !copy;
    int top = from_top ? sy : sh >= 0 ? hd.height - sy - sh : hd.height - sy - sh - 1;
    // StretchDIBits draws nothing and answers nothing when its source rectangle lies wholly
    // off the image; a negative extent covers its origin and runs back from it.
    auto covers_image = [](long long at, long long extent, int size) {
        const long long lo = extent >= 0 ? at : at + extent + 1, hi = extent >= 0 ? at + extent : at + 1;
        return lo < size && hi > 0 && lo < hi;
    };
    if (scale && (!covers_image(sx, sw, hd.width) || !covers_image(top, sh, hd.height))) return 0;
    POINT a = lp_to_dp(dc->st, x, y);
    int dw = w, dh = h;
    if (scale) {
        POINT b = lp_to_dp(dc->st, x + w, y + h);
        dw = b.x - a.x;
        dh = b.y - a.y;
    }
    BlitSource src;
    DibImage img;
    Surface rows;
    Surface device;
    const bool have_device = dc_surface(*dc, &device);
    RleLayout layout;
    if (scale) {
        // StretchDIBits draws run-length data as it goes only when it copies it one to one
        // from the image's corner; cut, stretched, mirrored or combined with the
        // destination, the image is decoded whole first.
        layout.cleared = !copy || dw != sw || dh != sh || sw <= 0 || sh <= 0 || sx != 0 || sy != 0;
    } else if (have_device) {
        // SetDIBitsToDevice draws the runs that pass the image's right edge as far as the
        // source rectangle reaches, no further than the device could show.
        layout.width = static_cast<int>(std::clamp<long long>(static_cast<long long>(sx) + w, hd.width,
                                                              static_cast<long long>(hd.width) + device.width));
    }
    if (hd.compression == BI_RGB && hd.bpp == 32 && have_device && device.bpp == 32 && !device.mono) {
        // Rows of 32-bit values onto a true-colour device are read where they lie, as a
        // surface of the same values, so that a plain copy moves them row by row.
        const auto stride = static_cast<ptrdiff_t>(dib_stride(hd.width, 32));
        auto* first = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));
        rows.width = hd.width;
        rows.height = hd.height;
        rows.bits = hd.top_down ? first : first + stride * (hd.height - 1);
        rows.pitch = hd.top_down ? stride : -stride;
        src.surface = &rows;
        src.spare_byte = true;
    } else {
        if (!dib_decode(hd, static_cast<const uint8_t*>(bits), bits_bytes(hd, hd.height), &img, layout)) return 0;
        src.image = &img;
        // The colours of an image's colour table, or of the DC's logical palette, are
        // matched to a destination's table as they are, each entry once.
        src.exact_colors = usage == DIB_PAL_COLORS || hd.bpp <= 8;
    }
    if (!blit(*dc, a.x, a.y, dw, dh, src, sx, top, sw, sh, rop)) return 0;
    return from_top ? -hd.height : hd.height;
}

} // namespace

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
    return dib_to_device(hdc, x, y, w, h, sx, sy, sw, sh, bits, info, usage, rop, true);
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start_scan, UINT scans,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
    DibHeader hd;
    DC* dc = dc_get(hdc);
    if (!dc || !bits || !parse_info(info, usage, dc, &hd)) return 0;
    if (start_scan >= static_cast<UINT>(hd.height) || scans == 0) return 0;
    // The answer is the scan lines of the band, none when the band ends below the source
    // rectangle; of an uncompressed bottom-up DIB only those below the rectangle's top. A
    // top-down DIB answers the scan lines asked for and reads them all, those past the
    // image too, and refuses more than the image has. Run-length data is the whole image
    // whatever the band: it is drawn whole and answers the image's height.
    if (hd.top_down && scans > static_cast<UINT>(hd.height)) return 0;
    const bool rle = hd.compression == BI_RLE4 || hd.compression == BI_RLE8;
    const int first = rle ? 0 : static_cast<int>(start_scan);
    const int rows = rle ? hd.height
                         : hd.top_down ? static_cast<int>(scans)
                                       : static_cast<int>(std::min<UINT>(scans, static_cast<UINT>(hd.height) - start_scan));
    const long long top_line = static_cast<long long>(sy) + static_cast<long long>(h);
    int lines = rows;
    if (!rle && !hd.top_down)
        lines = static_cast<int>(
            std::clamp<long long>(std::min<long long>(first + rows, top_line) - first, 0, rows));
    if (!rle && first + rows <= sy) lines = 0;
    if (first == 0 && rows == hd.height) {
        if (!dib_to_device(hdc, x, y, static_cast<int>(w), static_cast<int>(h), sx, sy, static_cast<int>(w),
                           static_cast<int>(h), bits, info, usage, SRCCOPY, false))
            return 0;
        return lines;
    }
    // A band: the bits hold the scan lines [first, first + rows), counted from the bottom of
    // the image as the source rectangle is, of a top-down DIB too (whose band may reach past
    // the image's top); they are stored in the DIB's own order.
    DibHeader band = hd;
    band.height = rows;
    DibImage img;
    if (!dib_decode(band, static_cast<const uint8_t*>(bits), bits_bytes(band, rows), &img)) return 0;
    const int band_top = hd.height - first - rows;
    const int src_top = hd.height - sy - static_cast<int>(h);
    BlitSource src;
    src.image = &img;
    src.exact_colors = usage == DIB_PAL_COLORS || hd.bpp <= 8;
    POINT a = lp_to_dp(dc->st, x, y);
    if (!blit(*dc, a.x, a.y, static_cast<int>(w), static_cast<int>(h), src, sx, src_top - band_top,
              static_cast<int>(w), static_cast<int>(h), SRCCOPY))
        return 0;
    return lines;
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start_scan, UINT scans, const void* bits, const BITMAPINFO* info,
              UINT usage) {
    Bitmap* bm = bitmap_get(bitmap);
    DibHeader hd;
    if (!bm || !bits || !parse_info(info, usage, dc_get(hdc), &hd)) return 0;
    if (start_scan >= static_cast<UINT>(hd.height) || scans == 0) return 0;
    int rows = static_cast<int>(std::min<UINT>(scans, static_cast<UINT>(hd.height) - start_scan));
    DibHeader band = hd;
    band.height = rows;
    if (hd.compression == BI_RLE4 || hd.compression == BI_RLE8) band.height = hd.height;
    DibImage img;
    if (!dib_decode(band, static_cast<const uint8_t*>(bits), bits_bytes(band, band.height), &img)) return 0;
    // Scan lines count from the bottom of the image in either row order.
    int first = hd.height - static_cast<int>(start_scan) - band.height;
    // A bitmap taller or shorter than the DIB takes its rows from its own bottom.
    if (!hd.top_down) first += bm->surface.height - hd.height;
    store_rows(*bm, img, first);
    return band.height;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start_scan, UINT scans, void* bits, BITMAPINFO* info, UINT usage) {
    Bitmap* bm = bitmap_get(bitmap);
    if (!bm || !info || !dc_get(hdc) || info->bmiHeader.biSize < 40) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    const Surface s = bitmap_surface(*bm);
    if (h.biBitCount == 0) {
        h.biWidth = s.width;
        h.biHeight = s.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(s.bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(dib_stride(s.width, s.bpp) * s.height);
        h.biClrUsed = 0;
        return s.height;
    }
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
    DWORD comp = h.biCompression;
    if ((comp == BI_RLE8 && bpp != 8) || (comp == BI_RLE4 && bpp != 4) || comp == BI_BITFIELDS || comp > BI_BITFIELDS)
        return 0;
    bool top_down = h.biHeight < 0 && comp == BI_RGB;
    h.biWidth = s.width;
    h.biHeight = top_down ? -s.height : s.height;
    h.biPlanes = 1;
    std::vector<COLORREF> table;
    if (bpp <= 8) {
        // The caller's table holds its colour count of entries (all of them when 0).
        size_t count = static_cast<size_t>(1) << bpp;
        if (h.biClrUsed) count = std::min<size_t>(count, h.biClrUsed);
        Palette* pal = palette_get(dc_get(hdc)->st.palette);
        if (usage == DIB_PAL_COLORS && pal) {
            // The table is indices into the DC's logical palette, the pixels its entries.
            for (const PALETTEENTRY& e : pal->entries) table.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
            table.resize(std::min(table.size(), count));
            uint8_t* words = reinterpret_cast<uint8_t*>(info->bmiColors);
            for (size_t i = 0; i < count; ++i) put_le16(words + 2 * i, static_cast<uint16_t>(i < table.size() ? i : 0));
        } else {
            if (s.bpp == bpp && !s.mono) table.assign(s.table, s.table + s.table_size);
            else table = dib_reduction_table(bpp);
            table.resize(count, 0);
            for (size_t i = 0; i < table.size(); ++i)
                info->bmiColors[i] = RGBQUAD{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
        }
    }
    if (start_scan >= static_cast<UINT>(s.height)) return 0;
    int rows = static_cast<int>(std::min<UINT>(scans, static_cast<UINT>(s.height) - start_scan));
    size_t stride = dib_stride(s.width, bpp);
    // The pixels in stored order (bottom-up unless asked top-down), band [start, start + rows)
    // of the scan lines, which count from the bottom of the bitmap in either order.
    std::vector<uint8_t> out(stride * static_cast<size_t>(rows), 0);
    std::vector<uint8_t> indices(static_cast<size_t>(s.width) * rows, 0);
    std::unordered_map<COLORREF, uint32_t> cache;
    Surface fmt;
    fmt.bpp = bpp;
    for (int r = 0; r < rows; ++r) {
        int stored = static_cast<int>(start_scan) + r;
        int sy = top_down ? s.height - static_cast<int>(start_scan) - rows + r : s.height - 1 - stored;
        uint8_t* row = out.data() + stride * r;
        for (int x = 0; x < s.width; ++x) {
            COLORREF c = value_to_rgb(s, surface_get(s, x, sy));
            if (bpp <= 8) {
                auto it = cache.find(c);
                uint32_t v = it != cache.end()
                                 ? it->second
                                 : (cache[c] = static_cast<uint32_t>(
                                                  nearest_image_color(table.data(), static_cast<int>(table.size()), c)));
                indices[static_cast<size_t>(r) * s.width + x] = static_cast<uint8_t>(v);
                if (bpp == 1) row[x >> 3] |= static_cast<uint8_t>((v & 1) << (7 - (x & 7)));
                else if (bpp == 4) row[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : (v << 4));
                else row[x] = static_cast<uint8_t>(v);
            } else if (bpp == 16) {
                put_le16(row + x * 2, rgb_to_value(fmt, c));
            } else if (bpp == 24) {
                row[x * 3] = GetBValue(c);
                row[x * 3 + 1] = GetGValue(c);
                row[x * 3 + 2] = GetRValue(c);
            } else {
                put_le32(row + x * 4, rgb_to_value(fmt, c));
            }
        }
    }
    if (comp == BI_RLE4 || comp == BI_RLE8) {
        std::vector<uint8_t> rle = dib_rle_encode(indices, s.width, rows, bpp);
        if (!bits) {
            h.biSizeImage = static_cast<DWORD>(rle.size());
            return rows;
        }
        if (h.biSizeImage < rle.size()) return 0;
        std::memcpy(bits, rle.data(), rle.size());
        h.biSizeImage = static_cast<DWORD>(rle.size());
        return rows;
    }
    h.biSizeImage = static_cast<DWORD>(out.size());
    if (bits) std::memcpy(bits, out.data(), out.size());
    return rows;
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    DibHeader hd;
    if (!parse_info(info, usage, dc_get(hdc), &hd)) return nullptr;
    if (hd.compression != BI_RGB && hd.compression != BI_BITFIELDS) return nullptr;
    auto bm = bitmap_make(hd.width, hd.height, hd.bpp, hd.top_down);
    if (!bm) return nullptr;
    bm->dib = true;
    bm->dib_header = info->bmiHeader;
    bm->dib_header.biSize = sizeof(BITMAPINFOHEADER);
    bm->dib_header.biSizeImage = static_cast<DWORD>(dib_stride(hd.width, hd.bpp) * static_cast<size_t>(hd.height));
    if (hd.bpp <= 8) {
        for (size_t i = 0; i < hd.table.size() && i < bm->colors.size(); ++i) bm->colors[i] = hd.table[i];
    }
    if (hd.compression == BI_BITFIELDS) std::copy(hd.masks, hd.masks + 3, bm->surface.masks);
    if (bits) *bits = bm->storage.data();
    return bitmap_add(std::move(bm));
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    if (!header || header->biWidth <= 0 || header->biHeight == 0) return nullptr;
    HBITMAP b = CreateCompatibleBitmap(hdc, header->biWidth, std::abs(header->biHeight));
    if (!b) return nullptr;
    if ((init & CBM_INIT) && bits && info) {
        int h = std::abs(info->bmiHeader.biHeight);
        if (SetDIBits(hdc, b, 0, static_cast<UINT>(h), bits, info, usage) == 0) {
            DeleteObject(b);
            return nullptr;
        }
    }
    return b;
}

namespace {

// The close box drawn in a bitmap of the screen's depth: a grey button with a black cross,
// raised on the left, pressed (edges swapped, cross moved by one) on the right.
HBITMAP close_box_bitmap() {
    constexpr int side = 16;
    auto made = bitmap_make(2 * side, side, screen().bits_per_pixel, true);
    if (!made) return nullptr;
    if (made->surface.bpp == 8) std::copy(screen().palette, screen().palette + 256, made->colors.begin());
    HBITMAP bitmap = bitmap_add(std::move(made));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    auto line = [dc](int x0, int y0, int x1, int y1, COLORREF colour) {
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, x0, y0, nullptr);
        LineTo(dc, x1, y1);
        SelectObject(dc, old);
        DeleteObject(pen);
    };
    for (int image = 0; image < 2; ++image) {
        const int x = image * side, shift = image;
        RECT face{x, 0, x + side, side};
        HBRUSH brush = CreateSolidBrush(RGB(192, 192, 192));
        FillRect(dc, &face, brush);
        DeleteObject(brush);
        const COLORREF light = image ? RGB(0, 0, 0) : RGB(255, 255, 255);
        const COLORREF dark = image ? RGB(255, 255, 255) : RGB(0, 0, 0);
        line(x, side - 1, x, 0, light);
        line(x, 0, x + side - 1, 0, light);
        line(x + side - 1, 0, x + side - 1, side - 1, dark);
        line(x + side - 1, side - 1, x - 1, side - 1, dark);
        for (int d = 0; d < 2; ++d) {
            line(x + 4 + d + shift, 4 + shift, x + 11 + d + shift, 11 + shift, RGB(0, 0, 0));
            line(x + 10 + d + shift, 4 + shift, x + 3 + d + shift, 11 + shift, RGB(0, 0, 0));
        }
    }
    SelectObject(dc, old_bitmap);
    DeleteDC(dc);
    return bitmap;
}

} // namespace

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    if (!instance && name == MAKEINTRESOURCEA(OBM_CLOSE)) return close_box_bitmap();
    HRSRC res = FindResourceA(instance, name, MAKEINTRESOURCEA(RT_BITMAP));
    if (!res) return nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, res)));
    size_t size = SizeofResource(instance, res);
    DibHeader hd;
    if (!data || !dib_parse(data, size, DIB_RGB_COLORS, nullptr, &hd)) return nullptr;
    DibImage img;
    if (!dib_decode(hd, data + hd.header_bytes, size - hd.header_bytes, &img)) return nullptr;
    // A 1-bit resource becomes a monochrome bitmap, whose bits take the colours of the
    // DC it is drawn into; any other depth becomes a bitmap of the screen's.
    const bool mono = hd.bpp == 1;
    int bpp = mono ? 1 : screen().bits_per_pixel;
    auto bm = bitmap_make(hd.width, hd.height, bpp, true);
    if (!bm) return nullptr;
    bm->surface.mono = mono;
    if (bpp == 8) std::copy(screen().palette, screen().palette + 256, bm->colors.begin());
    store_rows(*bm, img, 0);
    return bitmap_add(std::move(bm));
}

} // namespace win
