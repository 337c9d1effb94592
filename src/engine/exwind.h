// The engine's side of the presentation window (execution module 12): the presentation
// list with every object's private data and the palette saved in the user records file
// and brought back on restore; the pending transition under which the next screen update
// runs; the screen update itself; erasing all engine objects; the inverse highlight (the
// object that has the focus for keys); and the routing of mouse messages.
//
// Saved block of module 12 (22 bytes, little endian): u16 record numbers of the
// presentation list, the object index, the object data and the palette snapshot; the
// highlight (i32 icon, i16 kind, i32 drawn flag); i32 the next serial id of display-list
// records.
//
// Object index record: 16-byte entries {i32 object id; i32 block number the object gave
// its writer; i32 offset of the block in the data record; i32 length}; the data record
// holds the blocks back to back.
//
// Presentation list record (little endian): u16 format 1; u16 record count n; n records,
// each {u16 length of the record's entry (at least 42); i32 id; u16 class; u16 flags;
// bounds (4 x i32); stored bounds (4 x i32); class data, length - 42 bytes}. The class is
// the index in the display class table, 0xFFFE for an engine object (saved without
// handler, its class is the index in its trailer) or 0xFFFF for a class outside the
// table, which saves no class data. Redraw and erase lists are not saved.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "store/nd.h"
#include "platform/win.h"

#include <cstdint>

constexpr int16_t EXWIND_BLOCK_SIZE = 22;

// The saved block: the records of the presentation list, of its objects' index and data
// and of the palette, the highlighted object, and the next serial of the list.
struct WindowBlock {
    uint16_t list_record, index_record, data_record, palette_record;
    NodeId highlight_icon;
    int16_t highlight_kind;
    int32_t highlight_drawn;
    int32_t next_serial;
};
inline constexpr auto EXWIND_BLOCK_LAYOUT = layout::table<WindowBlock, EXWIND_BLOCK_SIZE>(
    layout::u16("list_record", 0, &WindowBlock::list_record), layout::u16("index_record", 2, &WindowBlock::index_record),
    layout::u16("data_record", 4, &WindowBlock::data_record),
    layout::u16("palette_record", 6, &WindowBlock::palette_record),
    layout::u32("highlight_icon", 8, &WindowBlock::highlight_icon),
    layout::s16("highlight_kind", 12, &WindowBlock::highlight_kind),
    layout::s32("highlight_drawn", 14, &WindowBlock::highlight_drawn),
    layout::s32("next_serial", 18, &WindowBlock::next_serial));

// The saved presentation list: a head of the list's format and its number of entries,
// then the entries, each this fixed head followed by the record's class data.
constexpr uint32_t EXWIND_LIST_HEAD = 4;
constexpr uint32_t EXWIND_ENTRY_HEAD = 42;
struct ListHead {
    uint16_t format, count;
};
inline constexpr auto EXWIND_LIST_HEAD_LAYOUT = layout::table<ListHead, EXWIND_LIST_HEAD>(
    layout::u16("format", 0, &ListHead::format), layout::u16("count", 2, &ListHead::count));
struct ListEntry {
    uint16_t length;  // of the whole entry, class data included
    int32_t id;
    uint16_t cls;
    uint16_t flags;
    win::RECT bounds, stored_bounds;
};
inline constexpr auto EXWIND_ENTRY_LAYOUT = layout::table<ListEntry, EXWIND_ENTRY_HEAD>(
    layout::u16("length", 0, &ListEntry::length), layout::s32("id", 2, &ListEntry::id),
    layout::u16("cls", 6, &ListEntry::cls), layout::u16("flags", 8, &ListEntry::flags),
    layout::nested("bounds", 10, &ListEntry::bounds, layout::RECT_LAYOUT),
    layout::nested("stored_bounds", 26, &ListEntry::stored_bounds, layout::RECT_LAYOUT));
// The index of the objects' private data: an entry a saved state, where its bytes lie in
// the data record.
constexpr uint32_t EXWIND_INDEX_ENTRY = 16;
struct IndexEntry {
    int32_t id, count;
    uint32_t offset, length;
};
inline constexpr auto EXWIND_INDEX_LAYOUT = layout::table<IndexEntry, EXWIND_INDEX_ENTRY>(
    layout::s32("id", 0, &IndexEntry::id), layout::s32("count", 4, &IndexEntry::count),
    layout::u32("offset", 8, &IndexEntry::offset), layout::u32("length", 12, &IndexEntry::length));

// Transition kinds.
constexpr int32_t EXWIND_NONE_SET = -1;
constexpr int32_t EXWIND_NO_TRANSITION = 0;
constexpr int32_t EXWIND_ZOOM_BOTH = 1;
constexpr int32_t EXWIND_ZOOM_VERTICAL = 2;
constexpr int32_t EXWIND_PLUGIN_TRANSITION = 255;
// Layer sets of transitions.
constexpr int32_t EXWIND_LAYERS_DISPLAY = 63;
constexpr int32_t EXWIND_LAYERS_INTERACTION = 67;
// A request for no transition while a page transition is pending.
constexpr int EXWIND_REFUSED = 1;

// The class of a saved record without handler, and the saved form's format.
constexpr uint16_t EXWIND_NO_HANDLER = 0xFFFE;
constexpr uint16_t EXWIND_LIST_FORMAT = 2;

int exwind_module_proc(ModuleMessage* message);

// --- transitions ---------------------------------------------------------------------------
// Sets the transition of the next screen update: 0, or EXWIND_REFUSED for a request for
// no transition while a page transition is pending. A request equal to the pending kind
// changes nothing; another one first performs the update pending under a transition that
// is not a zoom.
int exwind_set_transition(int32_t kind, NodeId icon, int32_t layers);
// The next screen update runs without transition.
void exwind_set_no_transition();
[[nodiscard]] int32_t exwind_get_transition();
NodeId exwind_get_transition_icon();
[[nodiscard]] int32_t exwind_get_transition_layers();
void exwind_set_transition_kind(int32_t kind);
// A Framework's page transition, kept until the next update that clears the transition.
void exwind_set_page_transition(int32_t kind);
[[nodiscard]] int exwind_page_transition_pending();
// The pending transition becomes none (0, no icon, no layers) and the page transition is
// dropped.
void exwind_clear_transition();

// --- the screen ----------------------------------------------------------------------------
// Performs the pending screen update and clears the pending transition.
void exwind_update_screen();
// The same; with clear 0 the transition stays. Nothing while an object walk holds the
// presentation list or when no update is pending.
void exwind_refresh(int clear);
// EraseAll: the highlight cleared, every engine object erased.
void exwind_erase_all();
// The whole presentation marked to be drawn again.
void exwind_invalidate_all();
void exwind_get_rect(win::RECT* out);

// --- the inverse highlight -----------------------------------------------------------------
void exwind_set_highlight(NodeId icon, int16_t kind);
// The highlighted object (icon 0: none); answers whether the highlight is drawn.
int exwind_get_highlight(NodeId* out_icon, int16_t* out_kind);
void exwind_activate_highlight(int active);

// --- zoom ----------------------------------------------------------------------------------
// While the pending transition is a zoom (1: both sides, 2: the height only), the icon's
// drawn display object (kind 0) appears (direction 1) by growing from its centre or
// vanishes (0) by shrinking into it, one step a frame of the pending icon's duration; an
// appearing object is shown at the end and the screen updated, the transition kept.
void exwind_zoom(NodeId icon, int16_t kind, int direction);

// --- mouse ---------------------------------------------------------------------------------
// Mouse messages 512-521 of the presentation window, point in client coordinates.
void exwind_mouse(win::WPARAM parameters, win::UINT message, int32_t x, int32_t y);
