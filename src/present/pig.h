// Display-list graphics (PigStream): the stored form of a display's shapes, colours,
// pens, bitmaps, embedded text and OLE objects, and the interpreter that walks a stream
// through a table of handler procedures, one slot per opcode. Drawing, caching, masking
// and hit testing are such tables; the attribute handlers that set the drawing state are
// shared by all of them (pig_init_attribute_table).
//
// Byte format, little endian. An element is a u16 opcode followed by its data; its length
// comes from the length table L (pig_length_entry): L > 0 is a fixed total length in
// bytes; L <= 0 marks a variable element whose i32 at +2 is its total length, with -L
// bytes of fixed head. The first element is the 42-byte header (opcode 0): "PIG\0" at +2,
// "WIN\0" at +6, "001\0" at +10, i32 element count (header included) at +14, i32 total
// length at +18, i32 0 at +22, bounds (4 x i16 left, top, right, bottom) at +26 and again
// at +34 (the copy that drawing places the stream by). Colours in elements are three bytes
// red, green, blue at +2, +3, +4. Coordinates are i16.
//
// The walk reads the stream in place and checks every element against the stream's
// length (the header's total, and never past the block) and against its fixed head; a
// damaged element stops the walk with PIG_DAMAGED. Handlers get the whole element in
// place (PigReader::element, PigReader::element_length) and must read nothing beyond it.
#pragma once

#include "base/mem.h"
#include "present/gfx.h"
#include "present/rect.h"
#include "platform/win.h"

#include <cstdint>

// Opcodes.
enum : uint16_t {
    PIG_HEADER = 0,
    PIG_FILL_ON = 1,
    PIG_FILL_OFF = 2,
    PIG_FILL_COLOR = 6,
    PIG_CALLBACK = 7,
    PIG_COMMENT = 8,
    PIG_FILL_PATTERN = 10,
    PIG_FILL_BK_COLOR = 14,
    PIG_PEN_ON = 33,
    PIG_PEN_OFF = 34,
    PIG_PEN_SIZE = 35,
    PIG_PEN_COLOR = 38,
    PIG_PEN_PATTERN = 42,
    PIG_PEN_BK_COLOR = 46,
    PIG_GROUP_BEGIN = 64,
    PIG_GROUP_END = 65,
    PIG_FLAG2_SET = 66,
    PIG_FLAG2_CLEAR = 67,
    PIG_ARROWS = 72,
    PIG_NO_ARROWS = 73,
    PIG_INK = 80,
    PIG_OPTIONS = 81,
    PIG_PALETTE_MAP = 84,
    PIG_COLOR_TABLE = 86,
    PIG_BITMAP_RECORD = 96,
    PIG_BITMAP = 101,
    PIG_RECT = 113,
    PIG_LINE = 117,
    PIG_OVAL = 125,
    PIG_ROUND_RECT = 129,
    PIG_PIE = 133,
    PIG_ARC = 137,
    PIG_POLYGON = 141,
    PIG_TEXT = 152,
    PIG_OLE = 153,
};

constexpr uint32_t PIG_HEADER_SIZE = 42;
// The fields of a stream's header element that the reader takes; its signature lies at
// bytes 2 to 13.
struct PigHead {
    uint16_t opcode;  // PIG_HEADER
    int32_t count;    // elements, the header included
    int32_t total;    // the stream's length in bytes
    win::RECT bounds;
    win::RECT place_bounds;
};
inline constexpr auto PIG_HEAD_LAYOUT = layout::table<PigHead, PIG_HEADER_SIZE>(
    layout::u16("opcode", 0, &PigHead::opcode), layout::s32("count", 14, &PigHead::count),
    layout::s32("total", 18, &PigHead::total), layout::nested("bounds", 26, &PigHead::bounds, RECT16_LAYOUT),
    layout::nested("place_bounds", 34, &PigHead::place_bounds, RECT16_LAYOUT));
// Opcodes above this are never dispatched by the callers of this program.
constexpr int PIG_OPCODE_LIMIT = 159;
constexpr uint32_t PIG_COLOR_TABLE_ENTRIES = 256;
// The widest and highest pen a display list can set (element 35): the width of the
// widest stage a piece lays out (1152 x 870). A pen that size already covers the whole
// stage from any point on it, and a wider one would only cost more to draw.
constexpr int16_t PIG_PEN_SIZE_LIMIT = 1152;
// A colour-table block: a 40-byte BITMAPINFOHEADER and 256 four-byte entries. After a
// palette map the entries are u16 palette indices (DIB_PAL_COLORS) from byte 40 on.
constexpr uint32_t PIG_BITMAP_HEADER_SIZE = 40;
constexpr uint32_t PIG_COLOR_TABLE_SIZE = PIG_BITMAP_HEADER_SIZE + 4 * PIG_COLOR_TABLE_ENTRIES;

// Results.
constexpr int32_t PIG_NO_STREAM = 2;
constexpr int32_t PIG_NO_MEMORY = 4;
constexpr int32_t PIG_DAMAGED = 5000;

// The drawing state of a walk: the shapes' DrawState, the colour table for the bitmaps
// that follow (elements 86 and 84), and whether its entries are palette indices.
struct PigDrawState {
    DrawState state;
    MemHandle color_table;    // PIG_COLOR_TABLE_SIZE bytes, or none
    uint16_t palette_indices; // 1 after a palette map matched the installed palette
};

struct PigReader;
// Answers 0 to continue the walk, anything else to end it with that answer.
using PigHandler = int32_t (*)(PigReader* reader);
// Clip test of a rect: whether to draw, and the part to draw in *out.
using PigClipProc = int (*)(const win::RECT* rect, void* clip_data, win::RECT* out);
// The caller's routine for callback elements (opcode 7): the element, its id, the clip.
using PigElementProc = int32_t (*)(const uint8_t* element, uint16_t id, void* clip_data, PigClipProc clip);

struct PigHandlerTable {
    PigHandler slots[256];
};

// The stream reader that every handler receives.
struct PigReader {
    MemHandle block;         // the stream
    const uint8_t* base;     // its locked bytes
    int reading;             // while open
    int slot;                // file slot: records named by elements 96 are in this file
    const uint8_t* element;  // the current element, in place
    uint32_t element_length; // its total length, checked to lie inside the stream
    int32_t count;           // elements, the header included
    int32_t index;           // of the current element
    uint32_t total_length;   // bytes the walk may read: the header's total within the block
    uint32_t offset;         // of the current element
    win::RECT bounds;        // the header's bounds (+26)
    win::RECT place_bounds;  // their copy (+34), by which drawing places the stream
    PigDrawState draw;
    // Filled in by the caller.
    win::HDC dc;
    PigClipProc clip;
    void* clip_data;
    PigElementProc element_proc;
    PigHandler text_proc;   // opcode 152
    PigHandler ole_proc;    // opcode 153
    void* context;          // the caller's own state for its handlers
};

// L of the opcode (0-255).
int32_t pig_length_entry(int opcode);
// Fills the length table (the walk does it on first use).
void pig_init_length_table();

// PIG_NO_STREAM without a block or for bytes that do not begin with a valid header;
// else locks the block and fills the reader from the header, offset 0, index 0: 0. The
// caller's fields and the drawing state are left as they are.
int32_t pig_open_stream(MemHandle block, int slot, PigReader* reader);
// Unlocks the block; answers it and the file slot.
MemHandle pig_close_stream(PigReader* reader, int* out_slot);
// The header's placing bounds (+34) of a stream; 0, or PIG_NO_STREAM.
int32_t pig_get_bounds(MemHandle block, int slot, win::RECT* out);
// Ink 0, options 1, fill and pen on, black on white, solid patterns, pen 1 x 1, no
// arrowheads; no colour table, palette indices not valid.
void pig_init_draw_state(PigDrawState* draw);
// Frees the colour-table block of the drawing state.
void pig_free_draw_state(PigDrawState* draw);

void pig_clear_table(PigHandlerTable* table);
// Clears the table and installs the attribute handlers (1, 2, 6, 10, 12, 14, 16, 33, 34,
// 35, 38, 42, 44, 46, 48, 66, 67, 72, 73, 80, 81, 84, 86).
void pig_init_attribute_table(PigHandlerTable* table);
// Runs the stream of an open reader from its first element: opcodes above the limit and
// opcodes without a handler are passed over by their length. The first non-zero handler
// answer, PIG_DAMAGED for an element that does not fit the stream, else 0.
int32_t pig_execute(PigReader* reader, const PigHandlerTable* table, int opcode_limit);

// The fixed heads of the elements, each through its table. A handler reads its element
// with pig_elem_read, which leaves a field past the element's end at 0.

// Elements 6, 14, 38 and 46: a colour as red, green, blue bytes.
struct PigColorElem {
    uint16_t opcode;
    uint8_t red, green, blue;
};
inline constexpr auto PIG_COLOR_LAYOUT = layout::table<PigColorElem, 8>(
    layout::u16("opcode", 0, &PigColorElem::opcode), layout::u8("red", 2, &PigColorElem::red),
    layout::u8("green", 3, &PigColorElem::green), layout::u8("blue", 4, &PigColorElem::blue));

// Elements 72, 80 and 81: one setting byte (arrowheads, ink, options).
struct PigSettingElem {
    uint16_t opcode;
    uint8_t value;
};
inline constexpr auto PIG_SETTING_LAYOUT = layout::table<PigSettingElem, 4>(
    layout::u16("opcode", 0, &PigSettingElem::opcode), layout::u8("value", 2, &PigSettingElem::value));

// Element 7: the id the caller's routine gets with the element.
struct PigCallbackElem {
    uint16_t opcode;
    int32_t length;
    uint16_t id;
};
inline constexpr auto PIG_CALLBACK_LAYOUT = layout::table<PigCallbackElem, 8>(
    layout::u16("opcode", 0, &PigCallbackElem::opcode), layout::s32("length", 2, &PigCallbackElem::length),
    layout::u16("id", 6, &PigCallbackElem::id));

// Element 35: the pen's width and height.
struct PigPenSizeElem {
    uint16_t opcode;
    int16_t width, height;
};
inline constexpr auto PIG_PEN_SIZE_LAYOUT = layout::table<PigPenSizeElem, 6>(
    layout::u16("opcode", 0, &PigPenSizeElem::opcode), layout::s16("width", 2, &PigPenSizeElem::width),
    layout::s16("height", 4, &PigPenSizeElem::height));

// Element 86: the colour table's entry count; its entries follow from +10.
struct PigColorTableElem {
    uint16_t opcode;
    int32_t length;
    int32_t count;
};
inline constexpr auto PIG_COLOR_TABLE_LAYOUT = layout::table<PigColorTableElem, 10>(
    layout::u16("opcode", 0, &PigColorTableElem::opcode), layout::s32("length", 2, &PigColorTableElem::length),
    layout::s32("count", 6, &PigColorTableElem::count));

// Element 84: the palette map's entry count and the checksum of the palette it was made
// for; its index bytes follow from +14.
struct PigPaletteMapElem {
    uint16_t opcode;
    int32_t length;
    int32_t count;
    uint32_t checksum;
};
inline constexpr auto PIG_PALETTE_MAP_LAYOUT = layout::table<PigPaletteMapElem, 14>(
    layout::u16("opcode", 0, &PigPaletteMapElem::opcode), layout::s32("length", 2, &PigPaletteMapElem::length),
    layout::s32("count", 6, &PigPaletteMapElem::count), layout::u32("checksum", 10, &PigPaletteMapElem::checksum));

// Elements 113 (rect) and 125 (oval): the shape's rect.
struct PigShapeElem {
    uint16_t opcode;
    win::RECT rect;
};
inline constexpr auto PIG_SHAPE_LAYOUT = layout::table<PigShapeElem, 10>(
    layout::u16("opcode", 0, &PigShapeElem::opcode), layout::nested("rect", 2, &PigShapeElem::rect, RECT16_LAYOUT));

// Element 129: a rect with rounded corners of the given width and height.
struct PigRoundRectElem {
    uint16_t opcode;
    win::RECT rect;
    int16_t corner_width, corner_height;
};
inline constexpr auto PIG_ROUND_RECT_LAYOUT = layout::table<PigRoundRectElem, 14>(
    layout::u16("opcode", 0, &PigRoundRectElem::opcode),
    layout::nested("rect", 2, &PigRoundRectElem::rect, RECT16_LAYOUT),
    layout::s16("corner_width", 10, &PigRoundRectElem::corner_width),
    layout::s16("corner_height", 12, &PigRoundRectElem::corner_height));

// Elements 133 (pie) and 137 (arc): the ellipse's rect and the start and end points.
struct PigArcElem {
    uint16_t opcode;
    win::RECT rect;
    win::POINT start, end;
};
inline constexpr auto PIG_ARC_LAYOUT = layout::table<PigArcElem, 18>(
    layout::u16("opcode", 0, &PigArcElem::opcode), layout::nested("rect", 2, &PigArcElem::rect, RECT16_LAYOUT),
    layout::nested("start", 10, &PigArcElem::start, POINT16_LAYOUT),
    layout::nested("end", 14, &PigArcElem::end, POINT16_LAYOUT));

// Element 117: a line's two ends.
struct PigLineElem {
    uint16_t opcode;
    win::POINT from, to;
};
inline constexpr auto PIG_LINE_LAYOUT = layout::table<PigLineElem, 10>(
    layout::u16("opcode", 0, &PigLineElem::opcode), layout::nested("from", 2, &PigLineElem::from, POINT16_LAYOUT),
    layout::nested("to", 6, &PigLineElem::to, POINT16_LAYOUT));

// Element 141: the polygon's bounds and point count; its points (x, y, each an i16)
// follow from +16.
struct PigPolygonElem {
    uint16_t opcode;
    int32_t length;
    win::RECT bounds;
    int16_t count;
};
constexpr uint32_t PIG_POLYGON_POINTS_AT = 16;
inline constexpr auto PIG_POLYGON_LAYOUT = layout::table<PigPolygonElem, PIG_POLYGON_POINTS_AT>(
    layout::u16("opcode", 0, &PigPolygonElem::opcode), layout::s32("length", 2, &PigPolygonElem::length),
    layout::nested("bounds", 6, &PigPolygonElem::bounds, RECT16_LAYOUT),
    layout::s16("count", 14, &PigPolygonElem::count));

// Elements 152 (text) and 153 (OLE object): the object's rect.
struct PigObjectElem {
    uint16_t opcode;
    int32_t length;
    win::RECT rect;
};
inline constexpr auto PIG_OBJECT_LAYOUT = layout::table<PigObjectElem, 14>(
    layout::u16("opcode", 0, &PigObjectElem::opcode), layout::s32("length", 2, &PigObjectElem::length),
    layout::nested("rect", 6, &PigObjectElem::rect, RECT16_LAYOUT));

// Element 101: a bitmap held in the element: its source and destination rects, and where
// its mask (from +34) and its image (from +38) begin.
struct PigBitmapElem {
    uint16_t opcode;
    int32_t length;
    win::RECT source, destination;
    int32_t mask_at, bits_at;
};
inline constexpr auto PIG_BITMAP_LAYOUT = layout::table<PigBitmapElem, 58>(
    layout::u16("opcode", 0, &PigBitmapElem::opcode), layout::s32("length", 2, &PigBitmapElem::length),
    layout::nested("source", 10, &PigBitmapElem::source, RECT16_LAYOUT),
    layout::nested("destination", 18, &PigBitmapElem::destination, RECT16_LAYOUT),
    layout::s32("mask_at", 30, &PigBitmapElem::mask_at), layout::s32("bits_at", 34, &PigBitmapElem::bits_at));

// Element 96: a bitmap kept in a record of the stream's file: the record, the source,
// destination and hit rects, where the mask and the image begin in the record, and where
// the hit mask begins after the element's fixed head (+54).
struct PigBitmapRecordElem {
    uint16_t opcode;
    int32_t length;
    uint16_t record;
    win::RECT source, destination, hit_frame;
    int32_t mask_at, bits_at, hit_at;
};
inline constexpr auto PIG_BITMAP_RECORD_LAYOUT = layout::table<PigBitmapRecordElem, 74>(
    layout::u16("opcode", 0, &PigBitmapRecordElem::opcode), layout::s32("length", 2, &PigBitmapRecordElem::length),
    layout::u16("record", 10, &PigBitmapRecordElem::record),
    layout::nested("source", 14, &PigBitmapRecordElem::source, RECT16_LAYOUT),
    layout::nested("destination", 22, &PigBitmapRecordElem::destination, RECT16_LAYOUT),
    layout::nested("hit_frame", 30, &PigBitmapRecordElem::hit_frame, RECT16_LAYOUT),
    layout::s32("mask_at", 42, &PigBitmapRecordElem::mask_at), layout::s32("bits_at", 46, &PigBitmapRecordElem::bits_at),
    layout::s32("hit_at", 50, &PigBitmapRecordElem::hit_at));

// The current element's fixed head read through its table; a field past the element's
// end reads as 0.
template <class Layout>
[[gnu::always_inline]] inline typename Layout::Struct pig_elem_read(const PigReader* reader, const Layout& table) {
    return table.read_within(reader->element, reader->element_length);
}
// An i16 of a variable part (a polygon's points), 0 past the element's end.
int16_t pig_elem_i16(const PigReader* reader, uint32_t at);
