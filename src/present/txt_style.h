// Text styles: the style table of each world (a piece and each library), loaded from the
// world's stored table (record type 19) when the world opens and freed when it closes,
// and the two tables of fonts that all worlds share: font names (the name a style was
// authored with and the name it goes by here) and font records (resolved descriptors).
// Every run of styled text names a style of its world's table by number.
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "base/set.h"
#include "present/font.h"

#include <cstdint>

// Attribute mask bits: which attributes a style sets.
constexpr uint32_t TXT_FACE_BITS = 0x7F;            // mask bit k: face bit k is set, on or off
constexpr uint32_t TXT_FONT_NAME = 0x100;
constexpr uint32_t TXT_SIZE = 0x200;
constexpr uint32_t TXT_JUSTIFICATION = 0x800;
constexpr uint32_t TXT_NUMBER_FORMAT = 0x1000;
constexpr uint32_t TXT_COLOR = 0x4000;
constexpr uint32_t TXT_LEFT_MARGIN = 0x100000;
constexpr uint32_t TXT_RIGHT_MARGIN = 0x200000;
constexpr uint32_t TXT_INDENT = 0x400000;
constexpr uint32_t TXT_TABS = 0x800000;
constexpr uint32_t TXT_HOT_CURSOR = 0x1000000;
constexpr uint32_t TXT_HOT_ACTION = 0x2000000;
constexpr uint32_t TXT_INVERT_PRESSED = 0x4000000;  // carried, not compared
constexpr uint32_t TXT_CARRIED = 0x8000000;         // stored and carried only
constexpr uint32_t TXT_LINK = 0x10000000;

// Face bits beyond font.h's bold, italic and underline.
constexpr int16_t TXT_SUPERSCRIPT = 0x20;
constexpr int16_t TXT_SUBSCRIPT = 0x40;

// Style flags.
constexpr int16_t TXT_IN_USE = 0x01;
constexpr int16_t TXT_TEMPORARY = 0x02;

// Kinds of styles that the program makes.
constexpr int16_t TXT_KIND_CARET = 1;
constexpr int16_t TXT_KIND_SELECTION = 3;

// The stored table.
constexpr int16_t TXT_RECORD_TYPE = 19;
constexpr int TXT_HEADER_SIZE = 24;
constexpr int TXT_ENTRY_FIXED = 84;     // i16 number, 82 bytes of style, then the tab values
constexpr int TXT_STORED_STYLE = 82;
constexpr int TXT_FONT_RECORD = 62;     // i16, then the stored font description
constexpr int TXT_FONT_NAME_RECORD = 64;
constexpr int TXT_NAME_SIZE = 32;

// Answers of loading a table.
constexpr int32_t TXT_NOT_A_TABLE = 5001;  // the named record is of another type
constexpr int32_t TXT_NO_TABLE = 5002;     // the named record is missing

constexpr int TXT_WORLD_COUNT = 26;

struct TextStyle {
    uint32_t mask;
    int32_t color;           // RGB
    int32_t number_format;   // for numbers shown in embedded expressions
    int16_t flags;
    int16_t kind;
    uint8_t hot_action;
    uint8_t spare;
    int16_t face;
    uint16_t justification;  // 0 left, 1 centred, 2 right, 3 full
    int16_t indent;
    int16_t left_margin;
    int16_t right_margin;
    int16_t tab_count;
    int16_t hot_cursor;
    int16_t reserved1;
    uint16_t link;           // a Navigate icon of the same world
    int16_t font_name;       // index into the font-name table
    int16_t font;            // index into the font-record table; 0 = not resolved
    uint8_t reserved2[42];
    MemHandle tabs;          // i32 tab stops; negative = decimal tab
    int16_t size;            // points
    uint8_t reserved3[40];
};

// The head of a stored table: i16 record type, i16 entry count, i16 table flags, i32
// where the font block starts, i32 sizes of the font-name block and of the font block,
// i16 default style. The entries follow it.
struct TxtStoredHead {
    int16_t type;
    int16_t entries;
    int16_t table_flags;
    int32_t blocks_at;
    int32_t names_size;
    int32_t fonts_size;
    int16_t default_style;
};
inline constexpr auto TXT_HEAD_LAYOUT = layout::table<TxtStoredHead, TXT_HEADER_SIZE>(
    layout::s16("type", 0, &TxtStoredHead::type), layout::s16("entries", 2, &TxtStoredHead::entries),
    layout::s16("table_flags", 4, &TxtStoredHead::table_flags), layout::s32("blocks_at", 6, &TxtStoredHead::blocks_at),
    layout::s32("names_size", 10, &TxtStoredHead::names_size),
    layout::s32("fonts_size", 14, &TxtStoredHead::fonts_size),
    layout::s16("default_style", 18, &TxtStoredHead::default_style));

// A stored style: its fields as a style keeps them, except that font_name and font hold
// the 1-based numbers of its font-name record and font record in the table's blocks.
// Bytes 40-81 are the reserved block, copied as they are.
inline constexpr auto TXT_STYLE_LAYOUT = layout::table<TextStyle, TXT_STORED_STYLE>(
    layout::u32("mask", 0, &TextStyle::mask), layout::s32("color", 4, &TextStyle::color),
    layout::s32("number_format", 8, &TextStyle::number_format), layout::s16("flags", 12, &TextStyle::flags),
    layout::s16("kind", 14, &TextStyle::kind), layout::u8("hot_action", 16, &TextStyle::hot_action),
    layout::u8("spare", 17, &TextStyle::spare), layout::s16("face", 18, &TextStyle::face),
    layout::u16("justification", 20, &TextStyle::justification), layout::s16("indent", 22, &TextStyle::indent),
    layout::s16("left_margin", 24, &TextStyle::left_margin), layout::s16("right_margin", 26, &TextStyle::right_margin),
    layout::s16("tab_count", 28, &TextStyle::tab_count), layout::s16("hot_cursor", 30, &TextStyle::hot_cursor),
    layout::s16("reserved1", 32, &TextStyle::reserved1), layout::u16("link", 34, &TextStyle::link),
    layout::s16("font_name", 36, &TextStyle::font_name), layout::s16("font", 38, &TextStyle::font));
constexpr int TXT_STYLE_RESERVED_AT = 40;

// An entry's fixed part: i16 style number, the stored style; its tab values follow.
struct TxtStoredEntry {
    int16_t number;
    TextStyle style;
};
constexpr int TXT_ENTRY_STYLE_AT = 2;
inline constexpr auto TXT_ENTRY_LAYOUT = layout::table<TxtStoredEntry, TXT_ENTRY_FIXED>(
    layout::s16("number", 0, &TxtStoredEntry::number),
    layout::nested("style", TXT_ENTRY_STYLE_AT, &TxtStoredEntry::style, TXT_STYLE_LAYOUT));

// The head of the font block and of the font-name block: i16 record count, i16 record
// size; the records follow.
struct TxtBlockHead {
    int16_t count;
    int16_t record_size;
};
constexpr int TXT_BLOCK_HEAD = 4;
inline constexpr auto TXT_BLOCK_HEAD_LAYOUT = layout::table<TxtBlockHead, TXT_BLOCK_HEAD>(
    layout::s16("count", 0, &TxtBlockHead::count), layout::s16("record_size", 2, &TxtBlockHead::record_size));

// --- tables of the worlds -----------------------------------------------------------------
// Makes the 26 slots and registers the loading and freeing of a world's table as the
// "text styles" step of opening and closing worlds: 1, or 0 when the slots cannot be made.
int txt_styles_init();
// Frees every table and the font tables (shut-down).
void txt_styles_term();
// Loads the table that word 25 of the world header names: 0, TXT_NOT_A_TABLE,
// TXT_NO_TABLE (or the record manager's error), ND_DAMAGED for a table whose parts lie
// outside the record, 8 without memory. A header naming no table gives an empty one.
int32_t txt_styles_load(int world);
// Parses a stored table into the world's slot: the same answers.
int32_t txt_styles_parse(int world, const uint8_t* bytes, uint32_t size);
// Frees the world's table; with no table left in any world the font tables go too.
void txt_styles_free(int world);
int txt_styles_loaded(int world);
int32_t txt_style_count(int world);
int16_t txt_default_style(int world);

// A fresh style (zero, in use, of the kind): the first slot not in use, else a new one
// at the end; 0 when the table cannot grow.
int16_t txt_style_new(int16_t kind, int world);
int16_t txt_style_new_temporary(int16_t kind, int world);
void txt_style_free(int16_t number, int world);

// Look-ups: a number outside the world's table answers its default style; without
// that, a style that sets nothing.
void txt_style_get(int16_t number, int world, TextStyle* out);
// Replaces the style's fields; its tab list becomes a copy of the given one. 1 or 0.
int txt_style_set(int16_t number, int world, const TextStyle* style);
uint32_t txt_style_mask(int16_t number, int world);
int32_t txt_style_color(int16_t number, int world);
int32_t txt_style_number_format(int16_t number, int world);
int16_t txt_style_face(int16_t number, int world);
int16_t txt_style_size(int16_t number, int world);
// The local name of the style's font, copied into the buffer (empty without one).
void txt_style_font_name(int16_t number, int world, char* buffer, int size);
int32_t txt_style_hot_action(int16_t number, int world);
uint16_t txt_style_link(int16_t number, int world);  // 0 unless the style sets a link
uint16_t txt_style_justification(int16_t number, int world);
int16_t txt_style_indent(int16_t number, int world);
int16_t txt_style_left_margin(int16_t number, int world);
int16_t txt_style_right_margin(int16_t number, int world);
// The style's own tab list (none without tabs) and its count.
MemHandle txt_style_tabs(int16_t number, int world, int16_t* count);
// The number of the cursor shown over the hot text: the style's when it sets one, else 0.
int16_t txt_style_hot_cursor(int16_t number, int world);
// The font-record index when the style sets a font name, else 0.
int16_t txt_style_font_index(int16_t number, int world);

// The style's font: its font record's descriptor with the style's face bits, created.
// A style without a font record draws in the system font (not owned).
void txt_style_make_font(int16_t number, int world, StockFont* out);
// Metrics of the style's font record; a style without one has those of the system font
// it draws in.
int32_t txt_style_ascent(int16_t number, int world);
int32_t txt_style_descent(int16_t number, int world);
int32_t txt_style_leading(int16_t number, int world);
int32_t txt_style_text_width(win::HDC dc, int16_t number, int world, const char* text, int count);

// Merges the attributes the source sets into the target.
void txt_style_merge(int16_t source, int16_t target, int world);
// Merges every style of the set into the target, in set order.
void txt_style_merge_set(KeySet styles, int16_t target, int world);
// The mask of attributes in which two styles of a world differ (links not compared).
uint32_t txt_style_diff(int16_t a, int16_t b, int world);
uint32_t txt_style_diff_worlds(int16_t a, int world_a, int16_t b, int world_b);
// The first other style in use, not temporary and not the default, of the same kind and
// mask and without a differing attribute; 0 when none.
int16_t txt_style_find_equal(int16_t number, int world);

// --- the shared font tables ----------------------------------------------------------------
// Indexes are 1-based; 0 is none. Names are compared without case.
// Adds a font name (unique by its local name): its index, 0 when the table cannot grow.
int16_t txt_fontname_add(const char* authored, const char* local);
// Which name: 0 authored, 1 local.
int txt_fontname_set(int16_t index, int which, const char* name);
void txt_fontname_get(int16_t index, int which, char* buffer, int size);
int16_t txt_fontname_find(int which, const char* name);
// The index of the name stored as `local`, added with both names when missing.
int16_t txt_fontname_read(const char* authored, const char* local);
int32_t txt_fontname_count();

// Adds a descriptor under the font-name index: its index, 0 when the table cannot grow.
int16_t txt_font_add(const FontDescriptor* d, int16_t name_index);
// The font record for a stored description (FONT_STORED_SIZE bytes) of the font name:
// an existing one of that name and size, else one resolved here and added.
int16_t txt_font_read(const uint8_t* stored, int16_t name_index);
int txt_font_get(int16_t index, FontDescriptor* out);
int16_t txt_font_find_measured(int16_t name_index, int32_t points);
int16_t txt_font_find_stored(int16_t name_index, int32_t points);
int32_t txt_font_count();
// Frees both font tables (when no world has a style table left).
void txt_font_tables_free();
