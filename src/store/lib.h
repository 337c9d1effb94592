// Library links: icons of a piece that stand for icons of library files. Every world
// has a table of links; the open-library list, shared by all worlds, holds one entry per
// library file with the world it is open as. Links are resolved to library nodes when
// their library opens, by node number and type, or, when the piece asks for it, found
// again by name.
#pragma once

#include "base/fsp.h"
#include "base/layout.h"
#include "store/nd.h"

#include <cstdint>

// Flags of an entry of the open-library list.
constexpr int16_t LIB_IN_USE = 0x0001;
constexpr int16_t LIB_UNCHECKED = 0x0002;
constexpr int16_t LIB_REFERENCED = 0x0020;
constexpr int16_t LIB_NOT_OPENED = 0x0040;
constexpr int16_t LIB_INTERNAL = 0x0100;
constexpr int16_t LIB_NAMED_BY_WORLD = 0x1000;
constexpr int16_t LIB_CARRIED_FLAGS = 0x001C;

// Flags of a link.
constexpr int16_t LIB_LINK_RESOLVED = 0x0002;

// Stored sizes: a link, and a library record (and an entry of the list).
constexpr uint32_t LIB_LINK_SIZE = 16;
constexpr uint32_t LIB_RECORD_SIZE = 512;

// A link as a world stores it: its flags (negative when deleted), the library's number
// (the world's own while stored, the list's once loaded), the library node's number and
// type, and the offset of its name in the world's string area of link names.
struct LibStoredLink {
    int16_t flags;
    int16_t library;
    uint16_t node;
    int16_t type;
    int32_t name;
};
inline constexpr auto LIB_LINK_LAYOUT = layout::table<LibStoredLink, LIB_LINK_SIZE>(
    layout::s16("flags", 0, &LibStoredLink::flags), layout::s16("library", 4, &LibStoredLink::library),
    layout::u16("node", 6, &LibStoredLink::node), layout::s16("type", 8, &LibStoredLink::type),
    layout::s32("name", 10, &LibStoredLink::name));

// The first record of a stored link table, its header: a negative first word, an i32
// that is zero and the number of links.
struct LibLinkTableHead {
    int16_t flags;
    uint32_t zero;
    int32_t count;
};
inline constexpr auto LIB_LINK_TABLE_HEAD_LAYOUT = layout::table<LibLinkTableHead, LIB_LINK_SIZE>(
    layout::s16("flags", 0, &LibLinkTableHead::flags), layout::u32("zero", 2, &LibLinkTableHead::zero),
    layout::s32("count", 6, &LibLinkTableHead::count));

// A world's library record, read only: its flags and the three values an entry of the
// open-library list carries over.
struct LibStoredRecord {
    int16_t flags;
    int32_t value0;
    int32_t value1;
    int32_t value2;
};
inline constexpr auto LIB_RECORD_LAYOUT = layout::table<LibStoredRecord, LIB_RECORD_SIZE>(
    layout::s16("flags", 0, &LibStoredRecord::flags), layout::s32("value0", 6, &LibStoredRecord::value0),
    layout::s32("value1", 10, &LibStoredRecord::value1), layout::s32("value2", 14, &LibStoredRecord::value2));

// The piece's option: links are checked by name and found again when they moved.
constexpr NodeSelector LIB_OPTION_BY_NAME = 0x02010410;

// An entry of the open-library list, as the player keeps it.
struct LibEntry {
    int16_t flags;
    int16_t index;      // the library number; the next free index in a free entry
    int16_t references; // links that refer to it
    int32_t values[3];  // carried over from the world's library record
    Fsp spec;           // where the library file lies
    uint16_t world;     // the world it is open as, 0 while closed
};

[[nodiscard]] int lib_links_create();
void lib_links_destroy();
[[nodiscard]] int lib_list_create();
void lib_list_destroy();

// When a world opens: its link table and its libraries; 1 on success.
[[nodiscard]] int lib_links_load(int world);
void lib_links_close_world(int world);
// When a piece opens: opens every listed library and resolves the links.
void lib_open_all(int world);
void lib_close_all();
// Opens one library of the list (when it is not open yet) and checks the links to it:
// 0 or the open's result code.
[[nodiscard]] int32_t lib_open_library(int world, Fsp spec, int16_t library);
// Asks the user where a library that cannot be opened is (its display name, the file that
// was tried, and the code of the failed open): the file chosen (the links take a copy; the hook's answer is freed),
// or null when the user cancels. Asked again while the chosen file cannot be opened. The
// shell installs it at start-up; until then a library that cannot be opened stays closed
// in silence.
void lib_set_locate_hook(Fsp (*hook)(const char* name, Fsp tried, int32_t code));
// The piece's file search, through which a library that is not where the piece stored it
// is found (beside the piece, along its search path) before the user is asked: non-zero
// when found, with the file in *found or, when none is handed back, in the spec itself.
// The shell installs it at start-up; until then only the stored file is tried.
void lib_set_file_finder(int (*find_file)(Fsp spec, Fsp* found));
void lib_links_renumber(int world, int16_t old_library, int16_t new_library);

// (library world << 16) | library node for a resolved link whose library is open, else 0.
NodeId lib_link_target(int world, uint16_t link);
NodeId lib_resolve_icon(NodeId icon);
NodeId lib_resolve_icon_or_self(NodeId icon);
// lib_resolve_icon_or_self for an icon whose library link (0: none) was read already.
NodeId lib_resolve_link_or_self(NodeId icon, uint16_t link);
NodeId lib_resolve_icon_in_range(NodeId icon, int32_t n);
RecordId lib_graphics_record_id(NodeId icon);
// The answer to "is this file open" for the open libraries: 1 open for writing, 0
// read-only, 2 not open here.
[[nodiscard]] int lib_file_in_use_answer(Fsp spec);
void lib_display_name(int16_t library, char* out, int32_t size);

// The open-library list and the links, for the modules that show or check them.
const LibEntry* lib_entry(int16_t library);
[[nodiscard]] int32_t lib_link_count(int world);
// A copy of link n (2 ... count + 1; 1 is the table's header): flags, library number,
// node number, expected type and name.
struct LibLink {
    int16_t flags;
    int16_t library;
    uint16_t node;
    int16_t type;
    char name[ND_TITLE_MAX + 1];
};
int lib_link_get(int world, uint16_t link, LibLink* out);
