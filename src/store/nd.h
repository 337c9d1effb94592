// The node database: the icon trees of open pieces and libraries. A world is one open
// record file seen as a tree of nodes; worlds are numbered like the record-file slots
// that hold their files (1-25). Node records live in node chunks of 256 nodes, their
// tagged property groups in group chunks; both are loaded on first use and kept until the
// world closes. Every read is bounded by the record it reads from, and every walk by the
// world's node count, so damaged pieces give empty answers rather than faults.
#pragma once

#include "base/layout.h"
#include "base/mem.h"
#include "store/rm.h"
#include "store/sa.h"

#include <cstdint>

// World in bits 16-31, chunk in bits 8-15, slot in bits 0-7. Node 1 is a piece's root
// icon, node 2 heads a library's icons; icons are numbered from 7.
using NodeId = uint32_t;
inline NodeId nd_id(int world, uint16_t number) { return (static_cast<uint32_t>(world) << 16) | number; }
inline int nd_world_of(NodeId node) { return static_cast<int>(node >> 16); }
inline uint16_t nd_number_of(NodeId node) { return static_cast<uint16_t>(node & 0xFFFF); }

constexpr int ND_WORLD_COUNT = 26;
constexpr int ND_CHUNK_COUNT = 128;
constexpr int ND_CHUNK_NODES = 256;
constexpr int ND_HEADER_WORDS = 606;
constexpr int ND_HEADER_BYTES = 1212;
constexpr int ND_NODE_HEADER = 10;
constexpr int ND_FIRST_ICON = 7;

// The head of every node record, read only: the node word (the type in bits 28-31, the
// layout of the fixed part in bits 24-27, the title's offset in the others), then the
// numbers of the parent, the next sibling and the first child.
struct NdNodeHeader {
    uint32_t word;
    uint16_t parent;
    uint16_t next;
    uint16_t first_child;
};
inline constexpr auto ND_NODE_HEADER_LAYOUT = layout::table<NdNodeHeader, ND_NODE_HEADER>(
    layout::u32("word", 0, &NdNodeHeader::word), layout::u16("parent", 4, &NdNodeHeader::parent),
    layout::u16("next", 6, &NdNodeHeader::next), layout::u16("first_child", 8, &NdNodeHeader::first_child));
// Titles are compared and hashed on their first 409 characters.
constexpr int ND_TITLE_MAX = 409;

// Icon types.
enum : int {
    ND_DISPLAY = 1, ND_MOTION, ND_ERASE, ND_INTERACTION, ND_DECISION, ND_MAP, ND_WAIT, ND_CALC,
    ND_MOVIE, ND_SOUND, ND_VIDEO, ND_FRAMEWORK, ND_NAVIGATE,
};

// Words of the world header (record 1).
constexpr int NDH_NODE_BOUND = 0;
constexpr int NDH_USES_OLE = 1;
constexpr int NDH_TITLE_POOL = 2;
constexpr int NDH_LIB_3 = 3;
constexpr int NDH_NODE_LINKS = 4;
constexpr int NDH_LINK_TABLE = 5;
constexpr int NDH_LINK_NAMES = 6;
constexpr int NDH_LIBRARIES = 7;
constexpr int NDH_LIBRARY_NAMES = 9;
// The user variables' name group and value group (which libraries' variables are read
// from), and the stored name index, the other record of the variable names.
constexpr int NDH_VARIABLE_NAMES = 10;
constexpr int NDH_VARIABLE_VALUES = 11;
constexpr int NDH_VARIABLE_INDEX = 35;
// The custom-cursor record: word 12 (byte 24), as the cursor module reads it.
constexpr int NDH_CUSTOM_CURSORS = 12;
constexpr int NDH_TEXT_STYLES = 25;
constexpr int NDH_TITLE_HASHES = 28;
constexpr int NDH_RUN_DATA = 29;
constexpr int NDH_VARIABLES = 30;
constexpr int NDH_LIBRARY_REFS = 36;
constexpr int ndh_node_chunk(int b) { return 94 + 4 * b; }
constexpr int ndh_group_chunk(int b) { return 95 + 4 * b; }

// World flags.
constexpr uint16_t ND_WORLD_UNTITLED = 0x04;
constexpr uint16_t ND_WORLD_LIBRARY = 0x08;
// Cleared when a library link had to be found again by name.
constexpr uint16_t ND_WORLD_LINKS_EXACT = 0x01;

constexpr int32_t ND_DAMAGED = 5000;

// --- worlds and chunks ------------------------------------------------------------------
// The start-up step that once made two list objects nothing used: it keeps its place in
// the start-up order and answers 1.
[[nodiscard]] int nd_startup_objects();
[[nodiscard]] int nd_world_table_create();
void nd_world_table_destroy();
// Whether the world table has been created.
[[nodiscard]] int nd_world_table_exists();
// The steps of opening a world that modules above the store carry out, in the order
// they run among the store's own. Each module registers the procedures of its steps at
// start-up, before any world opens; a step without procedures is passed over. The open
// procedure answers 0 or a code (only a failure of the text styles fails the open); the
// close procedure undoes it when the world closes. The name index is opened and closed
// only for the running piece's world.
enum NdWorldStep {
    ND_STEP_TEXT_STYLES,
    ND_STEP_CUSTOM_CURSORS,
    ND_STEP_BUTTON_SET,
    ND_STEP_VARIABLE_GROUPS,
    ND_STEP_VARIABLE_INDEX,
};
using NdOpenStep = int32_t (*)(int world);
using NdCloseStep = void (*)(int world);
void nd_set_world_step(NdWorldStep step, NdOpenStep open, NdCloseStep close);
// Opens the world of the record file already open in the same slot: 0 or a result code.
[[nodiscard]] int32_t nd_world_open(int world);
void nd_world_close(int world);
void nd_world_slot_clear(int world);
[[nodiscard]] int nd_world_is_open(int world);
[[nodiscard]] int nd_world_is_untitled(int world);
[[nodiscard]] int nd_world_is_library(int world);
void nd_world_set_library(int world, int on);
uint16_t nd_world_flags(int world);
void nd_world_set_flags(int world, uint16_t flags);
// A word of the world header; 0 for a closed world or an index outside 0-605.
uint16_t nd_header_word(int world, int index);
// The world of the running piece (set by the piece opener), 0 when none. Read inline, as
// the kernel's walk asks it at every icon it enters and leaves.
void nd_set_running_world(int world);
inline int nd_running_world_number = 0;
[[nodiscard]] inline int nd_running_world() { return nd_running_world_number; }

// Chunk lists: item 35 of an icon's group, a 32-bit key set whose item 1 is the owner
// and items 2 ... n + 1 name data records of the owner's file.
using ChunkList = MemHandle;
constexpr uint16_t ND_TAG_CHUNK_LIST = 35;
ChunkList nd_chunk_list_get(NodeId icon);
void nd_chunk_list_free(ChunkList list);
[[nodiscard]] int32_t nd_chunk_list_count(ChunkList list);
int32_t nd_chunk_list_item_size(ChunkList list, int32_t i);
MemHandle nd_chunk_list_load(ChunkList list, int32_t i);
// Copies `count` bytes of item i's record from byte `offset` into the destination without
// loading the record (rm_read_bytes): 1, or 0 when the bytes are not all there.
[[nodiscard]] int nd_chunk_list_read(ChunkList list, int32_t i, int32_t offset, uint8_t* destination, int32_t count);
MemHandle chunk_item_take(ChunkList list, int32_t i, int32_t* out_size);
void nd_chunk_list_release(ChunkList list, int32_t i);

// --- nodes -------------------------------------------------------------------------------
// A node record as stored: its bytes and their count (the extent of its chunk slot).
struct NodeRecord {
    const uint8_t* bytes;
    uint32_t size;
};
// The node's record; a zeroed record (type 0, no relatives) when it cannot be had.
NodeRecord nd_record_fetch(NodeId node);
// The per-node library-link entry (0 when the table is not loaded).
uint32_t nd_node_link_entry(NodeId node);

[[nodiscard]] int nd_type(NodeId node);
[[nodiscard]] int nd_layout_kind(NodeId node);
// Bytes of the fixed part for a layout kind.
[[nodiscard]] int nd_fixed_size(int layout_kind);
NodeId nd_parent(NodeId node);
NodeId nd_next(NodeId node);
NodeId nd_first_child(NodeId node);
NodeId nd_first_child_in_list(NodeId node, int list);
[[nodiscard]] int nd_list_in_parent(NodeId parent, NodeId node);
NodeId nd_last_child(NodeId node);
NodeId nd_prev(NodeId node);
NodeId nd_nth_child(int32_t n, NodeId node, int list);
int32_t nd_child_index(NodeId node);
int32_t nd_child_count(NodeId node, int list);
[[nodiscard]] int32_t nd_child_count_main(NodeId node);
int nd_is_ancestor(NodeId node, NodeId other);
[[nodiscard]] int nd_is_compound(NodeId node);
int nd_is_branch_child(NodeId node);
[[nodiscard]] int nd_parent_is_interaction(NodeId node);
[[nodiscard]] int nd_parent_is_decision(NodeId node);
[[nodiscard]] int nd_is_framework_page(NodeId node);
NodeId nd_enclosing_compound(NodeId node);
[[nodiscard]] int nd_id_valid(NodeId id);

// Selectors: class in bits 24-31, byte offset 16-23, shift 8-15, mask or length 0-7.
using NodeSelector = uint32_t;
constexpr NodeSelector nd_selector(uint32_t cls, uint32_t offset, uint32_t shift, uint32_t mask) {
    return (cls << 24) | ((offset & 0xFF) << 16) | ((shift & 0xFF) << 8) | (mask & 0xFF);
}
uint16_t nd_property(NodeId node, NodeSelector selector);
// Copies "length" bytes of the fixed (class 3) or variable (class 4) part; 1 when
// copied, 0 when the bytes are not all inside the record.
int nd_property_bytes(NodeId node, NodeSelector selector, void* out);
struct NdRect {
    int32_t left, top, right, bottom;
};
int nd_rect_property(NodeId node, NdRect* out);
int nd_response_option_bit(NodeId node);
uint16_t nd_graphics_record_of(NodeId node);
// The link number of a linked icon (types 1, 4, 8, 9, 10), else 0.
uint16_t nd_library_link(NodeId node);

// Answers non-zero to go on.
using NdWalkProc = int (*)(NodeId node, void* context);
NodeId nd_walk(NodeId start, int mode, NdWalkProc callback, void* context);

// --- titles ------------------------------------------------------------------------------
uint32_t nd_title_offset(NodeId node);
void nd_title(NodeId node, char* out, int32_t size);
// Where an untitled Navigate icon's title comes from (its link's kind, named by the
// navigation module, which registers it at program start); unset, such an icon's title
// is empty.
using NdUntitledNamer = void (*)(NodeId node, char* out, int size);
void nd_set_untitled_namer(NdUntitledNamer namer);
uint16_t nd_title_hash(const char* text);
NodeId nd_find_by_title(int world, const char* title, uint16_t skipped, int* out_unique);
using NdTitleProc = int (*)(NodeId node, const char* title, void* context);
NodeId nd_walk_titles(NodeId start, int mode, NdTitleProc callback, void* context);
[[nodiscard]] int nd_title_pool_load(int world);
[[nodiscard]] int nd_title_hash_load(int world);
void nd_title_hash_release(int world);

// --- library names of nodes ----------------------------------------------------------------
int nd_library_table_load(int world);
[[nodiscard]] int nd_library_names_load(int world);
void nd_library_name(NodeId node, char* out, int32_t size);

// --- property groups -----------------------------------------------------------------------
// A node's tagged group inside its group chunk: its bytes and their count.
struct NodeGroup {
    uint8_t* bytes;
    uint32_t size;
};
MemHandle nd_group_chunk_load(NodeId node);
NodeGroup nd_group_ptr(NodeId node);
// The item as a new movable block: none when absent, mg_no_memory() when out of memory.
MemHandle nd_group_item_copy(NodeId node, uint16_t tag);
[[nodiscard]] uint8_t* nd_group_item_find(NodeId node, uint16_t tag, uint16_t* out_length);
// Done with an item nd_group_item_find answered; a changed one (whose bytes were written
// where they lie) writes the node's group chunk back: 0, or the record manager's code
// when it could not be written. A change is released so, which moves nd_generation.
int32_t nd_group_item_release(NodeId node, uint16_t tag, int changed, const void* pointer);
// A count that moves whenever bytes that nd_record_fetch or nd_group_item_find answered
// may have changed or gone: a chunk of a world loaded or let go, a world opened, closed
// or cleared, the world table made or destroyed, an item released as changed. While it
// stands, a node and a tag answer the same bytes at the same place, so that what was
// worked out of them may be kept. Never 0. Read inline, as every evaluation of an icon's
// expression and every step of the kernel's walk asks it.
inline uint32_t nd_generation_count = 1;
[[nodiscard]] inline uint32_t nd_generation() { return nd_generation_count; }
