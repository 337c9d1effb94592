// Drawing the bitmap elements of display lists, directly and through the cache.
#include "present/pig_image.h"

#include "base/bytes.h"
#include "present/dib.h"
#include "present/gfx.h"

#include <algorithm>
#include <cstring>

using namespace win;

namespace {

// Draws a bitmap element in up to two passes: a mask pass that whitens the opaque area of the
// destination, then an image pass whose raster operation combines the picture with it. ink_plan
// picks the passes and stretch carries them out through StretchDIBits. A picture is drawn
// directly, or pig_make_cache_entry scales it once into device bitmaps that pig_masked_blit later
// copies in the same order of passes. PlainBits and TableView hold expanded bits and the locked
// colour table for the length of a call.
COLORREF background_color = RGB(255, 255, 255);
int (*memory_hook)() = nullptr;

// NOT (source XOR destination): a white source leaves the destination as it is, a black one
// inverts it.
constexpr DWORD kRopNotXor = 0x00990066;
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A header and a full colour table as the drawing calls receive them.
struct InfoBuffer {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

void set_quad(InfoBuffer& info, int i, COLORREF c) { dib_color_to_quad(c & 0xFFFFFF, &info.colors[i]); }

// The info of a bitmap: its header over the walk's colour table.
void info_from(InfoBuffer& info, const PigBitmap& b, const uint8_t* table, size_t table_bytes) {
    std::memset(&info, 0, sizeof info);
    if (table) std::memcpy(info.colors, table, std::min(table_bytes, sizeof info.colors));
    info.header = b.header;
    info.header.biSize = DIB_HEADER_SIZE;
    // A 4-bit header with no colour count has sixteen.
    if (info.header.biBitCount == 4 && info.header.biClrUsed == 0) info.header.biClrUsed = 16;
    // A larger count could make GDI read past the 256 entries of colors; zero stands for the full
    // table of the depth.
    if (info.header.biClrUsed > 256) info.header.biClrUsed = 0;
}

bool is_white(const RGBQUAD& q) { return q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255; }

int stretch(HDC dc, const RECT& dst, const RECT& src, const PigBitmap& b, InfoBuffer& info, UINT usage, DWORD rop) {
    uint64_t need = dib_bits_needed(&info.header);
    // Checked before GDI gets the pointer, because StretchDIBits goes by the header and would read
    // past the end of short bits.
    if (need == 0 || need > b.bits_size) return 15;
    int width = b.header.biWidth, height = b.header.biHeight;
    int sw = std::min<int>(src.right, width) - src.left;
    int sh = std::min<int>(src.bottom, height) - src.top;
    if (sw <= 0 || sh <= 0 || src.left < 0 || src.top < 0) return 0;
    // StretchDIBits counts rows from the bottom of a bottom-up bitmap, source rects from the top:
    // with height 100, top 10 and 20 rows, sy is 100 - 30 = 70.
    int sy = height - (src.top + sh);
    for (;;) {
        if (StretchDIBits(dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, src.left, sy, sw, sh,
                          b.bits, reinterpret_cast<BITMAPINFO*>(&info), usage, rop) != 0)
            return 0;
        if (!RectVisible(dc, &dst)) return 0;
        // Each non-zero answer of the hook leads to another try, so the hook has to answer 0 once
        // it has nothing left to free, or the loop would not end while the call keeps failing.
        if (!pig_call_memory_hook()) return 4;
    }
}

// How an ink draws an image of a depth: an optional mask pass (the element's mask, or
// the image itself as mask) and the raster operation of the image pass (0: none).
struct InkPlan {
    enum { no_mask, element_mask, image_mask } mask = no_mask;
    DWORD rop = SRCCOPY;
};

// Ink 1 on a 1-bit image takes the image's own white entry as transparent and passes over the
// element's mask; without a white entry it falls through to a plain SRCCOPY.
InkPlan ink_plan(int bits, int ink, bool has_mask, const InfoBuffer& table) {
    InkPlan p;
    bool mono = bits == 1;
    bool white_entry = is_white(table.colors[0]) || is_white(table.colors[1]);
    if ((ink == 0 || (ink == 1 && !mono)) && has_mask) {
        // The mask pass turns the opaque pixels white, and SRCAND then puts the image there, since
        // white AND a colour is that colour. Elsewhere the image has to be white itself for the
        // destination to survive.
        p.mask = InkPlan::element_mask;
        p.rop = SRCAND;
    } else if (mono && ink == 1 && white_entry) {
        p.mask = InkPlan::image_mask;
        p.rop = SRCAND;
    } else if (mono && ink == 3) {
        // The mask pass alone does the work: non-white entries come out white, white entries leave
        // the destination, and no image pass follows.
        p.mask = InkPlan::image_mask;
        p.rop = 0;
    } else if (ink == 2) {
        p.rop = kRopNotXor;
    } else if (ink == 3) {
        p.rop = MERGEPAINT;
    }
    return p;
}

// The image as a mask: its white entries black, the others white.
void image_mask_colours(InfoBuffer& info, const InfoBuffer& table) {
    for (int i = 0; i < 2; ++i) set_quad(info, i, is_white(table.colors[i]) ? 0 : kWhite);
}

// A 1-bit image decoded from the player's run-length layouts to plain rows; the
// original when it is in another form. `held` keeps the expanded bits alive.
int usable_image(const PigBitmap& in, PigBitmap* out, MemHandle* held) {
    *held = nullptr;
    *out = in;
    uint32_t c = in.header.biCompression;
    if (c != PIG_MONO_RLE4 && c != PIG_MONO_RLE8) return 0;
    *held = pig_expand_mono(&in);
    if (!*held) return 15;
    size_t size = GlobalSize(*held);
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(*held));
    // On success `out` points into the locked block, so the block stays locked until
    // release_image. On failure `held` still has to be released, which the PlainBits destructor
    // does.
    if (!pig_bitmap_at(p, size, DIB_HEADER_SIZE, out)) return 15;
    return 0;
}

void release_image(MemHandle held) {
    if (!held) return;
    GlobalUnlock(held);
    mem_free(held);
}

// A bitmap in a form the drawing calls read (usable_image) for as long as it lives; `rc`
// is 15 when a run-length layout is damaged.
struct PlainBits {
    PigBitmap bitmap;
    MemHandle held = nullptr;
    // Has to be declared last: members are initialised in order of declaration, and the nullptr of
    // `held` would otherwise wipe out the handle that usable_image stored.
    int rc;
    explicit PlainBits(const PigBitmap& in) : rc(usable_image(in, &bitmap, &held)) {}
    ~PlainBits() { release_image(held); }
    PlainBits(const PlainBits&) = delete;
    PlainBits& operator=(const PlainBits&) = delete;
};

// The colours of a mask: clear bits black, set bits white.
void mask_info(InfoBuffer& m, const PigBitmap& mask) {
    info_from(m, mask, nullptr, 0);
    set_quad(m, 0, 0);
    set_quad(m, 1, kWhite);
}

// The walk's colour table (entries only), or none.
struct TableView {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    MemHandle block = nullptr;
    // A block no longer than the header has no entries and is unlocked at once; `bytes` then stays
    // null, which also tells the destructor that there is nothing to unlock.
    explicit TableView(MemHandle b) : block(b) {
        size_t total = b ? GlobalSize(b) : 0;
        const uint8_t* p = b ? static_cast<const uint8_t*>(GlobalLock(b)) : nullptr;
        if (p && total > DIB_HEADER_SIZE) {
            bytes = p + DIB_HEADER_SIZE;
            size = total - DIB_HEADER_SIZE;
        } else if (p) {
            GlobalUnlock(b);
            block = nullptr;
        }
    }
    ~TableView() {
        if (bytes) GlobalUnlock(block);
    }
};

} // namespace

COLORREF pig_set_background_color(COLORREF color) {
    COLORREF old = background_color;
    background_color = color;
    return old;
}

COLORREF pig_get_background_color() { return background_color; }

void pig_set_memory_hook(int (*hook)()) { memory_hook = hook; }

int pig_call_memory_hook() { return memory_hook ? memory_hook() : 0; }

int pig_stretch_dib(HDC dc, const RECT* dst, const RECT* src, const PigBitmap* b, const uint8_t* info_bytes,
                    size_t info_size, UINT usage, DWORD rop) {
    if (!b || !info_bytes || info_size < DIB_HEADER_SIZE) return 4;
    InfoBuffer info;
    info_from(info, *b, info_bytes + DIB_HEADER_SIZE, info_size - DIB_HEADER_SIZE);
    return stretch(dc, *dst, *src, *b, info, usage, rop);
}

int pig_draw_image(HDC dc, const PigInk* ink, const PigImage* e, const RECT* visible) {
    RECT dst = e->destination, src = e->source;
    int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    int sw = src.right - src.left, sh = src.bottom - src.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return 0;
    RECT clip = *visible;
    if (clip.left >= clip.right || clip.top >= clip.bottom) return 0;
    // With an integer ratio of heights only the part of the source that maps onto the
    // visible part of the destination is transferred.
    int big = std::max(sh, dh), small = std::min(sh, dh);
    if (big % small == 0) {
        // Source edges are rounded up, in 64 bits so that the products cannot overflow. With a
        // source 100 wide drawn 200 wide at 0 and a visible part from 51 to 151, left is (51 * 100
        // + 199) / 200 = 26 and right is (100 * 100 + 199) / 200 + 26 = 76.
        int64_t left = ((static_cast<int64_t>(clip.left) - dst.left) * sw + dw - 1) / dw + src.left;
        int64_t top = ((static_cast<int64_t>(clip.top) - dst.top) * sh + dh - 1) / dh + src.top;
        int64_t right = ((static_cast<int64_t>(clip.right) - clip.left) * sw + dw - 1) / dw + left;
        int64_t bottom = ((static_cast<int64_t>(clip.bottom) - clip.top) * sh + dh - 1) / dh + top;
        src = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
        dst = clip;
    }
    if (ink->table_fresh && e->image.header.biBitCount != 24) return 4;
    PlainBits plain(e->image);
    if (plain.rc) return plain.rc;
    const PigBitmap& image = plain.bitmap;
    int r = 0;
    TableView table(ink->table);
    InfoBuffer info;
    info_from(info, image, table.bytes, table.size);
    int bits = image.header.biBitCount;
    InkPlan plan = ink_plan(bits, ink->ink, e->has_mask != 0, info);
    int old_mode = GetStretchBltMode(dc);
    if (plan.mask != InkPlan::no_mask) {
        // WHITEONBLACK keeps white pixels when shrinking merges rows and columns, so thin opaque
        // parts of the mask do not vanish.
        SetStretchBltMode(dc, WHITEONBLACK);
        InfoBuffer m;
        if (plan.mask == InkPlan::element_mask) {
            PlainBits mask(e->mask);
            r = mask.rc;
            mask_info(m, mask.bitmap);
            if (r == 0) r = stretch(dc, dst, src, mask.bitmap, m, DIB_RGB_COLORS, SRCPAINT);
        } else {
            info_from(m, image, nullptr, 0);
            image_mask_colours(m, info);
            r = stretch(dc, dst, src, image, m, DIB_RGB_COLORS, SRCPAINT);
        }
    }
    if (r == 0 && plan.rop) {
        UINT usage = ink->palette_indices ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        if (bits == 1) {
            // The plan and the image mask were made from the entries' own colours above;
            // overwriting them earlier would lose which entry was white. Clear bits now take
            // fill_bk_color, set bits fill_color.
            set_quad(info, 0, ink->fill_bk_color);
            set_quad(info, 1, ink->fill_color);
            usage = DIB_RGB_COLORS;
            SetStretchBltMode(dc, BLACKONWHITE);
        } else {
            SetStretchBltMode(dc, COLORONCOLOR);
        }
        r = stretch(dc, dst, src, image, info, usage, plan.rop);
    }
    SetStretchBltMode(dc, old_mode);
    return r;
}

int pig_draw_image_mask(HDC dc, const PigImage* e) {
    const RECT& dst = e->destination;
    const RECT& src = e->source;
    if (dst.right <= dst.left || dst.bottom <= dst.top || src.right <= src.left || src.bottom <= src.top) return 0;
    int old_mode = GetStretchBltMode(dc);
    SetStretchBltMode(dc, BLACKONWHITE);
    InfoBuffer m;
    int r = 0;
    if (e->has_mask) {
        PlainBits mask(e->mask);
        r = mask.rc;
        mask_info(m, mask.bitmap);
        // XOR with white inverts and with black changes nothing, so a second identical call
        // restores the destination.
        if (r == 0) r = stretch(dc, dst, src, mask.bitmap, m, DIB_RGB_COLORS, SRCINVERT);
    } else {
        PlainBits plain(e->image);
        const PigBitmap& image = plain.bitmap;
        r = plain.rc;
        if (r == 0 && image.header.biBitCount > 8) {
            PatBlt(dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, DSTINVERT);
        } else if (r == 0) {
            info_from(m, image, nullptr, 0);
            // Every entry is there, whatever count the header gives.
            m.header.biClrUsed = 0;
            for (int i = 0; i < 256; ++i) set_quad(m, i, i == 0 ? 0 : kWhite);
            r = stretch(dc, dst, src, image, m, DIB_RGB_COLORS, SRCINVERT);
        }
    }
    SetStretchBltMode(dc, old_mode);
    return r;
}

int32_t pig_cache_bytes(const PigImage* e, int with_mask) {
    int64_t w = e->destination.right - e->destination.left, h = e->destination.bottom - e->destination.top;
    if (w <= 0 || h <= 0) return 0;
    HDC screen = GetDC(nullptr);
    int depth = screen ? GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL) : 32;
    if (screen) ReleaseDC(nullptr, screen);
    int64_t n = w * h;
    // An estimate without row padding: 100 by 50 at 16 bits is 10000 bytes, and a mask adds 5000 /
    // 8 = 625. Depth 24 counts four bytes a pixel. The answer is held at INT32_MAX.
    int64_t bytes = depth <= 1 ? n / 8 : depth <= 2 ? n / 4 : depth <= 4 ? n / 2 : depth <= 8 ? n : depth <= 16 ? 2 * n : 4 * n;
    if (with_mask) bytes += n / 8;
    return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

int pig_make_cache_entry(const PigInk* ink, const PigImage* e, BitmapCacheEntry* entry) {
    int w = e->destination.right - e->destination.left, h = e->destination.bottom - e->destination.top;
    if (w <= 0 || h <= 0 || e->source.right <= e->source.left || e->source.bottom <= e->source.top) return 4;
    if (ink->table_fresh && e->image.header.biBitCount != 24) return 4;
    PlainBits plain(e->image);
    if (plain.rc) return 4;
    const PigBitmap& image = plain.bitmap;
    TableView table(ink->table);
    InfoBuffer info;
    info_from(info, image, table.bytes, table.size);
    int bits = image.header.biBitCount;
    InkPlan plan = ink_plan(bits, ink->ink, e->has_mask != 0, info);
    HDC screen = GetDC(nullptr);
    HDC mem = screen ? CreateCompatibleDC(screen) : nullptr;
    HBITMAP img = nullptr, mask = nullptr;
    int result = 4;
    const RECT whole{0, 0, w, h};
    // Scales the element's source into a bitmap of the destination's size. The bitmap leaves the
    // memory DC before the return, since GDI can hold it in one DC at a time and does not delete
    // one that is still selected.
    auto fill = [&](HBITMAP target, const PigBitmap& b, InfoBuffer& colours, UINT usage, int mode) {
        HGDIOBJ old = SelectObject(mem, target);
        if (!old) return false;
        SetStretchBltMode(mem, mode);
        int r = stretch(mem, whole, e->source, b, colours, usage, SRCCOPY);
        SelectObject(mem, old);
        return r == 0;
    };
    if (mem) {
        bool ok;
        if (bits == 1) {
            img = CreateBitmap(w, h, 1, 1, nullptr);
            // A copy, because image_mask_colours below still needs the original entries. The 1-bit
            // image is kept black and white; its fill colours come in when pig_masked_blit copies
            // it.
            InfoBuffer bw = info;
            set_quad(bw, 0, 0);
            set_quad(bw, 1, kWhite);
            ok = img && fill(img, image, bw, DIB_RGB_COLORS, WHITEONBLACK);
        } else {
            img = CreateCompatibleBitmap(screen, w, h);
            InfoBuffer colours = info;
            UINT usage = ink->palette_indices ? DIB_PAL_COLORS : DIB_RGB_COLORS;
            ok = img && fill(img, image, colours, usage, COLORONCOLOR);
        }
        // The mask the direct drawing uses: the element's, or for a 1-bit image drawn
        // transparently the image itself with its white entries black.
        if (ok && plan.mask != InkPlan::no_mask) {
            mask = CreateBitmap(w, h, 1, 1, nullptr);
            InfoBuffer m;
            if (plan.mask == InkPlan::element_mask) {
                PlainBits plain_mask(e->mask);
                mask_info(m, plain_mask.bitmap);
                ok = mask && plain_mask.rc == 0 && fill(mask, plain_mask.bitmap, m, DIB_RGB_COLORS, WHITEONBLACK);
            } else {
                info_from(m, image, nullptr, 0);
                image_mask_colours(m, info);
                ok = mask && fill(mask, image, m, DIB_RGB_COLORS, WHITEONBLACK);
            }
        }
        if (ok) result = 0;
    }
    if (mem) DeleteDC(mem);
    if (screen) ReleaseDC(nullptr, screen);
    // On failure `entry` is left untouched and both bitmaps are deleted; on success they pass to
    // the caller with it.
    if (result) {
        if (img) DeleteObject(img);
        if (mask) DeleteObject(mask);
        return result;
    }
    *entry = BitmapCacheEntry{};
    entry->image = img;
    entry->mask = mask;
    entry->ink = static_cast<uint8_t>(ink->ink);
    entry->fill_color = ink->fill_color;
    entry->fill_bk_color = ink->fill_bk_color;
    entry->source = whole;
    entry->destination = e->destination;
    return 0;
}

int pig_masked_blit(HDC dc, const RECT* visible, const BitmapCacheEntry* entry, CacheDcPair* pair) {
    RECT v = *visible;
    const RECT& d = entry->destination;
    v.left = std::max(v.left, d.left);
    v.top = std::max(v.top, d.top);
    v.right = std::min(v.right, d.right);
    v.bottom = std::min(v.bottom, d.bottom);
    if (v.left >= v.right || v.top >= v.bottom) return 0;
    // One cached pixel stands for one destination pixel: with the destination at 100 and the
    // visible part from 130, sx is source.left + 30.
    int sx = entry->source.left + (v.left - d.left), sy = entry->source.top + (v.top - d.top);
    int w = v.right - v.left, h = v.bottom - v.top;
    BITMAP bm{};
    GetObjectA(entry->image, sizeof bm, &bm);
    bool mono = bm.bmPlanes * bm.bmBitsPixel == 1;
    int ink = entry->ink;
    COLORREF old_text = GetTextColor(dc), old_bk = GetBkColor(dc);
    if (entry->mask) {
        // GDI paints the clear bits of a 1-bit source in the text colour and the set bits in the
        // background colour, so the mask goes out black and white.
        SetTextColor(dc, 0);
        SetBkColor(dc, kWhite);
        BitBlt(dc, v.left, v.top, w, h, pair->mask_dc, sx, sy, SRCPAINT);
    }
    DWORD rop = SRCCOPY;
    if (ink == 0 || ink == 1) rop = entry->mask ? SRCAND : SRCCOPY;
    else if (ink == 2) rop = kRopNotXor;
    else if (ink == 3) rop = mono ? 0 : MERGEPAINT;
    if (rop) {
        // The pairing looks swapped but matches pig_draw_image: the text colour shows clear bits,
        // which take fill_bk_color, and the background colour shows set bits, which take
        // fill_color.
        SetTextColor(dc, gfx_palette_color(entry->fill_bk_color));
        SetBkColor(dc, gfx_palette_color(entry->fill_color));
        BitBlt(dc, v.left, v.top, w, h, pair->image_dc, sx, sy, rop);
    }
    SetTextColor(dc, old_text);
    SetBkColor(dc, old_bk);
    return 0;
}
