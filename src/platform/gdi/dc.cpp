// Device contexts, their state, the drawing objects and palettes.
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/user_support.h"
#include "platform/screen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace win::gdi {

namespace {

// Keeps the drawing objects of a GDI in one handle table per kind and lets device contexts refer
// to them by handle. A DC's settings form one copyable state: creation fills it from the stock
// objects, SaveDC stacks copies, and each copy counts as a selection, which DeleteObject checks
// before it removes anything. Drawing goes from a DC to its surface, its effective clip, its page
// mapping and the pixel value of a colour. Window DCs find a surface only once set_window_hooks
// has supplied a test that the window passes. RealizePalette writes the shared screen palette and
// the index mapping that colour lookup then reads.
HandleTable<DC>& dcs() {
    // A function-local static is built at the first call, so a static initialiser elsewhere that
    // already needs a handle finds the table ready.
    static HandleTable<DC> t(HandleKind::dc);
    return t;
}
HandleTable<Bitmap>& bitmaps() {
    static HandleTable<Bitmap> t(HandleKind::bitmap);
    return t;
}
HandleTable<Pen>& pens() {
    static HandleTable<Pen> t(HandleKind::pen);
    return t;
}
HandleTable<Brush>& brushes() {
    static HandleTable<Brush> t(HandleKind::brush);
    return t;
}
HandleTable<Palette>& palettes() {
    static HandleTable<Palette> t(HandleKind::palette);
    return t;
}

// The 20 static colours of a palette device in system palette order.
constexpr int kStaticLow = 10;
// i must lie in 0 to 19. It counts the static colours only; static_index turns it into a place in
// the 256-entry system palette.
COLORREF static_color(int i) {
    static const COLORREF c[20] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192),
        RGB(192, 220, 192), RGB(166, 202, 240), RGB(255, 251, 240), RGB(160, 160, 164),
        RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
    return c[i];
}
// The statics sit at both ends of the system palette: 0 to 9 map to themselves, 10 becomes 246 and
// 19 becomes 255.
int static_index(int i) { return i < kStaticLow ? i : 236 + i; }

// Shared by all DCs. RealizePalette picks its free range by it and stores the value with the
// palette, so that a change here makes the next realisation run in full.
UINT system_palette_use = SYSPAL_STATIC;
// Entries of the system palette taken by the foreground palette's realisation.
int system_palette_next = kStaticLow;

// While these are empty window_exists answers false, so a window's DC has no surface and its
// origin is 0,0.
WindowHooks window_hooks = {};

bool window_exists(HWND hwnd) { return window_hooks.exists && window_hooks.exists(hwnd); }

// Indexed by the stock object constants. A slot that make_stock does not fill stays null, and
// GetStockObject hands out that null.
HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
// Kept outside the array, so GetStockObject does not reach it; a caller meets it as the old object
// of the first bitmap selection into a memory DC.
HBITMAP stock_bitmap = nullptr;

// The stock flag makes DeleteObject answer success and keep the object, so these handles stay
// valid however often a program deletes them.
HPEN make_stock_pen(UINT style, COLORREF c) {
    auto p = std::make_unique<Pen>();
    p->style = style;
    p->color = c;
    p->stock = true;
    return static_cast<HPEN>(pens().add(std::move(p)));
}
HBRUSH make_stock_brush(UINT style, COLORREF c) {
    auto b = std::make_unique<Brush>();
    b->style = style;
    b->color = c;
    b->stock = true;
    return static_cast<HBRUSH>(brushes().add(std::move(b)));
}

void make_stock() {
    // The white brush is the first object made and marks the whole set as made, so each later call
    // ends here.
    if (stock[WHITE_BRUSH]) return;
    stock[WHITE_BRUSH] = make_stock_brush(BS_SOLID, RGB(255, 255, 255));
    stock[LTGRAY_BRUSH] = make_stock_brush(BS_SOLID, RGB(192, 192, 192));
    stock[GRAY_BRUSH] = make_stock_brush(BS_SOLID, RGB(128, 128, 128));
    stock[DKGRAY_BRUSH] = make_stock_brush(BS_SOLID, RGB(64, 64, 64));
    stock[BLACK_BRUSH] = make_stock_brush(BS_SOLID, RGB(0, 0, 0));
    stock[NULL_BRUSH] = make_stock_brush(BS_NULL, 0);
    stock[WHITE_PEN] = make_stock_pen(PS_SOLID, RGB(255, 255, 255));
    stock[BLACK_PEN] = make_stock_pen(PS_SOLID, RGB(0, 0, 0));
    stock[NULL_PEN] = make_stock_pen(PS_NULL, 0);
    // GetObjectA reports this width, so the null pen answers 1.
    pen_get(static_cast<HPEN>(stock[NULL_PEN]))->width = 1;
    auto pal = std::make_unique<Palette>();
    // The mapping is filled here because RealizePalette returns at once for a stock palette. Entry
    // 9 maps to system index 9, entry 10 to 246.
    for (int i = 0; i < 20; ++i) {
        COLORREF c = static_color(i);
        pal->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
        pal->mapping.push_back(static_cast<uint8_t>(static_index(i)));
    }
    pal->stock = true;
    stock[DEFAULT_PALETTE] = palettes().add(std::move(pal));
    // bitmap_make gives a 1-bit bitmap its black and white table but leaves the mono mark to its
    // caller.
    auto bm = bitmap_make(1, 1, 1, true);
    bm->surface.mono = true;
    bm->stock = true;
    stock_bitmap = bitmap_add(std::move(bm));
    for (int f : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                  SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT})
        stock[f] = font_stock(f);
}

// A null object, as from a handle that resolves to nothing, is skipped, so callers need not test
// each lookup.
template <class T> void adjust_selected(T* object, int delta) {
    if (object) object->selected += delta;
}

// Keeps the selection counts of the objects a state holds.
void hold_state(const DcState& st, int delta) {
    // delta is 1 when a copy of a state comes into being and -1 when it is dropped. The live state
    // and each saved one count separately: a pen in a DC that was saved twice has a count of three
    // from that DC. The clip region needs no count, as the state holds it by value.
    adjust_selected(pen_get(st.pen), delta);
    adjust_selected(brush_get(st.brush), delta);
    adjust_selected(palette_get(st.palette), delta);
    adjust_selected(bitmap_get(st.bitmap), delta);
    font_hold(st.font, delta);
}

// The bitmap is left at the state's own default, since it depends on the DC's kind; add_dc fills
// it in. No selection is counted yet.
DcState default_state() {
    make_stock();
    DcState st;
    st.pen = static_cast<HPEN>(stock[BLACK_PEN]);
    st.brush = static_cast<HBRUSH>(stock[WHITE_BRUSH]);
    st.font = static_cast<HFONT>(stock[SYSTEM_FONT]);
    st.palette = static_cast<HPALETTE>(stock[DEFAULT_PALETTE]);
    return st;
}

// Takes one count on each object of the new state, which DeleteDC gives back. The counts are taken
// after the bitmap is set, so that the stock bitmap of a memory DC is counted too.
HDC add_dc(DcKind kind, HWND hwnd, bool client_only) {
    auto dc = std::make_unique<DC>();
    dc->kind = kind;
    dc->hwnd = hwnd;
    dc->client_only = client_only;
    dc->st = default_state();
    if (kind == DcKind::memory) dc->st.bitmap = stock_bitmap;
    hold_state(dc->st, 1);
    return static_cast<HDC>(dcs().add(std::move(dc)));
}

// The surface points at the screen's own pixels and palette, so writes through it land on the
// screen. The table pointer is set at any depth, but its size is 0 unless the screen is 8-bit. It
// cannot fail; the result lets dc_surface return it directly.
bool screen_surface(Surface* out) {
    Screen& scr = screen();
    out->width = scr.width;
    out->height = scr.height;
    out->bpp = scr.bits_per_pixel;
    out->bits = scr.pixels.data();
    out->pitch = scr.pitch;
    out->table = scr.palette;
    out->table_size = scr.bits_per_pixel == 8 ? 256 : 0;
    out->mono = false;
    return true;
}

// The device's size in millimetres and in pixels, as GetDeviceCaps answers them.
struct DeviceMetrics {
    int mm_x, mm_y, px_x, px_y;
};
// A DC with a printer job answers that printer's figures, an info DC on the display the screen's.
// A 640 by 480 screen gives (640 * 254 + 480) / 960 = 169 mm by 127 mm.
DeviceMetrics device_metrics(const DC& dc) {
    if (dc.printer)
        return {printer_caps(*dc.printer, HORZSIZE), printer_caps(*dc.printer, VERTSIZE),
                printer_caps(*dc.printer, HORZRES), printer_caps(*dc.printer, VERTRES)};
    const Screen& s = screen();
    // The screen's size at 96 pixels an inch, to the nearest millimetre.
    return {(s.width * 254 + 480) / 960, (s.height * 254 + 480) / 960, s.width, s.height};
}

void adjust_isotropic(const DC& dc, DcState& st) {
    if (st.map_mode != MM_ISOTROPIC) return;
    // One logical unit has the same physical size on both axes: the viewport extent of
    // the axis whose unit is the larger shrinks, to the nearest pixel and at least one.
    const DeviceMetrics m = device_metrics(dc);
    // Without real sizes there is no physical ratio to keep, and a zero would end up as a divisor,
    // so the extents stay as they are.
    if (m.mm_x <= 0 || m.mm_y <= 0 || m.px_x <= 0 || m.px_y <= 0) return;
    // Millimetres per pixel times pixels per logical unit: the physical size of one logical unit,
    // with the axis direction removed by fabs.
    double sx = std::fabs(static_cast<double>(st.viewport_ext.cx) * m.mm_x / (static_cast<double>(m.px_x) * st.window_ext.cx));
    double sy = std::fabs(static_cast<double>(st.viewport_ext.cy) * m.mm_y / (static_cast<double>(m.px_y) * st.window_ext.cy));
    // With square pixels, a window of 100 by 100 and a viewport of 200 by 100, sx is twice sy, so
    // the viewport width becomes floor(200 * 0.5 + 0.5) = 100. A width of -200 becomes -100: the
    // direction of the axis is kept.
    if (sx > sy) {
        LONG cx = std::max<LONG>(1, static_cast<LONG>(std::floor(std::abs(st.viewport_ext.cx) * (sy / sx) + 0.5)));
        st.viewport_ext.cx = st.viewport_ext.cx < 0 ? -cx : cx;
    } else if (sy > sx) {
        LONG cy = std::max<LONG>(1, static_cast<LONG>(std::floor(std::abs(st.viewport_ext.cy) * (sx / sy) + 0.5)));
        st.viewport_ext.cy = st.viewport_ext.cy < 0 ? -cy : cy;
    }
}

} // namespace

// The table keeps ownership. A pointer from here dies with DeleteDC, so code that may delete the
// DC has to look it up again.
DC* dc_get(HDC hdc) { return dcs().get(hdc); }
Bitmap* bitmap_get(HBITMAP h) { return bitmaps().get(h); }
Pen* pen_get(HPEN h) { return pens().get(h); }
Brush* brush_get(HBRUSH h) { return brushes().get(h); }
Palette* palette_get(HPALETTE h) { return palettes().get(h); }
HBITMAP bitmap_add(std::unique_ptr<Bitmap> b) { return static_cast<HBITMAP>(bitmaps().add(std::move(b))); }

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// The mask works because kHugePage is a power of two. 5 MiB becomes 6 MiB, and 4 MiB stays as it
// is.
size_t huge_rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
} // namespace

// Small blocks come from the plain operator new, large ones start on a huge page boundary. The
// bytes are not cleared here.
uint8_t* pixel_storage_allocate(size_t bytes) {
    if (bytes < kHugePixelStorage) return static_cast<uint8_t*>(::operator new(bytes));
    // Rounded up so that the hint below covers whole huge pages; the tail past the requested bytes
    // is spare.
    const size_t size = huge_rounded(bytes);
    void* p = ::operator new(size, std::align_val_t{kHugePage});
    // Only a hint: without huge pages the bytes are ordinary pages.
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
}

// size must fall on the same side of kHugePixelStorage as the size asked of
// pixel_storage_allocate, because aligned memory has to go back through the aligned delete.
void pixel_storage_free(uint8_t* bytes, size_t size) {
    if (size < kHugePixelStorage) ::operator delete(bytes);
    else ::operator delete(bytes, std::align_val_t{kHugePage});
}

// The Surface inside the result points into the Bitmap's own storage and colour vectors, so these
// must not be resized while it is in use. The pixels start as zero.
std::unique_ptr<Bitmap> bitmap_make(int width, int height, int bpp, bool top_down) {
    // The limit of 16384 a side also bounds the byte count computed below. Callers get null for an
    // empty or oversized bitmap.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    size_t stride = dib_stride(width, bpp);
    auto b = std::make_unique<Bitmap>();
    b->storage.assign(stride * static_cast<size_t>(height), 0);
    Surface& s = b->surface;
    s.width = width;
    s.height = height;
    s.bpp = bpp;
    if (top_down) {
        s.bits = b->storage.data();
        s.pitch = static_cast<ptrdiff_t>(stride);
    } else {
        // A bottom-up bitmap keeps its last row first in memory. Pointing at the final stored row
        // with a negative pitch lets row y be found at bits + y * pitch either way: with 3 rows of
        // 8 bytes, bits starts at byte 16 and row 2 lies at byte 0.
        s.bits = b->storage.data() + stride * static_cast<size_t>(height - 1);
        s.pitch = -static_cast<ptrdiff_t>(stride);
    }
    // An indexed bitmap gets 2 to the power of bpp entries, all black. Only the 1-bit table
    // receives a second colour here, so other tables show black until someone fills them.
    if (bpp <= 8) {
        b->colors.assign(static_cast<size_t>(1) << bpp, 0);
        if (bpp == 1) b->colors[1] = RGB(255, 255, 255);
        s.table = b->colors.data();
        s.table_size = static_cast<int>(b->colors.size());
    }
    return b;
}

// A device bitmap of 8 bits shares the live palette of an 8-bit screen, so its colours follow each
// realisation. A DIB section keeps its own table. dc_color_value tells the two apart by this table
// pointer.
Surface bitmap_surface(const Bitmap& b) {
    Surface s = b.surface;
    if (s.bpp == 8 && !b.dib && screen().bits_per_pixel == 8) {
        s.table = screen().palette;
        s.table_size = 256;
    }
    return s;
}

// On false the caller has no pixels to draw on and must not read *out. This happens when the
// window is gone, when a memory DC's bitmap no longer resolves, or when the DC only gives
// information.
bool dc_surface(DC& dc, Surface* out) {
    switch (dc.kind) {
    case DcKind::screen: return screen_surface(out);
    case DcKind::window: return window_exists(dc.hwnd) && screen_surface(out);
    case DcKind::memory: {
        Bitmap* b = bitmap_get(dc.st.bitmap);
        if (!b) return false;
        *out = bitmap_surface(*b);
        return true;
    }
    // Queries that still need a pixel format, such as GetNearestColor, fall back to the screen.
    case DcKind::info: return false;
    // DCs of this kind come only from printer_dc, which stores the job before it hands out the
    // handle, so the pointer is set.
    case DcKind::printer: return printer_surface(*dc.printer, out);
    }
    return false;
}

// Clip regions and mapped points are relative to this origin, while surfaces and the effective
// clip are not. Code that brings the two together has to add it, or subtract it on the way back.
POINT dc_origin(const DC& dc) {
    if (dc.kind != DcKind::window || !window_exists(dc.hwnd)) return POINT{0, 0};
    return window_hooks.origin(dc.hwnd, dc.client_only);
}

namespace {

// The effective clip as one rectangle, for a DC without a paint clip whose own clip is
// at most one rectangle and, for a window's DC, whose window shows at most one: the
// device area cut by the shown rectangle and the clip; false for any other DC. Drawing
// into layers, bitmaps and an uncovered window meets these at every call: they need no
// bands. `visible` holds the window's shown rectangles (nothing for other DCs).
bool single_rect_clip(const DC& dc, const Surface& s, const std::vector<RECT>& visible, RECT* out) {
    if (dc.paint_clip || (dc.st.clip && dc.st.clip->rects.size() > 1)) return false;
    if (dc.kind == DcKind::window && visible.size() > 1) return false;
    RECT area{0, 0, s.width, s.height};
    // Rectangles that do not meet leave the left edge past the right: 0 to 100 cut by 150 to 200
    // gives 150 to 100. ExtSelectClipRgn reads such a result as empty.
    const auto cut = [&area](const RECT& r) {
        area = RECT{std::max(area.left, r.left), std::max(area.top, r.top), std::min(area.right, r.right),
                    std::min(area.bottom, r.bottom)};
    };
    if (dc.kind == DcKind::window) {
        // A window that shows nothing must give an empty area; skipping the cut would leave the
        // whole screen open.
        if (visible.empty()) area = RECT{0, 0, 0, 0};
        else cut(visible[0]);
    }
    if (dc.st.clip) {
        // A clip region without rectangles cuts everything away, unlike having no clip region at
        // all, which cuts nothing.
        if (dc.st.clip->rects.empty()) {
            area = RECT{0, 0, 0, 0};
        } else {
            // The window's shown rectangles are already in surface coordinates, but the DC's clip
            // is relative to the DC, so only the clip is shifted.
            const POINT o = dc_origin(dc);
            RECT c = dc.st.clip->rects[0];
            OffsetRect(&c, o.x, o.y);
            cut(c);
        }
    }
    *out = area;
    return true;
}

// The hook is called without a test, so callers must have had dc_surface succeed first; that
// proves the window exists. The hooks have to be supplied as a full set.
std::vector<RECT> visible_rects_of(const DC& dc) {
    return dc.kind == DcKind::window ? window_hooks.visible_rects(dc.hwnd, dc.client_only) : std::vector<RECT>{};
}

// The effective clip, from the window's shown rectangles already asked for.
Region effective_clip(DC& dc, const Surface& s, const std::vector<RECT>& visible) {
    // The shortcut and the region arithmetic below must agree, since ExtSelectClipRgn relies on
    // the shortcut alone where it applies.
    RECT single;
    if (single_rect_clip(dc, s, visible, &single)) return region_rect(single);
    Region base;
    if (dc.kind == DcKind::window) {
        // The shown rectangles are first joined and then cut by the screen, so parts of the window
        // beyond its edge drop out.
        for (const RECT& r : visible) base = region_combine(base, region_rect(r), RGN_OR);
        base = region_combine(base, region_rect(RECT{0, 0, s.width, s.height}), RGN_AND);
    } else {
        base = region_rect(RECT{0, 0, s.width, s.height});
    }
    POINT o = dc_origin(dc);
    if (dc.paint_clip) {
        // The paint clip is relative to the DC like the clip region, and is cut in addition to it:
        // neither can widen the other.
        Region p = region_rect(*dc.paint_clip);
        region_offset(p, o.x, o.y);
        base = region_combine(base, p, RGN_AND);
    }
    if (dc.st.clip) {
        if (o.x == 0 && o.y == 0) {
            base = region_combine(base, *dc.st.clip, RGN_AND);
        } else {
            // Shifted as a copy, because region_offset works in place and the DC's own clip must
            // stay relative to its window when the window moves.
            Region c = *dc.st.clip;
            region_offset(c, o.x, o.y);
            base = region_combine(base, c, RGN_AND);
        }
    }
    return base;
}

} // namespace

// The answer is in surface coordinates and worked out afresh on each call, since the window may
// have moved or been covered in between. A DC without a surface gets an empty region, so nothing
// can be drawn.
Region dc_clip(DC& dc) {
    Surface s;
    if (!dc_surface(dc, &s)) return Region{};
    return effective_clip(dc, s, visible_rects_of(dc));
}

// Only screen and window DCs draw on the screen's pixels, so drawing into a bitmap or on a printer
// needs no update there. The rectangle is passed on unchanged and has to be in surface
// coordinates.
void dc_touched(DC& dc, const RECT& rect) {
    if (dc.kind == DcKind::screen || dc.kind == DcKind::window) screen_touch(rect);
}

// Halves go upwards on both sides of zero, so that a flipped axis maps as an upright one.
LONG round_mapped(double v) { return static_cast<LONG>(std::floor(v + 0.5)); }

namespace {
// Device coordinates stay within 27 bits, as the system's own do, so that the offsets and
// sizes drawing adds to them cannot overflow whatever a caller maps.
constexpr double kDeviceLimit = 1 << 27;
// The clamp has to come before the cast, as converting a double outside a LONG's range is
// undefined in C++.
LONG device_coord(double v) { return round_mapped(std::clamp(v, -kDeviceLimit, kDeviceLimit)); }

// The page transform of one axis, kept as the system keeps a transform: a scale and an
// offset in single precision (out = in * scale + offset, worked out in double). Logical to
// device units scale by the viewport extent over the window extent; the reverse is the
// inverse of the whole matrix, through its determinant, in the same precision. Exact
// halves at ratios with no exact binary fraction round as these coefficients fall.
struct AxisMap {
    float scale, offset;
    double apply(int v) const { return static_cast<double>(v) * scale + offset; }
};
struct PageMap {
    AxisMap x, y;
};

// The window extents are divisors and must not be zero; put_extent refuses zeros from callers.
// With extents of 200 over 100, a viewport origin of 5 and a window origin of 10, the scale is 2
// and the offset 5 - 20 = -15, so logical 10 lands on 2 * 10 - 15 = 5.
PageMap page_map(const DcState& st) {
    const float sx = static_cast<float>(static_cast<double>(st.viewport_ext.cx) / st.window_ext.cx);
    const float sy = static_cast<float>(static_cast<double>(st.viewport_ext.cy) / st.window_ext.cy);
    return PageMap{{sx, static_cast<float>(st.viewport_org.x - static_cast<double>(st.window_org.x) * sx)},
                   {sy, static_cast<float>(st.viewport_org.y - static_cast<double>(st.window_org.y) * sy)}};
}

// Dividing the other axis' scale by the determinant leaves the reciprocal of this one. Scales of 2
// and 4 give a determinant of 8 and an x scale of 4 / 8 = 0.5; an offset of -15 becomes 7.5, so
// device 5 returns to 0.5 * 5 + 7.5 = 10.
PageMap inverse(const PageMap& m) {
    const double det = static_cast<float>(static_cast<double>(m.x.scale) * m.y.scale);
    const float ix = static_cast<float>(m.y.scale / det), iy = static_cast<float>(m.x.scale / det);
    return PageMap{{ix, static_cast<float>(-(static_cast<double>(m.x.offset) * ix))},
                   {iy, static_cast<float>(-(static_cast<double>(m.y.offset) * iy))}};
}

// A logical coordinate: the nearest, within the range of an int.
LONG logical_coord(double v) {
    return round_mapped(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

bool in_device_range(double v) { return v >= -kDeviceLimit && v <= kDeviceLimit; }
// The bounds follow round_mapped: half a unit below the smallest int still rounds up to it, while
// half a unit above the largest would round past it. Hence the closed lower and the open upper
// end.
bool in_logical_range(double v) { return v >= INT32_MIN - 0.5 && v < INT32_MAX + 0.5; }

// A logical point in device units before rounding.
struct MappedPoint {
    double x, y;
};
// MM_TEXT avoids the single-precision coefficients because it must be exact: an origin of 16777217
// would turn into 16777216 as a float, but a double holds it in full.
MappedPoint mapped_point(const DcState& st, int x, int y) {
    if (st.map_mode == MM_TEXT)
        return MappedPoint{static_cast<double>(x) - st.window_org.x + st.viewport_org.x,
                           static_cast<double>(y) - st.window_org.y + st.viewport_org.y};
    const PageMap m = page_map(st);
    return MappedPoint{m.x.apply(x), m.y.apply(y)};
}
} // namespace

// Values out of range are clamped without notice; LPtoDP is the one that reports them. The result
// is relative to the DC, so dc_origin still has to be added to reach the surface.
POINT lp_to_dp(const DcState& st, int x, int y) {
    const MappedPoint p = mapped_point(st, x, y);
    return POINT{device_coord(p.x), device_coord(p.y)};
}

// A pen's width maps as the distance between the device columns of logical x 0 and x len,
// each rounded as a point is.
int mapped_width(const DcState& st, int len) {
    if (st.map_mode == MM_TEXT) return std::abs(len);
    // Only the x axis counts. With extents of 7 over 5 and a window origin of -3, the ends map to
    // 4.2 and 5.6 and round to 4 and 6: a width of 2, although 1.4 alone would round to 1.
    const AxisMap m = page_map(st).x;
    return static_cast<int>(std::min<long long>(
        std::llabs(static_cast<long long>(device_coord(m.apply(len))) - device_coord(m.apply(0))), INT_MAX));
}

// A move by logical units in device units: scaled by the extents' ratio with the sign of
// each axis, halves away from zero.
POINT mapped_offset(const DcState& st, int dx, int dy) {
    if (st.map_mode == MM_TEXT) return POINT{dx, dy};
    // The origins take no part, as they cancel out in a distance. 5 units at a ratio of -1 over 2
    // give -2.5 and so -3, where round_mapped would give -2.
    auto move = [](int v, LONG vext, LONG wext) {
        return static_cast<LONG>(std::clamp(std::round(static_cast<double>(v) * vext / wext),
                                            static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    };
    return POINT{move(dx, st.viewport_ext.cx, st.window_ext.cx), move(dy, st.viewport_ext.cy, st.window_ext.cy)};
}

// A plain length: the sign and the origins are dropped, so unlike mapped_width the answer does not
// depend on where the length lies. -3 units at 2 over 1 give 6.
int scale_x(const DcState& st, int len) {
    if (st.map_mode == MM_TEXT) return std::abs(len);
    return static_cast<int>(std::lround(std::fabs(static_cast<double>(len) * st.viewport_ext.cx / st.window_ext.cx)));
}

int scale_y(const DcState& st, int len) {
    if (st.map_mode == MM_TEXT) return std::abs(len);
    return static_cast<int>(std::lround(std::fabs(static_cast<double>(len) * st.viewport_ext.cy / st.window_ext.cy)));
}

// The top byte of the colour chooses its meaning: 0x01 is a palette index in the low word, 0x02 an
// RGB value to be matched against the DC's palette, and anything else plain RGB. If the DC has no
// usable palette, both special forms are treated as RGB.
uint32_t dc_color_value(DC& dc, const Surface& s, COLORREF c) {
    Palette* pal = palette_get(dc.st.palette);
    // The pointer comparison picks out surfaces that show the live system palette: the 8-bit
    // screen and device bitmaps, but not DIB sections. Only there do a palette's mapped indices
    // mean anything.
    bool system_indices = s.bpp == 8 && s.table == screen().palette;
    uint32_t flags = c >> 24;
    // A palette-relative RGB value is matched against the palette only on a palette
    // device (the 8-bit screen and its device bitmaps); elsewhere, a DIB section's own
    // colour table included, it is the plain RGB value.
    if (flags == 0x02 && !system_indices) flags = 0;
    if ((flags == 0x01 || flags == 0x02) && pal && !pal->entries.empty()) {
        // 0x0100000A picks entry 10. An index past the end falls back to entry 0 below.
        size_t i = flags == 0x01 ? (c & 0xFFFF) : 0;
        if (flags == 0x02) {
            std::vector<COLORREF> t;
            for (const PALETTEENTRY& e : pal->entries) t.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
            i = static_cast<size_t>(nearest_in(t.data(), static_cast<int>(t.size()), c & 0xFFFFFF));
        }
        if (i >= pal->entries.size()) i = 0;
        // The mapping is empty until the palette is realised, and again after UnrealizeObject. The
        // entry's own colour is then matched to the surface instead.
        if (system_indices && i < pal->mapping.size()) return pal->mapping[i];
        const PALETTEENTRY& e = pal->entries[i];
        return rgb_to_value(s, RGB(e.peRed, e.peGreen, e.peBlue));
    }
    return rgb_to_value(s, c & 0xFFFFFF);
}

void set_window_hooks(const WindowHooks& hooks) { window_hooks = hooks; }

// No window means the whole screen. client_only is kept in the DC and passed to the hooks, which
// use it for the origin and the shown rectangles.
HDC window_dc(HWND hwnd, bool client_only) {
    if (!hwnd) return add_dc(DcKind::screen, nullptr, false);
    return add_dc(DcKind::window, hwnd, client_only);
}

// Relative to the DC's origin. It lives in the DC and not in its saved state, so RestoreDC and
// SelectClipRgn leave it in force.
void set_paint_clip(HDC hdc, const RECT& rect) {
    if (DC* dc = dc_get(hdc)) dc->paint_clip = rect;
}

// The brush carries the stock flag, so DeleteObject will not remove it. Each call adds another one
// to the table; callers should keep the handle and recolour it through set_brush_color.
HBRUSH make_fixed_brush(COLORREF color) { return make_stock_brush(BS_SOLID, color); }

// Changes the brush in place. DCs refer to it by handle, so those that already have it selected
// find the new colour without selecting it again.
bool set_brush_color(HBRUSH brush, COLORREF color) {
    Brush* b = brush_get(brush);
    if (!b) return false;
    b->color = color;
    return true;
}

} // namespace win::gdi

namespace win {

using namespace gdi;

// --- device contexts ----------------------------------------------------------------

int ReleaseDC(HWND, HDC hdc) {
    DC* dc = dc_get(hdc);
    // window_dc makes a new DC at each call, so releasing one means deleting it. The kinds refused
    // here have to go through DeleteDC.
    if (!dc || dc->kind == DcKind::memory || dc->kind == DcKind::info || dc->kind == DcKind::printer) return 0;
    return DeleteDC(hdc);
}

namespace {
// A DC of a printer named by its driver; `kind` is info or printer.
HDC printer_dc(DcKind kind, LPCSTR driver, LPCSTR device, LPCSTR port, const void* settings) {
    // The job is opened first, so a failure leaves no half-made DC in the table.
    std::shared_ptr<PrinterJob> job = printer_open(driver, device, port, settings);
    if (!job) return nullptr;
    HDC hdc = add_dc(kind, nullptr, false);
    dc_get(hdc)->printer = std::move(job);
    return hdc;
}
} // namespace

// The driver name is compared exactly, case included. An info DC for the display has no printer
// job, and so its metrics come from the screen.
HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* settings) {
    if (!driver) return nullptr;
    if (std::strcmp(driver, "DISPLAY") != 0) return printer_dc(DcKind::info, driver, device, port, settings);
    return add_dc(DcKind::info, nullptr, false);
}

// For the display this gives a DC on the whole screen with origin 0,0, the same as window_dc gives
// without a window.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const void* settings) {
    if (!driver) return nullptr;
    if (std::strcmp(driver, "DISPLAY") != 0) return printer_dc(DcKind::printer, driver, device, port, settings);
    return add_dc(DcKind::screen, nullptr, false);
}

// The given DC is only checked, and null is allowed. Nothing is taken over from it: the new DC
// starts with the default state and the 1 by 1 stock bitmap, so a bitmap has to be selected before
// useful drawing.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !dc_get(hdc)) return nullptr;
    return add_dc(DcKind::memory, nullptr, false);
}

BOOL DeleteDC(HDC hdc) {
    std::unique_ptr<DC> dc = dcs().remove(hdc);
    if (!dc) return FALSE;
    // Gives back the counts that add_dc and each SaveDC took. Without this, the objects last
    // selected here would count as in use for good and DeleteObject would refuse them.
    hold_state(dc->st, -1);
    for (const DcState& s : dc->saved) hold_state(s, -1);
    return TRUE;
}

// Returns the depth of the stack, so the first save is level 1. The copy counts its objects on its
// own, which keeps a saved pen from being deleted after another has been selected.
int SaveDC(HDC hdc) {
    DC* dc = dc_get(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    hold_state(dc->st, 1);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Negative values count back from the top: with three saved states, -1 is level 3 and -3 is
    // level 1. Zero fails the test below.
    int level = saved < 0 ? n + saved + 1 : saved;
    if (level < 1 || level > n) return FALSE;
    hold_state(dc->st, -1);
    dc->st = dc->saved[static_cast<size_t>(level - 1)];
    // The restored copy's counts pass to the live state, so only the states above it give theirs
    // back. With three saved and level 2, the old live state and index 2 are released, index 1
    // becomes live and one saved state remains.
    for (int i = level; i < n; ++i) hold_state(dc->saved[static_cast<size_t>(i)], -1);
    dc->saved.resize(static_cast<size_t>(level - 1));
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    DC* dc = dc_get(hdc);
    if (!dc) return 0;
    if (dc->printer) return printer_caps(*dc->printer, index);
    const Screen& s = screen();
    int bpp = s.bits_per_pixel;
    // A memory DC answers the depth of its bitmap, so a new one reports 1 bit through the stock
    // bitmap. Sizes in pixels and millimetres remain the screen's.
    if (dc->kind == DcKind::memory) {
        Bitmap* b = bitmap_get(dc->st.bitmap);
        if (b) bpp = b->surface.bpp;
    }
    switch (index) {
    case DRIVERVERSION: return 0x400;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return s.width;
    case VERTRES: return s.height;
    case HORZSIZE: return device_metrics(*dc).mm_x;
    case VERTSIZE: return device_metrics(*dc).mm_y;
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    case NUMCOLORS: return bpp <= 8 ? 20 : -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | RC_STRETCHDIB | RC_DIBTODEV |
               (bpp == 8 ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return bpp == 8 ? 256 : 0;
    case NUMRESERVED: return bpp == 8 ? 20 : 0;
    case COLORRES: return bpp == 8 ? 18 : 24;
    default: return 0;
    }
}

HWND WindowFromDC(HDC hdc) {
    DC* dc = dc_get(hdc);
    return dc ? dc->hwnd : nullptr;
}

// --- state ----------------------------------------------------------------------------

#define QL_DC_FIELD(getter, setter, type, field, invalid)   \
    type setter(HDC hdc, type value) {                      \
        DC* dc = dc_get(hdc);                               \
        if (!dc) return invalid;                            \
        type old = dc->st.field;                            \
        dc->st.field = value;                               \
        return old;                                         \
    }                                                       \
    type getter(HDC hdc) {                                  \
        DC* dc = dc_get(hdc);                               \
        return dc ? dc->st.field : invalid;                 \
    }

// The colour is stored as given, top byte included, with no check. The setters answer the old
// value, and both directions answer CLR_INVALID for an unknown DC.
QL_DC_FIELD(GetTextColor, SetTextColor, COLORREF, text, CLR_INVALID)
QL_DC_FIELD(GetBkColor, SetBkColor, COLORREF, bk, CLR_INVALID)
#undef QL_DC_FIELD

namespace {
// Sets an integer mode of a DC when it lies in [lo, hi]; answers the old one, 0 on failure.
int set_mode(HDC hdc, int DcState::*field, int value, int lo, int hi) {
    // One function serves all integer modes through a member pointer. A value out of range leaves
    // the state as it was.
    DC* dc = dc_get(hdc);
    if (!dc || value < lo || value > hi) return 0;
    int old = dc->st.*field;
    dc->st.*field = value;
    return old;
}
int get_mode(HDC hdc, int DcState::*field) {
    DC* dc = dc_get(hdc);
    return dc ? dc->st.*field : 0;
}
// Serves the origins and the current position alike. old may be null; otherwise it receives the
// point before the change, also for a relative move: 10,20 moved by 5,-5 leaves 15,15 and answers
// 10,20.
BOOL put_point(HDC hdc, POINT DcState::*field, int x, int y, POINT* old, bool offset) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    POINT& p = dc->st.*field;
    if (old) *old = p;
    p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return TRUE;
}
BOOL get_point(HDC hdc, POINT DcState::*field, POINT* out) {
    DC* dc = dc_get(hdc);
    if (!dc || !out) return FALSE;
    *out = dc->st.*field;
    return TRUE;
}
BOOL put_extent(HDC hdc, SIZE DcState::*field, int cx, int cy, SIZE* old) {
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->st.*field;
    // In MM_TEXT and the metric modes the extents are fixed: the call succeeds, reports the
    // current extent and changes nothing.
    if (dc->st.map_mode != MM_ANISOTROPIC && dc->st.map_mode != MM_ISOTROPIC) return TRUE;
    // A zero window extent would be a divisor in page_map, and a zero viewport extent would make
    // the determinant in inverse zero.
    if (cx == 0 || cy == 0) return FALSE;
    dc->st.*field = SIZE{cx, cy};
    // This runs after a change of either extent and can only shrink the viewport from its present
    // size. In MM_ISOTROPIC the window extent should therefore be set first, and the viewport
    // extent after it.
    adjust_isotropic(*dc, dc->st);
    return TRUE;
}
BOOL get_extent(HDC hdc, SIZE DcState::*field, SIZE* out) {
    DC* dc = dc_get(hdc);
    if (!dc || !out) return FALSE;
    *out = dc->st.*field;
    return TRUE;
}
} // namespace

int SetBkMode(HDC hdc, int mode) { return set_mode(hdc, &DcState::bk_mode, mode, TRANSPARENT, OPAQUE); }
int GetBkMode(HDC hdc) { return get_mode(hdc, &DcState::bk_mode); }
int SetROP2(HDC hdc, int rop2) { return set_mode(hdc, &DcState::rop2, rop2, R2_BLACK, R2_WHITE); }
int GetROP2(HDC hdc) { return get_mode(hdc, &DcState::rop2); }
int SetStretchBltMode(HDC hdc, int mode) {
    return set_mode(hdc, &DcState::stretch_mode, mode, BLACKONWHITE, HALFTONE);
}
int GetStretchBltMode(HDC hdc) { return get_mode(hdc, &DcState::stretch_mode); }
int SetPolyFillMode(HDC hdc, int mode) { return set_mode(hdc, &DcState::fill_mode, mode, ALTERNATE, WINDING); }
int GetPolyFillMode(HDC hdc) { return get_mode(hdc, &DcState::fill_mode); }
int SetArcDirection(HDC hdc, int d) {
    return set_mode(hdc, &DcState::arc_direction, d, AD_COUNTERCLOCKWISE, AD_CLOCKWISE);
}
int GetArcDirection(HDC hdc) { return get_mode(hdc, &DcState::arc_direction); }
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* old) { return put_point(hdc, &DcState::brush_org, x, y, old, false); }
BOOL GetBrushOrgEx(HDC hdc, POINT* org) { return get_point(hdc, &DcState::brush_org, org); }

// MM_TEXT maps one to one; the metric modes map their unit (a tenth or hundredth of a
// millimetre, a hundredth or thousandth of an inch, a twip) to the device's pixels with y
// growing upwards; MM_ISOTROPIC starts from the extents of MM_LOMETRIC and MM_ANISOTROPIC
// keeps the extents it finds.
int SetMapMode(HDC hdc, int mode) {
    DC* dc = dc_get(hdc);
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    // Only the extents depend on the mode; the window and viewport origins stay as they are.
    int old = dc->st.map_mode;
    dc->st.map_mode = mode;
    const DeviceMetrics m = device_metrics(*dc);
    const auto metric = [&](long long per_mm_num, long long per_mm_den) {
        // The window extent is the device's size in logical units, to the nearest one. For
        // MM_LOENGLISH on a screen 169 mm wide this is (169 * 1000 + 127) / 254 = 665, against a
        // viewport of 640 pixels.
        dc->st.window_ext = SIZE{static_cast<LONG>((m.mm_x * per_mm_num + per_mm_den / 2) / per_mm_den),
                                 static_cast<LONG>((m.mm_y * per_mm_num + per_mm_den / 2) / per_mm_den)};
        dc->st.viewport_ext = SIZE{m.px_x, -m.px_y};
    };
    switch (mode) {
    case MM_TEXT:
        dc->st.window_ext = SIZE{1, 1};
        dc->st.viewport_ext = SIZE{1, 1};
        break;
    case MM_LOMETRIC: metric(10, 1); break;
    case MM_HIMETRIC: metric(100, 1); break;
    case MM_LOENGLISH: metric(1000, 254); break;
    case MM_HIENGLISH: metric(10000, 254); break;
    // A twip is 1/1440 inch and an inch is 25.4 mm, which makes 14400 / 254 twips a millimetre.
    case MM_TWIPS: metric(14400, 254); break;
    // The same start as MM_LOMETRIC, but here put_extent lets the caller change the extents
    // afterwards.
    case MM_ISOTROPIC: metric(10, 1); break;
    default: break;
    }
    return old;
}
int GetMapMode(HDC hdc) { return get_mode(hdc, &DcState::map_mode); }
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) { return put_point(hdc, &DcState::window_org, x, y, old, false); }
BOOL GetWindowOrgEx(HDC hdc, POINT* org) { return get_point(hdc, &DcState::window_org, org); }
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old) {
    return put_point(hdc, &DcState::window_org, dx, dy, old, true);
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
    return put_point(hdc, &DcState::viewport_org, x, y, old, false);
}
BOOL GetViewportOrgEx(HDC hdc, POINT* org) { return get_point(hdc, &DcState::viewport_org, org); }
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
    return put_point(hdc, &DcState::viewport_org, dx, dy, old, true);
}
BOOL SetWindowExtEx(HDC hdc, int cx, int cy, SIZE* old) { return put_extent(hdc, &DcState::window_ext, cx, cy, old); }
BOOL GetWindowExtEx(HDC hdc, SIZE* ext) { return get_extent(hdc, &DcState::window_ext, ext); }
BOOL SetViewportExtEx(HDC hdc, int cx, int cy, SIZE* old) {
    return put_extent(hdc, &DcState::viewport_ext, cx, cy, old);
}
BOOL GetViewportExtEx(HDC hdc, SIZE* ext) { return get_extent(hdc, &DcState::viewport_ext, ext); }

// Device coordinates past 27 bits fail the conversion; its points are then the nearest
// within them.
BOOL LPtoDP(HDC hdc, POINT* points, int count) {
    DC* dc = dc_get(hdc);
    // A null array is accepted when there is nothing to convert, and the call then succeeds.
    if (!dc || (!points && count > 0)) return FALSE;
    bool fits = true;
    for (int i = 0; i < count; ++i) {
        const MappedPoint p = mapped_point(dc->st, points[i].x, points[i].y);
        // The range is tested on the unclamped value, since the stored point always fits. A point
        // that fails does not stop the loop, so the whole array is converted either way.
        fits = fits && in_device_range(p.x) && in_device_range(p.y);
        points[i] = POINT{device_coord(p.x), device_coord(p.y)};
    }
    return fits ? TRUE : FALSE;
}

// Device coordinates past 27 bits, or logical ones past the range of an int, fail the
// conversion; its points are then the nearest within that range.
BOOL DPtoLP(HDC hdc, POINT* points, int count) {
    DC* dc = dc_get(hdc);
    if (!dc || (!points && count > 0)) return FALSE;
    const DcState& st = dc->st;
    // Worked out once for all points. MM_TEXT does not use it and takes the exact sums in the loop
    // instead: viewport origin 10 and window origin 100 turn device 15 into 105.
    const PageMap m = inverse(page_map(st));
    bool fits = true;
    for (int i = 0; i < count; ++i) {
        const POINT d = points[i];
        MappedPoint p{static_cast<double>(d.x) - st.viewport_org.x + st.window_org.x,
                      static_cast<double>(d.y) - st.viewport_org.y + st.window_org.y};
        if (st.map_mode != MM_TEXT) p = MappedPoint{m.x.apply(d.x), m.y.apply(d.y)};
        fits = fits && in_device_range(d.x) && in_device_range(d.y) && in_logical_range(p.x) && in_logical_range(p.y);
        points[i] = POINT{logical_coord(p.x), logical_coord(p.y)};
    }
    return fits ? TRUE : FALSE;
}

// The position is kept in logical units, unmapped, so a later change of the mapping moves the
// place it stands for on the device.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) { return put_point(hdc, &DcState::pos, x, y, old, false); }
BOOL GetCurrentPositionEx(HDC hdc, POINT* pos) { return get_point(hdc, &DcState::pos, pos); }

// --- objects --------------------------------------------------------------------------

HGDIOBJ GetStockObject(int index) {
    // The set is made on demand, because a program may ask for a stock object before any DC
    // exists.
    make_stock();
    if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
    return stock[index];
}

// In the object cases the new object is checked before the old one is let go, so a failed call
// leaves both the state and the counts alone. Selecting the object that is already selected lowers
// and raises the same count and ends where it began.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    DC* dc = dc_get(hdc);
    if (!dc || !object) return nullptr;
    DcState& st = dc->st;
    switch (HandleTable<DC>::kind_of(object)) {
    case HandleKind::pen: {
        Pen* p = pen_get(static_cast<HPEN>(object));
        if (!p) return nullptr;
        HPEN old = st.pen;
        adjust_selected(pen_get(old), -1);
        ++p->selected;
        st.pen = static_cast<HPEN>(object);
        return old;
    }
    case HandleKind::brush: {
        Brush* b = brush_get(static_cast<HBRUSH>(object));
        if (!b) return nullptr;
        HBRUSH old = st.brush;
        adjust_selected(brush_get(old), -1);
        ++b->selected;
        st.brush = static_cast<HBRUSH>(object);
        return old;
    }
    case HandleKind::font: {
        if (!font_valid(static_cast<HFONT>(object))) return nullptr;
        HFONT old = st.font;
        font_hold(old, -1);
        font_hold(static_cast<HFONT>(object), 1);
        st.font = static_cast<HFONT>(object);
        return old;
    }
    case HandleKind::bitmap: {
        Bitmap* b = bitmap_get(static_cast<HBITMAP>(object));
        // Other kinds of DC take their pixels from the screen, a printer or nowhere, so a bitmap
        // has no place in them.
        if (!b || dc->kind != DcKind::memory) return nullptr;
        // A bitmap lives in one DC at a time (the stock bitmap in any number).
        if (b->selected > 0 && !b->stock && st.bitmap != object) return nullptr;
        HBITMAP old = st.bitmap;
        adjust_selected(bitmap_get(old), -1);
        ++b->selected;
        st.bitmap = static_cast<HBITMAP>(object);
        return old;
    }
    case HandleKind::region: {
        // The region is copied into the DC, not held, so its owner may delete it at once. The
        // answer is the kind of the resulting clip in the shape of a handle, and must not be
        // passed on as an object.
        int kind = SelectClipRgn(hdc, static_cast<HRGN>(object));
        return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(kind));
    }
    // Palettes end up here as well; they are selected through SelectPalette.
    default: return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    DC* dc = dc_get(hdc);
    if (!dc) return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->st.pen;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_FONT: return dc->st.font;
    case OBJ_PAL: return dc->st.palette;
    case OBJ_BITMAP: return dc->st.bitmap;
    default: return nullptr;
    }
}

namespace {
// Deletes an object of a table unless it is a stock object (kept, success) or still
// selected into a DC (refused, so that no DC is left holding a dead object).
template <class T, class H> BOOL delete_from(HandleTable<T>& table, H handle) {
    T* o = table.get(handle);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    // The count includes saved states. Once the object is deselected and those states are gone, a
    // repeated delete goes through.
    if (o->selected > 0) return FALSE;
    table.remove(handle);
    return TRUE;
}
} // namespace

// A DC's handle falls to the default and is refused, because only DeleteDC gives back the counts
// its states hold.
BOOL DeleteObject(HGDIOBJ object) {
    switch (HandleTable<DC>::kind_of(object)) {
    case HandleKind::pen: return delete_from(pens(), static_cast<HPEN>(object));
    case HandleKind::brush: return delete_from(brushes(), static_cast<HBRUSH>(object));
    case HandleKind::bitmap: return delete_from(bitmaps(), static_cast<HBITMAP>(object));
    case HandleKind::palette: return delete_from(palettes(), static_cast<HPALETTE>(object));
    case HandleKind::font: return font_delete(static_cast<HFONT>(object)) ? TRUE : FALSE;
    case HandleKind::region: return region_delete(static_cast<HRGN>(object)) ? TRUE : FALSE;
    default: return FALSE;
    }
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    // Without a buffer the answer is the size needed. A buffer that is too small gets nothing and
    // the answer is 0, so the partial cases below pass an n already cut to the buffer.
    auto give = [&](const void* data, int n) {
        if (!out) return n;
        if (size < n) return 0;
        std::memcpy(out, data, static_cast<size_t>(n));
        return n;
    };
    switch (HandleTable<DC>::kind_of(object)) {
    case HandleKind::pen: {
        Pen* p = pen_get(static_cast<HPEN>(object));
        if (!p) return 0;
        LOGPEN lp{p->style, POINT{p->width, 0}, p->color};
        return give(&lp, sizeof(lp));
    }
    case HandleKind::brush: {
        Brush* b = brush_get(static_cast<HBRUSH>(object));
        if (!b) return 0;
        // A brush fills as much of a smaller buffer as there is room for.
        LOGBRUSH lb{b->style, b->color, static_cast<uintptr_t>(b->hatch)};
        // A buffer of 4 bytes receives just the style and the answer is 4.
        return give(&lb, out ? std::min(size, static_cast<int>(sizeof(lb))) : static_cast<int>(sizeof(lb)));
    }
    case HandleKind::bitmap: {
        Bitmap* b = bitmap_get(static_cast<HBITMAP>(object));
        if (!b) return 0;
        const Surface& s = b->surface;
        // Rows of a device bitmap are reported padded to 16 bits: 17 pixels at 1 bit give (17 +
        // 15) / 16 * 2 = 4 bytes. Only a DIB section hands out its pixels, from the lowest address
        // of its storage whatever the row order.
        BITMAP bm{0, s.width, s.height, static_cast<LONG>(b->dib ? dib_stride(s.width, s.bpp) : ((s.width * s.bpp + 15) / 16) * 2),
                  1, static_cast<WORD>(s.bpp), b->dib ? b->storage.data() : nullptr};
        // A DIB section given room for it answers its header and masks too (asked for the
        // size alone, it answers the size of the BITMAP). The header describes an upright
        // DIB of the section's size that counts its whole colour table; a 16-bit section
        // describes its bit fields (5-5-5 when it was made without), a 32-bit one only
        // those it was made with.
        if (!b->dib || !out || size < static_cast<int>(sizeof(DIBSECTION))) return give(&bm, sizeof(bm));
        // Zeroed first, so the masks stay zero at the depths that fill none below.
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b->dib_header;
        ds.dsBmih.biHeight = s.height;
        if (s.bpp <= 8) ds.dsBmih.biClrUsed = 1u << s.bpp;
        const bool fields = b->dib_header.biCompression == BI_BITFIELDS;
        if (s.bpp == 16) {
            const DWORD def16[3] = {0x7C00, 0x03E0, 0x001F};
            for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = fields ? s.masks[i] : def16[i];
            ds.dsBmih.biCompression = BI_BITFIELDS;
        } else if (s.bpp == 32 && fields) {
            for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = s.masks[i];
        }
        return give(&ds, sizeof(ds));
    }
    case HandleKind::palette: {
        Palette* p = palette_get(static_cast<HPALETTE>(object));
        if (!p) return 0;
        // The entry count, as much of it as there is room for.
        WORD n = static_cast<WORD>(p->entries.size());
        return give(&n, out ? std::min(size, static_cast<int>(sizeof(n))) : static_cast<int>(sizeof(n)));
    }
    case HandleKind::font: return font_object(static_cast<HFONT>(object), size, out);
    default: return 0;
    }
}

// The kind alone is not enough: the object is looked up as well, so a handle whose object has been
// deleted answers 0. Info, printer, window and screen DCs all count as OBJ_DC.
DWORD GetObjectType(HGDIOBJ object) {
    switch (HandleTable<DC>::kind_of(object)) {
    case HandleKind::pen: return pen_get(static_cast<HPEN>(object)) ? OBJ_PEN : 0;
    case HandleKind::brush: return brush_get(static_cast<HBRUSH>(object)) ? OBJ_BRUSH : 0;
    case HandleKind::bitmap: return bitmap_get(static_cast<HBITMAP>(object)) ? OBJ_BITMAP : 0;
    case HandleKind::palette: return palette_get(static_cast<HPALETTE>(object)) ? OBJ_PAL : 0;
    case HandleKind::font: return font_valid(static_cast<HFONT>(object)) ? OBJ_FONT : 0;
    case HandleKind::region: return region_get(static_cast<HRGN>(object)) ? OBJ_REGION : 0;
    case HandleKind::dc: {
        DC* dc = dc_get(static_cast<HDC>(object));
        if (!dc) return 0;
        return dc->kind == DcKind::memory ? OBJ_MEMDC : OBJ_DC;
    }
    default: return 0;
    }
}

// A pen of no style is the stock null pen; a negative width is taken as its size.
HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < static_cast<int>(PS_SOLID) || style > static_cast<int>(PS_INSIDEFRAME)) return nullptr;
    // The shared pen is returned whatever width and colour were asked for, and deleting it has no
    // effect.
    if (style == static_cast<int>(PS_NULL)) return static_cast<HPEN>(GetStockObject(NULL_PEN));
    auto p = std::make_unique<Pen>();
    p->style = static_cast<UINT>(style);
    // The size of INT_MIN does not fit an int and std::abs of it is undefined, so the largest int
    // stands in.
    p->width = width == INT_MIN ? INT_MAX : std::abs(width);
    p->color = color;
    return static_cast<HPEN>(pens().add(std::move(p)));
}

// The width of a LOGPEN is a point of which only x is used.
HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_unique<Brush>();
    b->color = color;
    return static_cast<HBRUSH>(brushes().add(std::move(b)));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    auto b = std::make_unique<Brush>();
    b->style = BS_HATCHED;
    b->hatch = hatch;
    b->color = color;
    // The tile is stored one byte per pixel in row order, so row 3, column 4 is at 3 * 8 + 4 = 28.
    b->pat_w = b->pat_h = 8;
    b->pattern_bits.resize(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The lines of the Windows hatch cells: row 3, column 4 and the two diagonals.
            bool h = y == 3, v = x == 4, f = x == y, bd = x + y == 7;
            // The last arm can only be HS_DIAGCROSS, since the range was checked at the start.
            bool on = hatch == HS_HORIZONTAL ? h
                    : hatch == HS_VERTICAL   ? v
                    : hatch == HS_FDIAGONAL  ? f
                    : hatch == HS_BDIAGONAL  ? bd
                    : hatch == HS_CROSS      ? (h || v)
                                             : (f || bd);
            b->pattern_bits[y * 8 + x] = on;
        }
    return static_cast<HBRUSH>(brushes().add(std::move(b)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    Bitmap* bm = bitmap_get(bitmap);
    if (!bm) return nullptr;
    auto b = std::make_unique<Brush>();
    b->style = BS_PATTERN;
    // The whole bitmap is the tile; its pixels are copied, so the brush keeps its pattern
    // when the bitmap changes or is deleted.
    const Surface& s = bm->surface;
    if (s.width <= 0 || s.height <= 0) return nullptr;
    b->mono_pattern = s.mono;
    b->pat_w = s.width;
    b->pat_h = s.height;
    const size_t n = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
    // Just one of the two vectors is filled, as mono_pattern tells: a mono bitmap gives bare bits
    // without colour, any other its pixels already turned into RGB.
    if (s.mono) b->pattern_bits.resize(n);
    else b->pattern.resize(n);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            uint32_t v = surface_get(s, x, y);
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
            if (s.mono) b->pattern_bits[at] = static_cast<uint8_t>(v & 1);
            else b->pattern[at] = value_to_rgb(s, v);
        }
    return static_cast<HBRUSH>(brushes().add(std::move(b)));
}

// lbHatch changes its meaning with the style: a hatch number for BS_HATCHED, a bitmap handle for
// BS_PATTERN. A null style yields the shared stock brush, and unknown styles give null.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    default: return nullptr;
    }
}

BOOL UnrealizeObject(HGDIOBJ object) {
    // Brushes take their origin when used; a palette is mapped afresh at its next realisation.
    if (Palette* p = palette_get(static_cast<HPALETTE>(object))) {
        // An empty mapping fails both early exits of RealizePalette, which forces a full pass. The
        // stock palette keeps its mapping because a realisation would not rebuild it.
        if (!p->stock) p->mapping.clear();
        return TRUE;
    }
    return brush_get(static_cast<HBRUSH>(object)) ? TRUE : FALSE;
}

// --- colours and palettes ------------------------------------------------------------

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    DC* dc = dc_get(hdc);
    if (!dc) return CLR_INVALID;
    Surface s;
    // An info DC, or one whose window has gone, answers for the screen's format.
    if (!dc_surface(*dc, &s)) screen_surface(&s);
    // Going to a pixel value and back gives the colour the surface can really show.
    return value_to_rgb(s, dc_color_value(*dc, s, color));
}

namespace {
// Comparing bytes is enough, since a PALETTEENTRY is four single bytes without padding. The test
// for empty keeps null data pointers away from memcmp.
bool same_entries(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}
} // namespace

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    // A palette needs at least one entry. The entries follow the header in memory, so the caller's
    // block must really hold palNumEntries of them.
    if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return nullptr;
    auto p = std::make_unique<Palette>();
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return static_cast<HPALETTE>(palettes().add(std::move(p)));
}

// The third argument is ignored. Selecting changes only this DC; the system palette stays as it is
// until RealizePalette.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    DC* dc = dc_get(hdc);
    Palette* p = palette_get(palette);
    if (!dc || !p) return nullptr;
    HPALETTE old = dc->st.palette;
    adjust_selected(palette_get(old), -1);
    ++p->selected;
    dc->st.palette = palette;
    return old;
}

UINT RealizePalette(HDC hdc) {
    DC* dc = dc_get(hdc);
    if (!dc) return 0;
    Palette* p = palette_get(dc->st.palette);
    // The stock palette holds the static colours at fixed places and needs no room in the system
    // palette.
    if (!p || p->stock) return 0;
    Screen& scr = screen();
    // On a true-colour screen the mapping is the entries' own indices, whatever they hold.
    if (scr.bits_per_pixel != 8 && p->realised_depth == scr.bits_per_pixel && !p->mapping.empty() &&
        p->mapping.size() == p->entries.size())
        return 0;
    if (!p->mapping.empty() && p->realised_depth == scr.bits_per_pixel && p->realised_use == system_palette_use &&
        same_entries(p->realised_entries, p->entries) &&
        std::equal(p->realised_system.begin(), p->realised_system.end(), scr.palette, scr.palette + 256))
        return 0;
    // What this pass is based on is stored with the palette, so the next call can tell whether
    // anything has changed. If another palette has altered the screen's entries since, the
    // comparison above fails and the mapping is rebuilt.
    p->realised_entries = p->entries;
    p->realised_use = system_palette_use;
    p->realised_depth = scr.bits_per_pixel;
    p->mapping.assign(p->entries.size(), 0);
    if (scr.bits_per_pixel != 8) {
        // The mapping holds bytes, so entry 300 is stored as 44.
        for (size_t i = 0; i < p->entries.size(); ++i) p->mapping[i] = static_cast<uint8_t>(i & 0xFF);
        p->realised_system.assign(scr.palette, scr.palette + 256);
        return 0;
    }
    // The palette takes the free entries of the system palette afresh; colours already
    // there are shared, explicit entries name a system index, the rest fall back to
    // the nearest colour once the free entries run out.
    int lo = system_palette_use == SYSPAL_NOSTATIC ? 1 : kStaticLow;
    // lo to hi is half open: 10 to 245 while the statics are kept, 1 to 254 when a program takes
    // them over.
    int hi = system_palette_use == SYSPAL_NOSTATIC ? 255 : 256 - kStaticLow;
    // Starting again at lo lets this palette overwrite what an earlier one put there; the palette
    // realised last wins.
    system_palette_next = lo;
    UINT changed = 0;
    for (size_t i = 0; i < p->entries.size(); ++i) {
        const PALETTEENTRY& e = p->entries[i];
        if (e.peFlags & PC_EXPLICIT) {
            // The low byte of the index is peRed, so a red of 12 means system index 12, with no
            // colour compared.
            p->mapping[i] = static_cast<uint8_t>((e.peRed | (e.peGreen << 8)) & 0xFF);
            continue;
        }
        COLORREF c = RGB(e.peRed, e.peGreen, e.peBlue);
        int found = -1;
        if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED)))
            for (int k = 0; k < 256 && found < 0; ++k) {
                // Only entries that will keep their colour may be shared: those outside the free
                // range and those claimed in this pass. With lo at 10 and the next free entry at
                // 12, these are 0 to 11 and 246 to 255. The others may still hold a former
                // palette's colours and be overwritten later in the loop.
                bool taken = (k < lo || k >= hi) || k < system_palette_next;
                if (taken && scr.palette[k] == c) found = k;
            }
        if (found < 0 && system_palette_next < hi) {
            found = system_palette_next++;
            // An entry that already holds the colour is claimed but not counted, so the count
            // covers real changes alone.
            if (scr.palette[found] != c) {
                scr.palette[found] = c;
                ++changed;
            }
        }
        // By now the free range is used up, so the search over all 256 entries cannot pick one
        // that is about to change.
        if (found < 0) found = nearest_in(scr.palette, 256, c);
        p->mapping[i] = static_cast<uint8_t>(found);
    }
    p->realised_system.assign(scr.palette, scr.palette + 256);
    // Pixels already drawn hold indices, so new palette entries recolour them without any drawing;
    // the whole screen has to be shown again. The hook is told which window caused it, or null for
    // a DC without one.
    if (changed) {
        screen_touch();
        if (window_hooks.palette_changed) window_hooks.palette_changed(dc->hwnd);
    }
    return changed;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    Palette* p = palette_get(palette);
    if (!p) return 0;
    UINT n = static_cast<UINT>(p->entries.size());
    if (!out) return n;
    if (start >= n) return 0;
    // start is below n here, so the difference cannot wrap. With 256 entries, a start of 250 and a
    // count of 10, 6 are copied.
    count = std::min(count, n - start);
    std::copy_n(p->entries.begin() + start, count, out);
    return count;
}

// Only the entries change. On an 8-bit screen the old mapping stays in use until the next
// RealizePalette, which notices the difference and maps them anew.
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* in) {
    Palette* p = palette_get(palette);
    if (!p || p->stock || !in) return 0;
    UINT n = static_cast<UINT>(p->entries.size());
    if (start >= n) return 0;
    count = std::min(count, n - start);
    std::copy_n(in, count, p->entries.begin() + start);
    return count;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* out) {
    if (!dc_get(hdc)) return 0;
    Screen& scr = screen();
    // Only an 8-bit screen has a system palette to read; at other depths the answer is 0 even
    // without a buffer.
    if (scr.bits_per_pixel != 8) return 0;
    if (!out) return 256;
    if (start >= 256) return 0;
    count = std::min<UINT>(count, 256 - start);
    for (UINT i = 0; i < count; ++i) {
        COLORREF c = scr.palette[start + i];
        out[i] = PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0};
    }
    return count;
}

// Affects every DC, although it is asked through one. Nothing is remapped here: each palette picks
// the new range up at its next realisation.
UINT SetSystemPaletteUse(HDC hdc, UINT use) {
    if (!dc_get(hdc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) return SYSPAL_ERROR;
    UINT old = system_palette_use;
    system_palette_use = use;
    return old;
}

UINT GetSystemPaletteUse(HDC hdc) { return dc_get(hdc) ? system_palette_use : SYSPAL_ERROR; }

// The answer is an index into this palette, not into the system palette. The top byte of the
// colour is ignored.
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    Palette* p = palette_get(palette);
    if (!p || p->entries.empty()) return CLR_INVALID;
    std::vector<COLORREF> t;
    for (const PALETTEENTRY& e : p->entries) t.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
    return static_cast<UINT>(nearest_in(t.data(), static_cast<int>(t.size()), color & 0xFFFFFF));
}

// --- clipping ---------------------------------------------------------------------------

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

namespace {
// The clip region a DC without one has: the whole of its surface, in device coordinates.
Region device_area(DC& dc) {
    Surface s;
    // Without a surface there is no size to start from, so a rectangle across the 16-bit
    // coordinate range stands for the device.
    if (!dc_surface(dc, &s)) return region_rect(RECT{-32768, -32768, 32767, 32767});
    const POINT o = dc_origin(dc);
    // Shifted back by the origin, because a stored clip is relative to the DC. A window at 100,50
    // on a 640 by 480 screen gives -100,-50 to 540,430.
    return region_rect(RECT{-o.x, -o.y, s.width - o.x, s.height - o.y});
}
} // namespace

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    DC* dc = dc_get(hdc);
    if (!dc) return ERROR;
    Region* r = region_get(rgn);
    // Only a null handle with RGN_COPY removes the clip. A handle that does not resolve, or null
    // with another mode, is an error and leaves the clip alone.
    if (!rgn && mode == RGN_COPY) {
        dc->st.clip.reset();
    } else {
        if (!r || mode < RGN_AND || mode > RGN_COPY) return ERROR;
        if (mode == RGN_COPY || !dc->st.clip) {
            // Combining with "no clip" starts from the whole device.
            if (mode != RGN_COPY) {
                dc->st.clip = region_combine(device_area(*dc), *r, mode);
            } else {
                // The region is copied in device units without any mapping, so later changes to
                // the caller's region or to the map mode do not affect it.
                dc->st.clip = *r;
            }
        } else {
            dc->st.clip = region_combine(*dc->st.clip, *r, mode);
        }
    }
    Surface s;
    // The new clip is already stored at this point and applies once the DC has a surface again.
    if (!dc_surface(*dc, &s)) return NULLREGION;
    const std::vector<RECT> visible = visible_rects_of(*dc);
    RECT single;
    if (single_rect_clip(*dc, s, visible, &single))
        return single.left < single.right && single.top < single.bottom ? SIMPLEREGION : NULLREGION;
    return region_kind(effective_clip(*dc, s, visible));
}

namespace {
int clip_with_rect(HDC hdc, int l, int t, int r, int b, int mode) {
    DC* dc = dc_get(hdc);
    if (!dc) return ERROR;
    // The corners are mapped to device units now and sorted below, since a flipped axis swaps top
    // and bottom. The stored clip no longer depends on the mapping in force.
    POINT a = lp_to_dp(dc->st, l, t), c = lp_to_dp(dc->st, r, b);
    Region rr = region_rect(RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)});
    if (!dc->st.clip && mode == RGN_AND) {
        // Without a clip region nothing is cut away: the rectangle becomes the clip region
        // as it is, parts off the surface included, so that moving it later brings them in.
        dc->st.clip = rr;
    } else {
        // Excluding needs something to cut from, so a DC without a clip starts from its whole
        // device area.
        Region base = dc->st.clip ? *dc->st.clip : device_area(*dc);
        dc->st.clip = region_combine(base, rr, mode);
    }
    // The answer describes the effective clip, window cover included, and so can be NULLREGION
    // although the stored clip is not empty.
    return region_kind(dc_clip(*dc));
}
} // namespace

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) { return clip_with_rect(hdc, l, t, r, b, RGN_AND); }
int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) { return clip_with_rect(hdc, l, t, r, b, RGN_DIFF); }

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    DC* dc = dc_get(hdc);
    if (!dc) return ERROR;
    // Without a clip region there is nothing to move, and the call just reports the current clip.
    if (dc->st.clip) {
        const POINT d = mapped_offset(dc->st, dx, dy);
        if (!region_offset(*dc->st.clip, d.x, d.y)) return ERROR;
    }
    return region_kind(dc_clip(*dc));
}

int GetClipBox(HDC hdc, RECT* box) {
    DC* dc = dc_get(hdc);
    if (!dc || !box) return ERROR;
    Region eff = dc_clip(*dc);
    RECT b = region_box(eff);
    POINT o = dc_origin(*dc);
    // The effective clip is in surface coordinates, so the origin is taken off before the corners
    // go through the reverse mapping.
    POINT p[2] = {{b.left - o.x, b.top - o.y}, {b.right - o.x, b.bottom - o.y}};
    // The device box's corners in logical units, as they come: with a flipped axis the
    // top lies below the bottom.
    DPtoLP(hdc, p, 2);
    *box = RECT{p[0].x, p[0].y, p[1].x, p[1].y};
    return region_kind(eff);
}

// Copies the clip set by the program, without the paint clip or the window's cover. 0 means there
// is none and leaves the given region untouched; -1 means a bad handle.
int GetClipRgn(HDC hdc, HRGN rgn) {
    DC* dc = dc_get(hdc);
    Region* r = region_get(rgn);
    if (!dc || !r) return -1;
    if (!dc->st.clip) return 0;
    *r = *dc->st.clip;
    return 1;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    DC* dc = dc_get(hdc);
    if (!dc || !rect) return FALSE;
    POINT a = lp_to_dp(dc->st, rect->left, rect->top), c = lp_to_dp(dc->st, rect->right, rect->bottom);
    POINT o = dc_origin(*dc);
    Region eff = dc_clip(*dc);
    // The corners are sorted for flipped axes and shifted by the origin, to match the surface
    // coordinates of dc_clip. A single pixel in common is enough to count as visible.
    RECT d{std::min(a.x, c.x) + o.x, std::min(a.y, c.y) + o.y, std::max(a.x, c.x) + o.x, std::max(a.y, c.y) + o.y};
    return region_combine(eff, region_rect(d), RGN_AND).rects.empty() ? FALSE : TRUE;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    RECT r{x, y, x + 1, y + 1};
    DC* dc = dc_get(hdc);
    if (!dc) return FALSE;
    POINT p = lp_to_dp(dc->st, x, y);
    POINT o = dc_origin(*dc);
    Region eff = dc_clip(*dc);
    // The point becomes one device pixel: 5,5 in a window at 100,50 is tested as 105,55 to 106,56,
    // right and bottom edges excluded.
    r = RECT{p.x + o.x, p.y + o.y, p.x + o.x + 1, p.y + o.y + 1};
    return region_combine(eff, region_rect(r), RGN_AND).rects.empty() ? FALSE : TRUE;
}

} // namespace win
