// Drawing primitives of display lists, Calc-icon drawing and the shape display objects:
// a DrawState turned into pens, brushes and raster operations; thick lines and
// arrowheads; and the geometric hit tests of shapes against a small hit square.
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "platform/win.h"
#include "store/nd.h"
#include "store/rm.h"

#include <cstdint>

// The drawing state of shapes. Its stored form is 48 bytes: the fields of
// GFX_DRAW_STATE_LAYOUT, the fill pattern at GFX_FILL_PATTERN_AT and the pen pattern at
// GFX_PEN_PATTERN_AT (gfx_store_draw_state).
struct DrawState {
    int8_t ink;          // 0-4; other values leave the dc's raster operation as it is
    uint8_t options;     // GFX_CLOSE_POLYGONS
    uint8_t flag2;       // set and cleared by display lists, not read by drawing
    uint8_t arrowheads;  // GFX_ARROW_START | GFX_ARROW_END
    uint16_t fill_on;
    win::COLORREF fill_color;     // clear bits of the fill pattern, and solid fills
    win::COLORREF fill_bk_color;  // set bits of the fill pattern
    int32_t reserved;
    uint8_t fill_pattern[8];  // 8 x 8 monochrome, one byte a row; all 0 = solid
    uint16_t pen_on;
    int16_t pen_width;
    int16_t pen_height;
    win::COLORREF pen_color;
    win::COLORREF pen_bk_color;
    uint8_t pen_pattern[8];  // all 0 = solid, all 0xFF = the background (white) pen
};

constexpr int GFX_DRAW_STATE_SIZE = 48;
constexpr unsigned GFX_FILL_PATTERN_AT = 18;
constexpr unsigned GFX_PEN_PATTERN_AT = 40;
inline constexpr auto GFX_DRAW_STATE_LAYOUT = layout::table<DrawState, GFX_DRAW_STATE_SIZE>(
    layout::s8("ink", 0, &DrawState::ink), layout::u8("options", 1, &DrawState::options),
    layout::u8("flag2", 2, &DrawState::flag2), layout::u8("arrowheads", 3, &DrawState::arrowheads),
    layout::u16("fill_on", 4, &DrawState::fill_on), layout::u32("fill_color", 6, &DrawState::fill_color),
    layout::u32("fill_bk_color", 10, &DrawState::fill_bk_color), layout::s32("reserved", 14, &DrawState::reserved),
    layout::u16("pen_on", 26, &DrawState::pen_on), layout::s16("pen_width", 28, &DrawState::pen_width),
    layout::s16("pen_height", 30, &DrawState::pen_height), layout::u32("pen_color", 32, &DrawState::pen_color),
    layout::u32("pen_bk_color", 36, &DrawState::pen_bk_color));
constexpr uint8_t GFX_CLOSE_POLYGONS = 0x08;
constexpr uint8_t GFX_ARROW_START = 1, GFX_ARROW_END = 2;

// A display's graphics held for drawing stretched into a rectangle (zooming).
struct ZoomPicture {
    RecordId record;
    MemHandle stream;  // the loaded record
    int slot;
    NodeId icon;
    win::RECT bounds;  // the stream's bounds moved to (0, 0)
};

// The program's patterns.
extern const uint8_t GFX_PATTERN_SOLID[8];
extern const uint8_t GFX_PATTERN_BACKGROUND[8];
extern const uint8_t GFX_PATTERN_GRAY_A[8];
extern const uint8_t GFX_PATTERN_GRAY_B[8];

// A colour as handed to the graphics interface: palette-relative, so that a palette device
// uses the installed palette (a true-colour device takes the colour itself).
win::COLORREF gfx_palette_color(win::COLORREF color);

// Ink 4, options 1, fill and pen on, black on white, solid patterns, pen 1 x 1.
void gfx_init_draw_state(DrawState* state);
// The stored 48-byte form, little endian, field by field.
void gfx_store_draw_state(const DrawState* state, uint8_t* out);
void gfx_load_draw_state(const uint8_t* in, DrawState* state);

// The primitives answer 1 when they drew (or had nothing to draw), 0 when a pen or brush
// could not be made. `background` is the drawing background colour (ink 3).
int gfx_draw_rect(win::HDC dc, const DrawState* state, const win::RECT* rect, win::COLORREF background);
int gfx_draw_oval(win::HDC dc, const DrawState* state, const win::RECT* rect, win::COLORREF background);
int gfx_draw_round_rect(win::HDC dc, const DrawState* state, const win::RECT* rect, int corner_width,
                        int corner_height, win::COLORREF background);
int gfx_draw_pie(win::HDC dc, const DrawState* state, const win::RECT* rect, win::POINT start, win::POINT end,
                 win::COLORREF background);
int gfx_draw_arc(win::HDC dc, const DrawState* state, const win::RECT* rect, win::POINT start, win::POINT end,
                 win::COLORREF background);
int gfx_draw_polygon(win::HDC dc, const DrawState* state, const win::POINT* points, int count,
                     win::COLORREF background);
int gfx_draw_line(win::HDC dc, const DrawState* state, int x1, int y1, int x2, int y2, win::COLORREF background);
// The rect outlined with the dc's current pen and no brush.
void gfx_frame_rect(win::HDC dc, const win::RECT* rect);
// The rect a line occupies with its pen width and arrowheads.
void gfx_line_rect(win::RECT* out, int x1, int y1, int x2, int y2, int pen_width, int arrowheads);

// MM_TEXT with the window and viewport origins at 0.
void gfx_reset_mapping(win::HDC dc);
// MM_ANISOTROPIC mapping the logical rect onto the device rect.
void gfx_map_rect(win::HDC dc, const win::RECT* device, const win::RECT* logical);

void gfx_set_window_origin(win::HDC dc, int x, int y);
win::POINT gfx_get_window_origin(win::HDC dc);
void gfx_offset_window_origin(win::HDC dc, int dx, int dy);

// Hit tests of a hit square against shapes; non-zero for a hit. `pen` is the pen's
// width (cx) and height (cy), 0 x 0 without a pen.
int hit_rects_touch(const win::RECT* hit, const win::RECT* rect);
int hit_rect(const win::RECT* hit, const win::RECT* rect, win::SIZE pen, int filled);
int hit_oval(const win::RECT* hit, const win::RECT* rect, win::SIZE pen, int filled);
int hit_line(const win::RECT* hit, win::POINT p1, win::POINT p2, win::SIZE pen);
// `edge` (may be null) gets the index of the edge hit, -1 for a hit inside.
int hit_polygon(const win::RECT* hit, int count, const win::POINT* points, const win::RECT* bounds, win::SIZE pen,
                int filled, int* edge);

// Loads the graphics record of a Display or Interaction icon (its library icon's when it
// is linked) into `out`: 0; 2 when the icon has no graphics, 4 when memory is short, 15
// when the record cannot be loaded, 3 when it is no display list.
int32_t gfx_load_zoom_picture(NodeId icon, ZoomPicture* out);
// Draws the picture stretched onto the target rect (logical coordinates of the dc) and
// puts the dc's mapping back as it was: 0, or the drawing's answer.
int32_t gfx_draw_zoom_picture(win::HDC dc, const win::RECT* target, const ZoomPicture* picture);
void gfx_free_zoom_picture(ZoomPicture* picture);
