// The styled text editor: one piece of styled text held in an edit record (a movable
// block handed around as its handle): its characters, the style run of every character,
// the laid-out lines, embedded items (hot-text ranges, embedded expressions, highlighted
// search hits), the selection, and the settings it is drawn with. Every text a display
// shows and every text element of a display list is one edit record.
//
// Positions are character indexes (16-bit) from 0 to the text length; a range is
// [start, end). Coordinates are client coordinates of the owner window in pixels.
//
// ted.cpp edits the text, keeps the selection, the highlight and the caret and answers
// the style of the selection; ted_layout.cpp breaks the text into lines, measures, hit
// tests and paints; ted_pack.cpp writes and reads the stored form (packed text).
#pragma once

#include "base/mem.h"
#include "base/set.h"
#include "expr/ev_value.h"
#include "present/ssb.h"
#include "store/nd.h"
#include "platform/win.h"

#include <cstdint>

using TedHandle = MemHandle;

constexpr int16_t TED_MAX_LENGTH = 32766;
constexpr int16_t TED_REFLOW_ALL = -1;
constexpr int16_t TED_REFLOW_SHIFT = -3;
constexpr int16_t TED_REFLOW_DONE = 0x7FFF;
constexpr int32_t TED_UNBOUNDED = 32000;  // a view bottom that does not limit the text
constexpr int16_t TED_SINGLE_SPACING = 0x7000;

// Draw modes.
enum : int16_t {
    TED_OPAQUE = 0,
    TED_TRANSPARENT = 1,
    TED_INVERSE = 2,
    TED_BACKGROUND = 3,  // drawn in the presentation's background colour
    TED_OPAQUE_DEFAULT = 4,
};

// Run flags.
constexpr uint16_t TED_RUN_HIDDEN = 0x01;

// Item kinds.
enum : uint8_t {
    TED_ITEM_STYLE = 1,       // data: a style number (hot text when the style is hot)
    TED_ITEM_PAGE_LINK = 2,   // data: the node number of the target page
    TED_ITEM_NAV_LINK = 3,    // data: the packed navigation settings
    TED_ITEM_EMBEDDED = 4,    // data: the expression number
    TED_ITEM_COMPUTED_LINK = 5,
    TED_ITEM_HIGHLIGHT = 6,   // data: the RGB highlight colour
};

// Layout errors (ted_last_error).
constexpr int32_t TED_ERR_NO_MEMORY = 8;

// The message shown when the text cannot be laid out for want of memory (sub-string 2).
constexpr int TED_LAYOUT_MESSAGE = 22;

struct StyleRun {
    int16_t first;
    int32_t offset;  // vertical offset: + superscript, - subscript (set by layout)
    int16_t style;
    uint16_t flags;
};

struct LineRecord {
    int16_t first;
    int32_t top;
    int32_t left;  // where drawing starts, after margin, indent and justification
    int32_t baseline;
};

struct TextItem {
    int16_t start;
    int16_t end;
    int32_t data;
    uint8_t kind;
    uint8_t spare;
};

// The scroll state of a scrolling text: its scroll bar and the settings stored with it.
struct TextScrollState {
    SsbHandle bar;
    int32_t adjustment;  // visible frame height less bounds height
    int32_t has_bar;
    int32_t position;
    int32_t changed;
};

using TedDrawCallback = void (*)(TedHandle text, void* data, const win::RECT* rect);

struct EditRecord {
    win::RECT view;
    win::RECT bounds;
    int16_t spacing;
    MemHandle text;
    char* chars;
    int16_t length;
    MemHandle runs;
    StyleRun* run;
    int16_t run_count;
    MemHandle lines;
    LineRecord* line;
    int16_t line_count;
    MemHandle items;
    TextItem* item;
    int16_t item_count;
    int16_t sel_start;
    int16_t sel_end;
    KeySet caret_styles;
    int32_t caret_styles_in_force;
    win::HDC dc;
    int32_t active;
    int32_t caret_shown;
    int32_t caret_at_line_end;
    int16_t reflow_start;
    int16_t lock_count;
    int16_t draw_mode;
    int16_t anchor_start;
    int16_t anchor_end;
    int32_t word_mode;
    int32_t fill;
    int32_t shift_x;
    int32_t shift_y;
    win::HWND owner;
    int16_t style_table;
    int16_t border;
    MemHandle scroll;
    TextScrollState* scroll_state;
    int32_t scrolling;
    TedDrawCallback callback;
    void* callback_data;
    int32_t pasted;
};

// The paragraph settings of the style at a position.
struct LineFormat {
    int16_t justification;  // 0 left, 1 centred, 2 right, 3 full
    int32_t indent;
    int32_t left;           // bounds left + left margin
    int32_t right;          // bounds right - right margin
    int16_t tab_count;
    int32_t bounds_left;
    MemHandle tabs;         // i32 stops from the bounds left; negative: decimal
};

struct SelectionStyleInfo {
    int32_t number_format;
    char font[32];
    int16_t size;
    int16_t face;
    int32_t color;
};

struct SelectionDisplayInfo {
    int32_t fill;
    int16_t draw_mode;
    int16_t spacing;
};

// Key codes of the editing keys (named keys carry 0x10000).
constexpr int32_t TED_KEY_NAMED = 0x10000;
constexpr int32_t TED_KEY_SHIFT = 0x20000;
constexpr int32_t TED_KEY_CTRL = 0x40000;
enum : int32_t {
    TED_KEY_BACKSPACE = 8,
    TED_KEY_PAGE_UP = 0x10021,
    TED_KEY_PAGE_DOWN = 0x10022,
    TED_KEY_END = 0x10023,
    TED_KEY_HOME = 0x10024,
    TED_KEY_LEFT = 0x10025,
    TED_KEY_UP = 0x10026,
    TED_KEY_RIGHT = 0x10027,
    TED_KEY_DOWN = 0x10028,
    TED_KEY_DELETE = 0x1002E,
};

// Attribute answer of ted_get_selection_style.
constexpr uint32_t TED_SELECTION_ATTRIBUTES = 0x1FF7F;

// --- records ---------------------------------------------------------------------------------
// A new empty record: one run of style 2, one line at the view's top-left. None when any
// part cannot be made.
TedHandle ted_create(const win::RECT* view, const win::RECT* bounds, int16_t style_table, win::HWND owner);
void ted_dispose(TedHandle text);
// Nested lock of the text, run, line and item tables (their pointers are set while locked).
EditRecord* ted_lock(TedHandle text);
void ted_unlock(TedHandle text);

// --- editing ---------------------------------------------------------------------------------
void ted_insert(TedHandle text, const char* chars, int16_t count);
void ted_delete_selection(TedHandle text);
void ted_replace_selection(TedHandle text, const char* chars, int16_t count);
void ted_replace_range(TedHandle text, const char* zero_terminated, int16_t start, int16_t end);
// 1 typed, 0 refused.
int ted_type_char(TedHandle text, win::HDC dc, int character);
// 1 when the text changed.
int ted_key_command(TedHandle text, win::HDC dc, int32_t key);
void ted_mouse_down(TedHandle text, win::HDC dc, int32_t x, int32_t y, int32_t extend, int32_t word_mode);
void ted_mouse_drag(TedHandle text, win::HDC dc, int32_t x, int32_t y);
void ted_select_range(TedHandle text, win::HDC dc, int16_t start, int16_t end);
// On a locked record whose operation dc is set.
void ted_set_selection(EditRecord* r, int16_t start, int16_t end);
void ted_show_caret(TedHandle text, win::HDC dc);
void ted_invert_range(TedHandle text, win::HDC dc, int16_t start, int16_t end);
void ted_activate(TedHandle text, win::HDC dc, int32_t on);
uint32_t ted_get_selection_style(TedHandle text, SelectionStyleInfo* style, LineFormat* format,
                                 SelectionDisplayInfo* display);
void ted_set_draw_callback(TedHandle text, TedDrawCallback callback, void* data);
void ted_set_draw_callback_data(TedHandle text, void* data);
// Paints between ted_begin_paint and ted_end_paint.
void ted_paint(TedHandle text, win::HDC dc, const win::RECT* clip);
// Lays the text out from its reflow start; answers the text bottom (a scrolling text's:
// the visible frame's). Without a dc a screen dc is used; the changed rect is all zeros when
// nothing was pending. With follow_height a scrolling text's bounds, frame and scroll range
// follow the new height of its lines.
int32_t ted_reflow(TedHandle text, win::HDC dc, win::RECT* changed, int32_t follow_height);
// 1 when the point is in the bounds and on a character: its 1-based line and its word
// (at most maximum - 1 characters, zero-terminated).
int ted_word_at_point(TedHandle text, win::HDC dc, int32_t x, int32_t y, char* buffer, int16_t* line, int16_t maximum);

// --- items -----------------------------------------------------------------------------------
// Appends: the new count, 0 when the table cannot grow.
int16_t ted_add_item(TedHandle text, const TextItem* item);
int16_t ted_item_count(TedHandle text);
// 1-based; 0 past the end.
int ted_get_item(TedHandle text, int16_t index, TextItem* out);
void ted_remove_item(TedHandle text, int16_t index);
int32_t ted_number_format_at(TedHandle text, int16_t position);
void ted_mark_range(TedHandle text, int16_t start, int16_t end, int32_t add, int32_t color);

// --- accessors -------------------------------------------------------------------------------
int16_t ted_get_length(TedHandle text);
int16_t ted_get_style_table(TedHandle text);
// A new zero-terminated block of the characters of [start, end), clamped to the text.
MemHandle ted_copy_range(TedHandle text, int16_t start, int16_t end);
void ted_copy_range_to_buffer(TedHandle text, int16_t start, int16_t end, char* buffer);
win::RECT ted_get_view_rect(TedHandle text);
// A pure move (same width, same height or an unbounded bottom, nothing pending) only
// shifts the lines; anything else lays the text out again.
void ted_set_view_rect(TedHandle text, const win::RECT* view);
win::RECT ted_get_bounds(TedHandle text);
void ted_set_bounds(TedHandle text, const win::RECT* bounds);
// Bounds with the scroll bar's width at the right and the height adjustment at the bottom.
win::RECT ted_get_full_rect(TedHandle text);
void ted_set_full_rect(TedHandle text, const win::RECT* full);
win::RECT ted_get_frame_rect(TedHandle text);
// The bounds with the bottom moved by the height adjustment.
win::RECT ted_get_visible_frame(TedHandle text);
void ted_get_selection(TedHandle text, int16_t* start, int16_t* end);
int16_t ted_get_draw_mode(TedHandle text);
int16_t ted_get_border(TedHandle text);
int32_t ted_is_active(TedHandle text);
int32_t ted_is_scrolling(TedHandle text);
int32_t ted_has_scroll_state(TedHandle text);
win::HDC ted_get_operation_dc(TedHandle text);
int32_t ted_selection_indent(TedHandle text);
void ted_invalidate_layout(TedHandle text);
void ted_set_owner(TedHandle text, win::HWND owner);
int32_t ted_height_adjustment(TedHandle text);
void ted_set_height_adjustment(TedHandle text, int32_t adjustment);

// --- scrolling (ted_scroll.cpp) --------------------------------------------------------------
// A scrolling text with its scroll bar.
int32_t ted_has_scroll_bar(TedHandle text);
// A scrolling text taller than its visible frame.
int32_t ted_can_scroll(TedHandle text);
// Gives the text a scroll state (with the stored adjustment, bar word and position when
// given) and its scroll bar in the owner window; the range is set from the frame height:
// the stored one (bounds height + adjustment) or `frame`. 0 without memory.
int ted_attach_scrollbar(TedHandle text, const TextScrollState* stored, int32_t frame);
void ted_detach_scrollbar(TedHandle text);
// The bar at the bounds' right edge, from one pixel above the top, as high as the visible
// frame + 2.
void ted_place_scrollbar(TedHandle text);
// The visible frame becomes `height` high (with `snap`, moved to a line boundary: beyond
// the bounds by whole last lines, else up or down to a line bottom); the bar's range,
// place, position and enabling follow.
void ted_set_scroll_range(TedHandle text, int32_t height, int32_t snap, int32_t snap_up);
win::RECT ted_scrollbar_rect(TedHandle text);
int32_t ted_scrollbar_units(TedHandle text);
void ted_set_scrollbar_units(TedHandle text, int32_t units);
void ted_paint_scrollbar(TedHandle text, win::HDC dc);
// Tracks a press on the bar of a text that can scroll; the text comes to rest aligned to a
// line. 1 when the press was the bar's.
int ted_scrollbar_mouse_down(TedHandle text, win::HDC dc, int32_t x, int32_t y);
// Scrolls the moving end of the selection into the frame: 1 when the text moved.
int ted_scroll_to_selection(TedHandle text);
void ted_scroll_line_into_view(TedHandle text, int16_t line);
// Scrolls by a frame up (-1) or down (1) and puts the caret at the first visible line.
void ted_page(TedHandle text, int32_t direction);

// --- style queries ---------------------------------------------------------------------------
int16_t ted_style_at(TedHandle text, int16_t position);
// 1 inside a kind-1 item whose style is hot text: the widest extent of such items there.
int ted_hot_range_at(TedHandle text, int16_t position, int16_t* start, int16_t* end);
// The paragraph settings of a style; the caller frees format->tabs.
void ted_line_format(const EditRecord* r, int16_t style, LineFormat* format);

// --- layout, hit tests and painting (ted_layout.cpp) -----------------------------------------
// Hit-test modes.
enum : int {
    TED_HIT_EXACT = 0,
    TED_HIT_NEAREST = 1,
    TED_HIT_GAP = 2,  // exact, but the widened gap before a word answers the character before it
};
// Lays out a locked record from its reflow start with its operation dc.
int32_t ted_reflow_lines(EditRecord* r, win::RECT* changed);
int32_t ted_last_error();
int16_t ted_line_of_char(const EditRecord* r, int16_t position);
// 0 above the first line, the last line below, -1 when no line holds y.
int16_t ted_line_at_y(const EditRecord* r, int32_t y);
// Position or -1.
int16_t ted_point_to_char(TedHandle text, win::HDC dc, int32_t x, int32_t y, int mode, int32_t* full_justified);
int16_t ted_point_to_char_locked(EditRecord* r, int32_t x, int32_t y, int mode, int32_t* full_justified);
// The 1-pixel caret rect at the character's left edge, as high as its line.
void ted_char_to_point(EditRecord* r, int16_t position, win::RECT* out, int32_t line_end_side);
int32_t ted_text_width(EditRecord* r, int16_t start, int16_t count);
void ted_paint_lines(EditRecord* r, const win::RECT* clip);

// --- packed text (ted_pack.cpp) --------------------------------------------------------------
constexpr int32_t TED_PACK_FORM = 9;
constexpr uint32_t TED_PACK_HEADER = 76;
// The whole text: start 0, end 0x7FFF.
constexpr int16_t TED_PACK_END = 0x7FFF;
// The block of [start, end), none when the buffer cannot be made or grow.
MemHandle ted_pack(TedHandle text, int16_t start, int16_t end, int32_t clipboard, int32_t* size);
// A new record from the block (*text none) or the block inserted at the record's
// selection. 1, or 0 with an existing record unchanged and no new one made.
int ted_unpack(MemHandle block, TedHandle* text, int16_t style_table);
TedHandle ted_unpack_new(MemHandle block, int16_t style_table, win::HWND owner);
// The characters inside a locked block of `size` bytes; none when the block's sections
// do not lie inside it.
const char* ted_packed_chars(const uint8_t* block, uint32_t size, int32_t* count);

// --- embedded values (ted_embed.cpp) ---------------------------------------------------------
// Modes of ted_refresh_embedded.
enum : int16_t {
    TED_EMBEDDED_EVALUATE = 0,  // every place shows its expression's value; places without one are empty
    TED_EMBEDDED_MARK = 1,      // places without an expression show "\"; the others are left
    TED_EMBEDDED_CLEAR = 2,     // every place is emptied
};
// Walks the kind-4 items in table order; answers 0.
int ted_refresh_embedded(TedHandle text, NodeId icon, int16_t mode);
// Shows the value at the first place of the expression number (nothing without one);
// answers -1.
int ted_show_embedded_value(TedHandle text, int16_t number, const Value* value);
// Evaluates the expression of the number for the icon (its library icon when it links to
// one; system variables of the current icon see the icon itself) and shows it in
// [start, end).
void ted_eval_embedded(TedHandle text, NodeId icon, int16_t number, int16_t start, int16_t end);
// A number shown in the number format of the style at the start.
void ted_set_embedded_value(TedHandle text, const Value* value, int16_t start, int16_t end);
int16_t ted_count_embedded(TedHandle text);
// 1 with the lowest and highest expression numbers of the kind-4 and kind-5 items; 0 with
// both 0 when there are none.
int ted_embedded_range(TedHandle text, int16_t* lowest, int16_t* highest);
// The 1-based index of the first place of the number (its item into `item`), or 0.
int16_t ted_find_embedded(TedHandle text, int16_t number, TextItem* item);
// The compiled expression of the number in the icon's node group, locked; none without one.
MemHandle ted_embedded_code_get(NodeId icon, int16_t number);
void ted_embedded_code_release(MemHandle code);

// --- the clipboard (ted_clip.cpp) -----------------------------------------------------------
// The registered clipboard format of styled text (packed text in clipboard form).
constexpr const char* TED_CLIPBOARD_FORMAT = "QKV 3.0 Text";
// The selection as plain text and as styled text; nothing for an empty selection or a
// clipboard that cannot be opened.
void ted_copy(TedHandle text);
// Replaces the selection with the clipboard's styled text, or its plain text when there is
// none or it cannot be read: 1 when something was on the clipboard to paste.
int ted_paste(TedHandle text);

// --- the caret -------------------------------------------------------------------------------
void caret_show(win::HWND window, int32_t x, int32_t y, int32_t width, int32_t height);
void caret_hide();
void caret_destroy();
