// Active areas and cursors (execution module 17): the hot spots and hot objects that show
// a cursor of their own while the pointer is over them, or match as the pointer enters
// them; the cursor at the pointer, chosen from the engine objects and those areas; and
// cursor-in-area matching.
#pragma once

#include "base/layout.h"
#include "engine/ex.h"
#include "platform/win.h"
#include "store/nd.h"

constexpr int16_t EXCURS_BLOCK_SIZE = 24;

// An area of a hot spot or hot object response, as the area table's record stores it.
struct CursorArea {
    uint16_t flags;
    NodeId response;
    NodeId interaction;
};
constexpr size_t EXCURS_AREA_SIZE = 10;
inline constexpr auto EXCURS_AREA_LAYOUT = layout::table<CursorArea, EXCURS_AREA_SIZE>(
    layout::u16("flags", 0, &CursorArea::flags), layout::u32("response", 2, &CursorArea::response),
    layout::u32("interaction", 6, &CursorArea::interaction));

// A response's area cached as the area cache's record stores it.
struct CachedCursorArea {
    NodeId response;
    win::RECT area;
};
constexpr size_t EXCURS_CACHED_SIZE = 20;
inline constexpr auto EXCURS_CACHED_LAYOUT = layout::table<CachedCursorArea, EXCURS_CACHED_SIZE>(
    layout::u32("response", 0, &CachedCursorArea::response),
    layout::nested("area", 4, &CachedCursorArea::area, layout::RECT_LAYOUT));

// The saved block: 16 zero bytes, the area table's record and count, and the area cache's.
struct CursorBlock {
    uint16_t area_record;
    uint16_t area_count;
    uint16_t cache_record;
    uint16_t cache_count;
};
inline constexpr auto EXCURS_BLOCK_LAYOUT = layout::table<CursorBlock, EXCURS_BLOCK_SIZE>(
    layout::u16("area_record", 16, &CursorBlock::area_record), layout::u16("area_count", 18, &CursorBlock::area_count),
    layout::u16("cache_record", 20, &CursorBlock::cache_record), layout::u16("cache_count", 22, &CursorBlock::cache_count));

// Flags of an active area.
constexpr uint16_t EXCURS_CUSTOM_CURSOR = 0x01;
constexpr uint16_t EXCURS_CURSOR_MATCHING = 0x02;
constexpr uint16_t EXCURS_ACTIVE = 0x04;   // cleared while its Interaction is not waiting
constexpr uint16_t EXCURS_ENABLED = 0x08;  // its active-if holds

// What an engine object answers to the pointer-over message in its object id: a cursor
// number, none, or that the object handles the cursor itself.
constexpr int32_t EXCURS_NO_CURSOR = -1;
constexpr int32_t EXCURS_OBJECT_CURSOR = -2;

// Inserts the response's area after the areas of its Interaction that stand first (the
// most recently presented Interaction's areas lead, in the order of its responses), with
// the mode bits, active, and enabled when its active-if holds; its active-if gets a
// trigger.
void excurs_add_area(NodeId response, uint16_t mode_bits);
[[nodiscard]] bool excurs_has_area(NodeId response);
// Removing an area with a custom cursor shows the cursor at the pointer again.
void excurs_remove_area(NodeId response);
void excurs_set_active(NodeId response, bool on);
void excurs_set_enabled(NodeId response, bool on);

// The area cache: the last area computed from expressions of each response positioned by
// them, kept by the response.
void excurs_store_area(NodeId response, const win::RECT& area);
// False when none is kept.
[[nodiscard]] bool excurs_get_area(NodeId response, win::RECT* out);
void excurs_forget_area(NodeId response);

// Picks and shows the cursor at the point (none: the pointer's place in the presentation
// window), then matches a cursor-in-area response there. leave_check lets the pointer
// leave the current one; without fire_allowed a newly found one is only reported. Answers
// whether a cursor-in-area response was found.
bool excurs_refresh(const win::POINT* point, bool leave_check, bool fire_allowed);
// Forgets the cursor shown and refreshes at the pointer without matching.
void excurs_reset();
// 1 while an object under the pointer handles the cursor itself.
[[nodiscard]] int excurs_is_object_cursor();

int excurs_module_proc(ModuleMessage* message);
