#include "present/glyph.h"

#include "base/app.h"

#include <deque>

using namespace win;

namespace {

// Bits 0-4: x, bits 5-9: y of each glyph's reference point.
constexpr uint16_t hs(int x, int y) { return static_cast<uint16_t>(x | (y << 5)); }
const uint16_t hot_spots[GLYPH_COUNT] = {
    hs(3, 4),   hs(3, 0),   hs(6, 0),   hs(6, 2),   hs(6, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),
    hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),
    hs(3, 2),   hs(4, 2),   hs(3, 2),   hs(4, 3),   hs(3, 2),   hs(4, 2),   hs(2, 1),   hs(3, 3),
    hs(2, 2),   hs(3, 3),   hs(0, 2),   hs(8, 2),   hs(3, 2),   hs(3, 1),   hs(3, 4),   hs(0, 0),
    hs(0, 3),   hs(2, 5),   hs(0, 0),   hs(3, 2),   hs(17, 0),  hs(23, 9),  hs(17, 13), hs(23, 14),
    hs(23, 14), hs(2, 2),   hs(2, 2),   hs(2, 0),   hs(9, 4),   hs(4, 3),   hs(4, 3),   hs(4, 3),
    hs(4, 2),   hs(4, 2),   hs(4, 2),   hs(13, 17), hs(3, 3),   hs(3, 3),   hs(10, 4),  hs(7, 7),
    hs(5, 5),   hs(3, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),
    hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),   hs(9, 0),
    hs(9, 0),   hs(9, 0),
};

bool has_bitmap(int id) {
    return id > 0 && id <= 0xFFFF && FindResourceA(app_instance(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(RT_BITMAP));
}

int device_depth(HDC dc) { return GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL); }

// A bitmap of the program in a memory dc of its own, loaded at its first draw on a
// device of some depth and kept until glyph_term: the clock's dial is drawn every second
// while a time limit runs. A bitmap the program does not hold for that depth is
// remembered as none.
struct Loaded {
    int id = 0;
    int depth = 0;
    HDC mem = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    int width = 0, height = 0;
};
std::deque<Loaded> loaded;

struct Held {
    HDC mem = nullptr;
    int width = 0, height = 0;
    Held(HDC dc, int id) : Held(dc, id, device_depth(dc)) {}
    Held(HDC dc, int id, int depth) {
        for (const Loaded& l : loaded)
            if (l.id == id && l.depth == depth) {
                take(l);
                return;
            }
        Loaded l;
        l.id = id;
        l.depth = depth;
        l.bitmap = glyph_load_bitmap(dc, id);
        if (l.bitmap) {
            l.mem = CreateCompatibleDC(dc);
            // Without a dc now, a later draw tries again.
            if (!l.mem) {
                DeleteObject(l.bitmap);
                return;
            }
            l.old = SelectObject(l.mem, l.bitmap);
            BITMAP info{};
            GetObjectA(l.bitmap, sizeof info, &info);
            l.width = info.bmWidth;
            l.height = info.bmHeight;
        }
        loaded.push_back(l);
        take(l);
    }
    void take(const Loaded& l) {
        mem = l.mem;
        width = l.width;
        height = l.height;
    }
    explicit operator bool() const { return mem != nullptr; }
};

// A masked picture cut out for a true-colour device: the picture in the device's format,
// black outside its mask, made for the colours a monochrome picture takes (the dc's text
// and background colours) and kept with the bitmaps. Drawing it is then two operations,
// the mask ANDed in and the cut ORed over it, which leave what the three of the general
// way leave: ((destination ^ picture) & mask) ^ picture.
struct Cut {
    int id = 0;
    int depth = 0;
    COLORREF text = 0, back = 0;
    HDC mem = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};
std::deque<Cut> cuts;
// Destination AND NOT source.
constexpr DWORD DSNA = 0x220326;

// Monochrome bitmaps take the DC's text colour for black and its background for white;
// the mask's black must stay black and its white white.
struct PlainColors {
    HDC dc;
    COLORREF text, back;
    explicit PlainColors(HDC d) : dc(d), text(SetTextColor(d, RGB(0, 0, 0))), back(SetBkColor(d, RGB(255, 255, 255))) {}
    ~PlainColors() {
        SetTextColor(dc, text);
        SetBkColor(dc, back);
    }
};

} // namespace

int glyph_variant(int depth, int id) {
    if (depth >= 8 && has_bitmap(id + 2000)) return id + 2000;
    if (depth > 3 && has_bitmap(id + 1000)) return id + 1000;
    return has_bitmap(id) ? id : 0;
}

HBITMAP glyph_load_bitmap(HDC dc, int id) {
    int variant = glyph_variant(device_depth(dc), id);
    return variant ? LoadBitmapA(app_instance(), MAKEINTRESOURCEA(variant)) : nullptr;
}

uint32_t glyph_rop(int mode) {
    switch (mode) {
    case 0: return SRCAND;
    case 1: return MERGEPAINT;
    case 2: return 0x990066;
    default: return SRCCOPY;
    }
}

void glyph_draw_bitmap(HDC dc, int id, int x, int y, int mode) {
    Held image(dc, id);
    if (image) BitBlt(dc, x, y, image.width, image.height, image.mem, 0, 0, glyph_rop(mode));
}

void glyph_stretch_part(HDC dc, int id, const RECT* d, const RECT* s, int mode) {
    Held image(dc, id);
    if (image)
        StretchBlt(dc, d->left, d->top, d->right - d->left, d->bottom - d->top, image.mem, s->left, s->top,
                   s->right - s->left, s->bottom - s->top, glyph_rop(mode));
}

namespace {

HDC cut_of(HDC dc, int id, int depth, const Held& image, const Held& mask) {
    const COLORREF text = GetTextColor(dc), back = GetBkColor(dc);
    for (const Cut& c : cuts)
        if (c.id == id && c.depth == depth && c.text == text && c.back == back) return c.mem;
    Cut c;
    c.id = id;
    c.depth = depth;
    c.text = text;
    c.back = back;
    c.bitmap = CreateCompatibleBitmap(dc, image.width, image.height);
    c.mem = c.bitmap ? CreateCompatibleDC(dc) : nullptr;
    if (!c.mem) {
        if (c.bitmap) DeleteObject(c.bitmap);
        return nullptr;
    }
    c.old = SelectObject(c.mem, c.bitmap);
    SetTextColor(c.mem, text);
    SetBkColor(c.mem, back);
    BitBlt(c.mem, 0, 0, image.width, image.height, image.mem, 0, 0, SRCCOPY);
    {
        PlainColors plain(c.mem);
        BitBlt(c.mem, 0, 0, image.width, image.height, mask.mem, 0, 0, DSNA);
    }
    cuts.push_back(c);
    return c.mem;
}

} // namespace

void glyph_blit_masked(HDC dc, int id, int x, int y, int mode) {
    const int depth = device_depth(dc);
    Held image(dc, id, depth);
    if (!image) return;
    const int w = image.width, h = image.height;
    Held mask(dc, id + GLYPH_MASK_OFFSET, depth);
    if (!mask) {
        BitBlt(dc, x, y, w, h, image.mem, 0, 0, glyph_rop(mode));
        return;
    }
    // On a palette device the colours of a conversion depend on the dc's palette: the cut
    // is made for true-colour devices only.
    if (HDC cut = depth > 8 ? cut_of(dc, id, depth, image, mask) : nullptr) {
        {
            PlainColors plain(dc);
            BitBlt(dc, x, y, w, h, mask.mem, 0, 0, SRCAND);
        }
        BitBlt(dc, x, y, w, h, cut, 0, 0, SRCPAINT);
        return;
    }
    // dst ^ image, then black where the mask is, then ^ image again: the picture inside
    // the mask, the destination untouched outside it.
    BitBlt(dc, x, y, w, h, image.mem, 0, 0, SRCINVERT);
    {
        PlainColors plain(dc);
        BitBlt(dc, x, y, w, h, mask.mem, 0, 0, SRCAND);
    }
    BitBlt(dc, x, y, w, h, image.mem, 0, 0, SRCINVERT);
}

void glyph_stretch_masked(HDC dc, int id, const RECT* d, const RECT* s, int mode) {
    Held image(dc, id);
    if (!image) return;
    const int dw = d->right - d->left, dh = d->bottom - d->top, sw = s->right - s->left, sh = s->bottom - s->top;
    Held mask(dc, id + GLYPH_MASK_OFFSET);
    if (mask) {
        PlainColors plain(dc);
        StretchBlt(dc, d->left, d->top, dw, dh, mask.mem, s->left, s->top, sw, sh, MERGEPAINT);
    }
    StretchBlt(dc, d->left, d->top, dw, dh, image.mem, s->left, s->top, sw, sh, glyph_rop(mode));
}

SIZE glyph_size(HDC dc, int id) {
    Held image(dc, id);
    if (!image) return {0, 0};
    return {image.width, image.height};
}

POINT glyph_hot_spot(int glyph) {
    if (glyph < 0 || glyph >= GLYPH_COUNT) return {0, 0};
    return {hot_spots[glyph] & 0x1F, (hot_spots[glyph] >> 5) & 0x1F};
}

void glyph_draw(HDC dc, int glyph, int x, int y) {
    if (glyph < 0 || glyph >= GLYPH_COUNT) return;
    const POINT hot = glyph_hot_spot(glyph);
    glyph_blit_masked(dc, GLYPH_BITMAP_BASE + glyph, x - hot.x, y - hot.y, 3);
}

void glyph_draw_colored(HDC dc, int glyph, COLORREF color, int x, int y) {
    const COLORREF text = SetTextColor(dc, color), back = SetBkColor(dc, RGB(255, 255, 255));
    glyph_draw(dc, glyph, x, y);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
}

void glyph_term() {
    for (const Loaded& l : loaded) {
        if (!l.mem) continue;
        SelectObject(l.mem, l.old);
        DeleteDC(l.mem);
        DeleteObject(l.bitmap);
    }
    loaded.clear();
    for (const Cut& c : cuts) {
        SelectObject(c.mem, c.old);
        DeleteDC(c.mem);
        DeleteObject(c.bitmap);
    }
    cuts.clear();
}
