// Internals of the drawing layer shared by its source files: surfaces, objects, device
// contexts and the painting core. Not for the system's own code.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/handles.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace win::gdi {

// A rectangle of pixels of one format. Pixel values are the device's own: palette
// indices up to 8 bits, packed words of 16 bits, 0x00RRGGBB of 24 and 32 bits (or the
// bitfield masks when they are set). `bits` points at the top row; `pitch` is negative
// for bottom-up memory.
struct Surface {
    int width = 0;
    int height = 0;
    int bpp = 32;
    uint8_t* bits = nullptr;
    ptrdiff_t pitch = 0;
    const COLORREF* table = nullptr;  // colour table (RGB values) up to 8 bits
    int table_size = 0;
    uint32_t masks[3] = {0, 0, 0};    // red, green, blue masks of 16 and 32 bits; 0 = default
    bool mono = false;                 // a 1-bit device bitmap: 0 black, 1 white, converted by DC colours

    uint8_t* row(int y) const { return bits + pitch * y; }
};

uint32_t surface_get(const Surface& s, int x, int y);
void surface_put(const Surface& s, int x, int y, uint32_t v);
// The mask of the bits a pixel value holds.
uint32_t value_mask(int bpp);
COLORREF value_to_rgb(const Surface& s, uint32_t v);
uint32_t rgb_to_value(const Surface& s, COLORREF c);
// The index of the table entry nearest to a colour (squared distance, first wins ties).
int nearest_in(const COLORREF* table, int size, COLORREF c);
// The device value of a pixel of an image moved onto a surface. An index surface takes
// the table entry nearest to the colour with each channel first reduced to five bits
// (the middle of its step of eight), as the system matches image colours; other
// surfaces as rgb_to_value.
uint32_t image_rgb_to_value(const Surface& s, COLORREF c);
// The index of the table entry nearest to an image colour, reduced as above.
int nearest_image_color(const COLORREF* table, int size, COLORREF c);

// Binary and ternary raster operations on device values, bit by bit.
uint32_t rop2_apply(int rop2, uint32_t pen, uint32_t dest);
uint32_t rop3_apply(uint8_t rop, uint32_t pat, uint32_t src, uint32_t dest);
inline bool rop3_uses_source(uint8_t rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
inline bool rop3_uses_pattern(uint8_t rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }

// --- regions --------------------------------------------------------------------------
// A set of pixels as sorted, banded, non-overlapping rectangles.
struct Region {
    std::vector<RECT> rects;
};
Region region_rect(const RECT& r);
Region region_combine(const Region& a, const Region& b, int mode);
RECT region_box(const Region& r);
int region_kind(const Region& r);
// Moves a region; false, leaving it unmoved, when a coordinate would leave the range of
// 32-bit coordinates.
bool region_offset(Region& r, int dx, int dy);
Region* region_get(HRGN rgn);
bool region_delete(HRGN rgn);
// The first column of each row of the top half of an ellipse w x h pixels, 2 <= w, h <=
// kEllipseStepLimit, stepped in integers from the middle rows to the tips; the bottom half
// mirrors it and an odd middle row is whole.
constexpr long long kEllipseStepLimit = 1LL << 16;
std::vector<long long> ellipse_insets(long long w, long long h);
// The spans [xa, xb) that polygons filled in a fill mode (ALTERNATE or WINDING) cover on
// each row y of [y0, y1), in order of rows and columns. Each pixel is sampled at its top
// left corner, the point that carries its coordinates: a pixel on a left or top edge is
// in, one on a right or bottom edge out. Each row visits only the edges that cross it.
void polygon_spans(const std::vector<std::vector<POINT>>& polys, int mode, int y0, int y1,
                   const std::function<void(int y, int xa, int xb)>& out);

// --- objects --------------------------------------------------------------------------
// Pixel storage. A surface of a megabyte or more (a screen's layers) is drawn on and copied
// in strips a few pixels wide that cross hundreds of rows, each row on a page of its own:
// its bytes start on a 2 MiB boundary and are asked of the system as huge pages, so that
// the rows of a strip share a few address translations instead of taking one each.
constexpr size_t kHugePixelStorage = size_t{1} << 20;
uint8_t* pixel_storage_allocate(size_t bytes);
void pixel_storage_free(uint8_t* bytes, size_t size);
template <class T> struct PixelAllocator {
    static_assert(sizeof(T) == 1);
    using value_type = T;
    PixelAllocator() = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) {}
    T* allocate(size_t n) { return reinterpret_cast<T*>(pixel_storage_allocate(n)); }
    void deallocate(T* p, size_t n) { pixel_storage_free(reinterpret_cast<uint8_t*>(p), n); }
    template <class U> bool operator==(const PixelAllocator<U>&) const { return true; }
};
using PixelStorage = std::vector<uint8_t, PixelAllocator<uint8_t>>;

struct Bitmap {
    Surface surface;
    PixelStorage storage;
    std::vector<COLORREF> colors;
    bool dib = false;     // a DIB section: the caller sees the bits
    BITMAPINFOHEADER dib_header{};  // a DIB section's header as created, its image size filled in
    int selected = 0;     // DCs that hold it
    bool stock = false;
};

struct Pen {
    UINT style = PS_SOLID;
    int width = 0;
    COLORREF color = 0;
    int selected = 0;
    bool stock = false;
};

struct Brush {
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    // The pattern, rows top-down, as big as the bitmap it was made from (8 x 8 for a
    // hatch): the colours of a colour pattern, or the bits of a monochrome one or a hatch.
    bool mono_pattern = false;
    int pat_w = 0, pat_h = 0;
    std::vector<COLORREF> pattern;
    std::vector<uint8_t> pattern_bits;
    int selected = 0;
    bool stock = false;
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
    std::vector<uint8_t> mapping;  // entry -> system palette index after realisation
    // What the last realisation was made from and left: the entries, the system palette
    // after it (empty before the first), its use and the screen's depth. Realising again
    // while all of them are unchanged maps the same and changes nothing.
    std::vector<PALETTEENTRY> realised_entries;
    std::vector<COLORREF> realised_system;
    UINT realised_use = 0;
    int realised_depth = 0;
    int selected = 0;
    bool stock = false;
};

// Fonts (text.cpp).
HFONT font_stock(int index);
bool font_valid(HFONT font);
void font_hold(HFONT font, int delta);
bool font_delete(HFONT font);
int font_object(HFONT font, int size, void* out);

Bitmap* bitmap_get(HBITMAP h);
Pen* pen_get(HPEN h);
Brush* brush_get(HBRUSH h);
Palette* palette_get(HPALETTE h);
HBITMAP bitmap_add(std::unique_ptr<Bitmap> b);
// A bitmap's surface; device bitmaps of the 8-bit screen's format show the system palette.
Surface bitmap_surface(const Bitmap& b);
// Allocates a bitmap of a format (1, 4, 8, 16, 24 or 32 bits); null when too large.
std::unique_ptr<Bitmap> bitmap_make(int width, int height, int bpp, bool top_down);

// --- device contexts ------------------------------------------------------------------
enum class DcKind { screen, window, memory, info, printer };

// A printer's page and document (print/print.cpp): printer DCs draw on its page, printer
// information contexts only read its capabilities.
struct PrinterJob;
// The printer that CreateDCA or CreateICA names by driver, device and port, with the
// settings record (or its defaults); null when there is no such printer.
std::shared_ptr<PrinterJob> printer_open(LPCSTR driver, LPCSTR device, LPCSTR port, const void* settings);
bool printer_surface(PrinterJob& job, Surface* out);
int printer_caps(const PrinterJob& job, int index);

struct DcState {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    HPALETTE palette = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF text = RGB(0, 0, 0);
    COLORREF bk = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretch_mode = BLACKONWHITE;
    int fill_mode = ALTERNATE;
    int arc_direction = AD_COUNTERCLOCKWISE;
    UINT text_align = 0;
    int char_extra = 0;
    POINT brush_org{0, 0};
    POINT pos{0, 0};
    int map_mode = MM_TEXT;
    POINT window_org{0, 0};
    SIZE window_ext{1, 1};
    POINT viewport_org{0, 0};
    SIZE viewport_ext{1, 1};
    std::optional<Region> clip;  // device coordinates
};

struct DC {
    DcKind kind = DcKind::screen;
    HWND hwnd = nullptr;
    bool client_only = true;
    std::optional<RECT> paint_clip;  // BeginPaint: the update rectangle, device coordinates
    std::shared_ptr<PrinterJob> printer;  // printer DCs and information contexts
    DcState st;
    std::vector<DcState> saved;
};

DC* dc_get(HDC hdc);
// The surface a DC draws on (the screen or its selected bitmap).
bool dc_surface(DC& dc, Surface* out);
// The offset of device coordinates in the surface.
POINT dc_origin(const DC& dc);
// The pixels a DC may touch, in surface coordinates.
Region dc_clip(DC& dc);
// After drawing within `rect` (surface coordinates) on a DC of the screen: the screen's
// record of what was drawn; nothing for a memory DC.
void dc_touched(DC& dc, const RECT& rect);
// Mapping of logical coordinates to device coordinates and lengths.
POINT lp_to_dp(const DcState& st, int x, int y);
// A mapped coordinate rounded to the nearest unit, halves towards +infinity.
LONG round_mapped(double v);
int scale_x(const DcState& st, int len);
int scale_y(const DcState& st, int len);
// A move by logical units as device units.
POINT mapped_offset(const DcState& st, int dx, int dy);
// A pen width in logical units as device pixels.
int mapped_width(const DcState& st, int len);
// A COLORREF as a device value of the DC's surface (palette-relative forms included).
uint32_t dc_color_value(DC& dc, const Surface& s, COLORREF c);

// --- painting ---------------------------------------------------------------------------
// What fills pixels: one device value or a brush pattern tiled from the brush origin,
// combined with the destination by a binary raster operation.
struct Paint {
    bool none = false;
    uint32_t solid = 0;
    bool patterned = false;
    int pat_w = 0, pat_h = 0;
    std::vector<uint32_t> pat;      // device values, rows top-down
    std::vector<uint8_t> pat_skip;  // hatch gaps drawn transparently (empty for no gaps)
    POINT org{0, 0};
    int rop2 = R2_COPYPEN;
    // The pattern's row for device row y and its cell for device column x on that row
    // (device coordinates of the DC, not of its surface).
    int pat_row(int y) const { return ((y - org.y) % pat_h + pat_h) % pat_h; }
    size_t pat_at(int row, int x) const {
        return static_cast<size_t>(row) * static_cast<size_t>(pat_w) +
               static_cast<size_t>(((x - org.x) % pat_w + pat_w) % pat_w);
    }
    bool pat_gap(size_t at) const { return !pat_skip.empty() && pat_skip[at]; }
};
Paint paint_pen(DC& dc, const Surface& s);
Paint paint_brush(DC& dc, const Surface& s, HBRUSH brush);

// A coverage mask over a device-coordinate box, painted in one pass so that every pixel
// gets the raster operation once.
struct Mask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint8_t> bits;
    void init(int x, int y, int width, int height);
    void set(int x, int y) {
        x -= x0;
        y -= y0;
        if (x >= 0 && y >= 0 && x < w && y < h) bits[static_cast<size_t>(y) * w + x] = 1;
    }
    void span(int y, int xa, int xb);  // [xa, xb)
    bool get(int x, int y) const {
        x -= x0;
        y -= y0;
        return x >= 0 && y >= 0 && x < w && y < h && bits[static_cast<size_t>(y) * w + x];
    }
};

// Paints spans of device coordinates [x0, x1) on row y through the clip.
struct Painter {
    DC* dc = nullptr;
    Surface s;
    POINT origin{0, 0};
    Region clip;
    // The clip's rects lie in bands from top to bottom (as regions hold them), so that a
    // row finds those that cross it without looking at the others.
    bool banded = false;
    bool ok = false;
    // The bounds of the spans painter_span painted, in surface coordinates.
    RECT spans{0, 0, 0, 0};
};
bool painter_begin(Painter& p, DC& dc);
void painter_span(Painter& p, int y, int x0, int x1, const Paint& paint);
// painter_span over each row of [y0, y1).
void painter_fill(Painter& p, int y0, int y1, int x0, int x1, const Paint& paint);
void painter_mask(Painter& p, const Mask& m, const Paint& paint);
// After painting: the DC's surface was drawn on within the clip (whatever wrote to it).
void painter_end(Painter& p);
// After painting only within `bounds` (surface coordinates), such as the spans.
void painter_end(Painter& p, const RECT& bounds);

// Device-independent bitmaps: the decoded pixels as RGB rows top-down.
struct DibImage {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    std::vector<uint8_t> valid;  // empty, or 0 where a run-length delta skipped a pixel
};
struct DibHeader {
    int width = 0;
    int height = 0;  // absolute
    bool top_down = false;
    int bpp = 0;
    DWORD compression = BI_RGB;
    DWORD size_image = 0;
    int colors_used = 0;
    uint32_t masks[3] = {0, 0, 0};
    std::vector<COLORREF> table;
    size_t header_bytes = 0;
};
// Parses a stored BITMAPINFO of `size` bytes (header, masks and colour table);
// palette-relative tables are resolved through the DC's palette. False for a header it
// cannot decode or that runs past the bytes.
bool dib_parse(const uint8_t* data, size_t size, UINT usage, DC* dc, DibHeader* out);
// How run-length data is decoded for a call that draws it. Cleared: the pixels the data
// skips take colour 0 of the table, and a 4-bit run of odd length also fills the rest of
// its last byte (the next run overwrites it), as an image decoded into a cleared buffer
// before it is cut, stretched or mirrored; otherwise skipped pixels are marked invalid and
// keep the destination. Width: the columns decoded, at least the image's; a run past the
// image's right edge is kept up to it.
struct RleLayout {
    bool cleared = false;
    int width = 0;
};
// Decodes the bits (all rows); `size` is the number of bytes available. False when
// uncompressed rows run past the bytes; run-length data is decoded as far as it validly
// goes.
bool dib_decode(const DibHeader& h, const uint8_t* bits, size_t size, DibImage* out, const RleLayout& rle = {});
// The bytes a stored DIB of this header needs (uncompressed).
size_t dib_stride(int width, int bpp);
// The colours that 1-, 4- and 8-bit images reduce to: black and white; the 16 colours
// of the standard display; the 20 static colours, a 6 x 6 x 6 cube and grays.
std::vector<COLORREF> dib_reduction_table(int bpp);
// Run-length encoding of rows of 4- or 8-bit indices (bottom-up order as stored).
std::vector<uint8_t> dib_rle_encode(const std::vector<uint8_t>& indices, int width, int height,
                                    int bpp);

// Applies a source of device values to a destination rectangle with a ternary raster
// operation (blit.cpp), used by BitBlt, StretchBlt and the DIB calls.
struct BlitSource {
    const Surface* surface = nullptr;      // a device surface, or
    const DibImage* image = nullptr;       // decoded DIB pixels
    COLORREF src_bk = RGB(255, 255, 255);  // source DC background (colour to mono)
    bool spare_byte = false;               // the surface is a 32-bit DIB's rows: the top byte is unused
    bool exact_colors = false;             // the image's colours (palette entries) meet a colour table unreduced
};
bool blit(DC& dest, int x, int y, int w, int h, const BlitSource& src, int sx, int sy, int sw,
          int sh, DWORD rop);

} // namespace win::gdi
