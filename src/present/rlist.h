// Rectangle lists of the screen update: linked lists of rects whose nodes all live in one
// shared pool that is thrown away as a whole when the update ends.
//
// The pool is one movable block; a node is 18 bytes at an even-numbered or odd offset in
// it: RECT (4 x i32 little-endian: left, top, right, bottom) and a u16 offset of the next
// node (0 at the end). A list is the u16 offset of its first node, 0 being the empty list;
// offsets 0 and 1 are never a node. Lists share nodes after an append, nothing is freed
// node by node, and every list offset is stale after rlist_free_pool.
#pragma once

#include "platform/win.h"

#include <cstdint>

using RectList = uint16_t;

constexpr uint32_t RLIST_NODE_SIZE = 18;
// Dirty areas within this many pixels of each other are merged.
constexpr int32_t RLIST_MERGE_DISTANCE = 20;

// Reserves n consecutive nodes (contents undefined); the offset of the first, 0 when the
// pool would reach 65536 bytes or cannot grow.
uint16_t rlist_alloc_nodes(uint32_t n);
// Adds a rect: (0, 0, 0, 0) is ignored; a rect within 20 pixels of a node is united into
// the first such node; otherwise a new node is linked at the end. A rect that finds no
// room is dropped. Answers the list.
RectList rlist_add_rect(RectList list, const win::RECT* rect);
// Links b behind the last node of a; answers a (b when a is empty).
RectList rlist_append(RectList a, RectList b);
// A new list with copies of every node, in consecutive fresh nodes; 0 when there is no
// room.
RectList rlist_copy(RectList list);
uint32_t rlist_count(RectList list);
// Merges nodes within 20 pixels of each other until a pass merges nothing.
RectList rlist_coalesce(RectList list);
// out = the union of rect intersected with each node it overlaps; whether any did.
bool rlist_intersect_bounds(RectList list, const win::RECT* rect, win::RECT* out);
// out = the union of all nodes; whether the list is not empty.
bool rlist_get_bounds(RectList list, win::RECT* out);
// out = the node's rect; answers the next offset (0 at the end or for a bad offset).
uint16_t rlist_get_node(uint16_t offset, win::RECT* out);
// Adds each node to *inside when it lies wholly within rect, else to *outside.
void rlist_split_by_rect(RectList list, const win::RECT* rect, RectList* inside, RectList* outside);
// Sets the dc's clip region to the union of the nodes (each clipped to rect when one is
// given, nodes outside it skipped), moved by minus the dc's window origin. 1 when there
// was a node to select, 0 otherwise (the clip unchanged).
int rlist_select_clip(RectList list, const win::RECT* rect, win::HDC dc);
// BitBlt SRCCOPY of every node rect, at the same position in both DCs.
void rlist_blit(RectList list, win::HDC source, win::HDC target);
void rlist_fill(RectList list, win::HDC dc, win::HBRUSH brush);
// The same with a solid brush of the colour, palette-relative, made for the call.
void rlist_fill_color(RectList list, win::HDC dc, win::COLORREF color);
// Unlocks and frees the pool; every list becomes stale.
void rlist_free_pool();
// Bytes the pool holds now (0 without a pool).
uint32_t rlist_pool_size();
