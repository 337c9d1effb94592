/*
 * Keeps icon links leading to the right library nodes across all open worlds. Loading a world
 * turns its own library numbers into numbers of the shared list, where worlds that name the same
 * file share an entry. Opening a library then checks the links to it, and lib_link_target follows
 * only links marked resolved. The tables and the list must both exist before lib_links_load, and
 * lib_open_all comes after it. A library file is itself opened as a world with links, so opening
 * one can add entries to the list.
 */
#include "store/lib.h"

#include "base/check.h"
#include "base/fs.h"
#include "base/text.h"
#include "base/wbs.h"
#include "store/fg.h"
#include "store/lib_ref.h"
#include "store/nd_internal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A world's links: a record array of 16-byte links whose first record is the stored
// table's header, and the names of the links.
struct LinkTable {
    // Set only once the link table is attached. table_of hides the world until then, so a world
    // whose load failed looks like one without links.
    int loaded;
    RecordArray links;
    StringArea names;
    RecordId names_id;
};

LinkTable* tables = nullptr;                 // one per world
std::vector<LibEntry>* entries = nullptr;    // index = library number; 0 and 1 unused

constexpr int16_t FIRST_LIBRARY = 2;

LinkTable* table_of(int world) {
    if (!tables || world <= 0 || world >= ND_WORLD_COUNT || !tables[world].loaded) return nullptr;
    return &tables[world];
}

LibEntry* entry_of(int16_t library) {
    if (!entries || library < FIRST_LIBRARY || library >= static_cast<int16_t>(entries->size())) return nullptr;
    LibEntry& e = (*entries)[library];
    return (e.flags & LIB_IN_USE) ? &e : nullptr;
}

// Record 1 is the table's header, so 0 and 1 give null and the first link is number 2.
uint8_t* link_at(LinkTable* t, uint32_t n) {
    return n >= 2 ? static_cast<uint8_t*>(wbs_item_ptr(&t->links, n)) : nullptr;
}

// Hands back a decoded copy: a changed field reaches the table only when the link is encoded into
// the same bytes again.
[[gnu::always_inline]] inline LibStoredLink read_link(const uint8_t* link) { return LIB_LINK_LAYOUT.read(link); }

// Calls the procedure for every link of the world that is not deleted.
template <typename Proc> void each_link(LinkTable* t, Proc proc) {
    // The count is read once, so the procedure may rewrite links but must not add or remove any.
    const uint32_t count = wbs_count(&t->links);
    for (uint32_t n = 2; n <= count; ++n) {
        uint8_t* link = link_at(t, n);
        if (link && read_link(link).flags >= 0) proc(n, link);
    }
}

// Empties the slot but leaves it in the list, because links refer to entries by index. It closes
// no world; lib_close_all does that beforehand.
void free_entry(int16_t library) {
    LibEntry* e = entry_of(library);
    if (!e) return;
    fsp_free(e->spec);
    *e = LibEntry{};
}

// Reuses the lowest free slot before growing the list. The slot stays free until the caller sets
// LIB_IN_USE. Growing can move all entries, so lib_register takes its reference only after this
// call.
int16_t new_entry() {
    for (size_t i = FIRST_LIBRARY; i < entries->size(); ++i)
        if (!((*entries)[i].flags & LIB_IN_USE)) return static_cast<int16_t>(i);
    // Keeps the size within 0x7FFF, which entry_of can still cast to int16_t without it turning
    // negative; the highest number is 0x7FFE.
    if (entries->size() >= 0x7FFF) return 0;
    entries->push_back(LibEntry{});
    return static_cast<int16_t>(entries->size() - 1);
}

// A null spec matches nothing, so records that name no file never share an entry. An exception of
// 0 leaves out no entry.
int16_t entry_naming(Fsp spec, int16_t except) {
    if (!spec || !entries) return 0;
    for (size_t i = FIRST_LIBRARY; i < entries->size(); ++i) {
        const LibEntry& e = (*entries)[i];
        if ((e.flags & LIB_IN_USE) && static_cast<int16_t>(i) != except && e.spec && fsp_equal(e.spec, spec))
            return static_cast<int16_t>(i);
    }
    return 0;
}

// Registers a library record of a world in the list: the library number, or 0.
int16_t lib_register(int world, uint32_t n, const uint8_t* record) {
    const LibStoredRecord stored = LIB_RECORD_LAYOUT.read(record);
    const int16_t flags = stored.flags;
    Fsp spec = lib_reference_spec(world, n);
    int16_t library = entry_naming(spec, 0);
    if (library) {
        LibEntry& e = (*entries)[library];
        // A known library takes only the carried bits from the record: flags 0x0021 met by a
        // record with 0x0009 become 0x0029, since just 0x0008 lies within the mask 0x001C.
        e.flags = static_cast<int16_t>((e.flags & ~LIB_CARRIED_FLAGS) | (flags & LIB_CARRIED_FLAGS));
        ++e.references;
        fsp_free(spec);
    } else {
        library = new_entry();
        if (!library) {
            fsp_free(spec);
            return 0;
        }
        // The stored record's world number belongs to the session that wrote it: a new
        // entry always starts closed.
        LibEntry& e = (*entries)[library];
        e = LibEntry{};
        e.flags = static_cast<int16_t>(flags | LIB_IN_USE | LIB_NAMED_BY_WORLD);
        e.index = library;
        e.spec = spec;
    }
    LibEntry& e = (*entries)[library];
    // Taken from the record in both branches, so for a shared entry the world registered last
    // decides them.
    e.values[0] = stored.value0;
    e.values[1] = stored.value1;
    e.values[2] = stored.value2;
    return library;
}

// The stored link table is a record array whose first record is a header
// (LIB_LINK_TABLE_HEAD_LAYOUT) that gives the number of links.
int attach_links(int world, LinkTable* t) {
    const RecordId id = rm_id(world, nd_header_word(world, NDH_LINK_TABLE));
    // A world without a link table loads well, with no links; a table that is unreadable or
    // malformed answers 0.
    if (rm_number_of(id) == 0 || rm_record_size(id) <= 0) return 1;
    MemHandle block = rm_take_record(id);
    if (!block) {
        rm_clear_last_error();
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
    const uint32_t size = std::min<uint32_t>(mem_size(block), rm_record_size(id));
    const LibLinkTableHead head = bytes && size >= LIB_LINK_SIZE ? LIB_LINK_TABLE_HEAD_LAYOUT.read(bytes) : LibLinkTableHead{};
    bool ok = bytes && size >= LIB_LINK_SIZE && head.flags < 0 && head.zero == 0;
    const int64_t count = ok ? head.count : -1;
    if (bytes) win::GlobalUnlock(block);
    // The header counts links only, so one more record must fit: a count of 3 needs 64 bytes. The
    // 64-bit count keeps a damaged value from overflowing the product.
    ok = ok && count >= 0 && (count + 1) * LIB_LINK_SIZE <= size;
    if (!ok) {
        mem_free(block);
        return 0;
    }
    if (!wbs_attach(&t->links, LIB_LINK_SIZE, nullptr, block, static_cast<uint32_t>(count + 1))) {
        // After a failed attach the array may already hold the block. It is freed here only when
        // the array does not, so that wbs_free does not free it again.
        if (t->links.block != block) mem_free(block);
        wbs_free(&t->links);
        return 0;
    }
    wbs_lock(&t->links);
    // A stored resolved mark says nothing about the libraries open now, so links start unresolved
    // and get the mark back when their library opens.
    each_link(t, [](uint32_t, uint8_t* link) {
        LibStoredLink l = read_link(link);
        l.flags = static_cast<int16_t>(l.flags & ~LIB_LINK_RESOLVED);
        LIB_LINK_LAYOUT.encode(l, link);
    });
    return 1;
}

void load_names(int world, LinkTable* t) {
    const uint16_t number = nd_header_word(world, NDH_LINK_NAMES);
    if (number == 0 || rm_record_size(rm_id(world, number)) <= 0) return;
    MemHandle block = rm_load_record(rm_id(world, number));
    if (!block) {
        rm_clear_last_error();
        return;
    }
    sa_init(&t->names, block);
    t->names_id = rm_id(world, number);
}

bool option_by_name(int world) { return nd_property(nd_id(world, 1), LIB_OPTION_BY_NAME) != 0; }

void link_name(LinkTable* t, const uint8_t* link, char* out, int32_t size) {
    sa_copy_string(&t->names, read_link(link).name, out, size);
}

struct Relink {
    int type;
    const char* name;
};

// Answers 0 to stop the walk at a match and 1 to go on. The library name is tried first, then the
// title, both without regard to case; an empty name never matches.
int relink_step(NodeId n, void* context) {
    auto* r = static_cast<Relink*>(context);
    if (nd_type(n) != r->type) return 1;
    char name[ND_TITLE_MAX + 1];
    nd_library_name(n, name, sizeof name);
    if (name[0] && win::lstrcmpiA(name, r->name) == 0) return 0;
    nd_title(n, name, sizeof name);
    return !(name[0] && win::lstrcmpiA(name, r->name) == 0);
}

// Checks one link of a world against its open library.
void check_link(int world, LinkTable* t, uint8_t* link, LibEntry& e) {
    ++e.references;
    LibStoredLink l = read_link(link);
    const int type = l.type;
    const NodeId candidate = nd_id(e.world, l.node);
    bool resolved = nd_id_valid(candidate) && nd_type(candidate) == type;
    if (option_by_name(world)) {
        char wanted[ND_TITLE_MAX + 1], name[ND_TITLE_MAX + 1];
        link_name(t, link, wanted, sizeof wanted);
        if (resolved) {
            nd_library_name(candidate, name, sizeof name);
            resolved = win::lstrcmpiA(wanted, name) == 0;
        }
        if (!resolved) {
            Relink r{type, wanted};
            // An empty stored name starts no search. A match replaces the node number in the link:
            // if the icon was node 7 and is now node 12, the link leads to 12 from here on.
            const NodeId found = wanted[0] ? nd_walk(nd_id(e.world, 2), 6, relink_step, &r) : 0;
            if (found) {
                l.node = nd_number_of(found);
                nd_world_set_flags(e.world, nd_world_flags(e.world) & ~ND_WORLD_LINKS_EXACT);
                resolved = true;
            }
        }
    }
    if (resolved) {
        l.flags = static_cast<int16_t>(l.flags | LIB_LINK_RESOLVED);
    } else {
        l.flags = static_cast<int16_t>(l.flags & ~LIB_LINK_RESOLVED);
        l.node = 0;
    }
    LIB_LINK_LAYOUT.encode(l, link);
}

// Checks every link of every world that refers to an open library.
void check_links_to(int16_t library) {
    LibEntry* e = entry_of(library);
    if (!e || !e->world) return;
    // Each check_link call adds one, so starting from 0 keeps repeated checks of a library from
    // inflating the count.
    e->references = 0;
    for (int w = 1; w < ND_WORLD_COUNT; ++w) {
        LinkTable* t = table_of(w);
        if (!t) continue;
        each_link(t, [&](uint32_t, uint8_t* link) {
            LibStoredLink l = read_link(link);
            if (l.library != library) return;
            l.flags = static_cast<int16_t>(l.flags & ~LIB_LINK_RESOLVED);
            LIB_LINK_LAYOUT.encode(l, link);
            check_link(w, t, link, *e);
        });
    }
    if (e->references > 0) e->flags |= LIB_REFERENCED;
    e->flags &= ~(LIB_UNCHECKED | LIB_NAMED_BY_WORLD);
}

// A free world slot for a library: never the user records file's slot 23.
int free_world_slot() {
    for (int w = 2; w <= RM_SLOT_COUNT; ++w)
        if (w != RM_USER_RECORDS_SLOT && !nd_world_is_open(w) && rm_slot_length(w) < 0) return w;
    return 0;
}

// Opens a library file read-only as a world.
int32_t open_library_world(Fsp spec, int* out_world) {
    *out_world = 0;
    const int world = free_world_slot();
    if (!world) return win::ERROR_TOO_MANY_OPEN_FILES;
    int32_t rc = rm_open_file(spec, world, 2, ver_header_callback, VER_MAGIC_LIBRARY, 0);
    if (rc != 0) return rc;
    // The file has to be open in the slot first, because the world's header is read through it.
    // nd_world_open leaves closing it after a failure to its caller.
    rc = nd_world_open(world);
    if (rc != 0) {
        // The file is closed either way; a failed final truncation only leaves it longer.
        ignore_result(rm_close_file(world));
        return rc;
    }
    *out_world = world;
    return 0;
}

Fsp (*locate_hook)(const char* name, Fsp tried, int32_t code) = nullptr;
int (*file_finder)(Fsp spec, Fsp* found) = nullptr;

// The file of a library, in a spec of its own: the stored one while that file is there,
// else what the piece's file search finds (its search path, its folder and the player's
// folders), else the stored one still.
Fsp library_file(Fsp spec) {
    Fsp file = fsp_copy(spec);
    if (!file || fs_file_exists(file) || !file_finder) return file;
    Fsp found = nullptr;
    // The search answers the file it found, or changes the spec itself to it.
    if (file_finder(file, &found) && found) {
        fsp_free(file);
        return found;
    }
    // A spec handed back along with a zero answer is still released. The copy is returned as
    // stored or as the search changed it.
    fsp_free(found);
    return file;
}

// Asks the user where the library is until a chosen file opens or the user cancels (the
// library then stays closed). A file that another entry already names merges the two.
void lib_locate_dialog(int16_t library, int32_t code) {
    if (!locate_hook) return;
    while (code != 0) {
        char name[261];
        lib_display_name(library, name, sizeof name);
        const LibEntry* tried = entry_of(library);
        Fsp chosen = locate_hook(name, tried ? tried->spec : nullptr, code);
        if (!chosen) return;
        // Looked up before the open, which frees this library's entry when another names the same
        // file.
        const int16_t other = entry_naming(chosen, library);
        if (!other) {
            LibEntry* e = entry_of(library);
            if (!e) {
                fsp_free(chosen);
                return;
            }
            fsp_free(e->spec);
            e->spec = fsp_copy(chosen);
        }
        code = lib_open_library(0, chosen, library);
        if (other) library = other;
        fsp_free(chosen);
    }
}

} // namespace

int lib_links_create() {
    delete[] tables;
    tables = new (std::nothrow) LinkTable[ND_WORLD_COUNT]();
    return tables ? 1 : 0;
}

void lib_links_destroy() {
    if (!tables) return;
    for (int w = 1; w < ND_WORLD_COUNT; ++w) lib_links_close_world(w);
    delete[] tables;
    tables = nullptr;
}

int lib_list_create() {
    delete entries;
    // Slots 0 and 1 are filled in advance so that an index is the library number. Neither is
    // marked in use, so entry_of refuses them.
    entries = new (std::nothrow) std::vector<LibEntry>(FIRST_LIBRARY);
    if (!entries) return 0;
    (*entries)[1].flags = static_cast<int16_t>(0x8000);
    return 1;
}

void lib_list_destroy() {
    if (!entries) return;
    for (size_t i = FIRST_LIBRARY; i < entries->size(); ++i) free_entry(static_cast<int16_t>(i));
    delete entries;
    entries = nullptr;
}

int lib_links_load(int world) {
    if (!tables || !entries || world <= 0 || world >= ND_WORLD_COUNT) return 0;
    lib_links_close_world(world);
    LinkTable* t = &tables[world];
    *t = LinkTable{};
    if (!attach_links(world, t)) return 0;
    t->loaded = 1;
    // check_link needs the names only for the option by name, so the running world loads them only
    // when it is on.
    if (!(world == nd_running_world() && !option_by_name(world))) load_names(world, t);

    // The world's library records: the same layout as the list, header first.
    NdHeld records;
    std::vector<int16_t> numbers(1, 0);
    if (nd_hold_record(world, nd_header_word(world, NDH_LIBRARIES), &records)) {
        const uint32_t count = records.size / LIB_RECORD_SIZE;
        // Maps the world's own library numbers to list numbers. Record n begins at (n - 1) * 512,
        // so 1536 bytes hold the header and records 2 and 3.
        numbers.resize(count + 1, 0);
        for (uint32_t n = 2; n <= count; ++n) {
            const uint8_t* record = records.bytes + (n - 1) * LIB_RECORD_SIZE;
            const int16_t flags = LIB_RECORD_LAYOUT.read(record).flags;
            if (flags >= 0 && (flags & LIB_IN_USE)) numbers[n] = lib_register(world, n, record);
        }
        nd_release_held(&records);
    }
    each_link(t, [&](uint32_t, uint8_t* link) {
        LibStoredLink l = read_link(link);
        const int16_t local = l.library;
        // If the world's library 2 was registered as 5, its links change from 2 to 5. A number out
        // of range or not registered becomes 0, which names no library.
        l.library = local > 0 && static_cast<size_t>(local) < numbers.size() ? numbers[local] : 0;
        LIB_LINK_LAYOUT.encode(l, link);
    });
    return 1;
}

void lib_links_close_world(int world) {
    LinkTable* t = table_of(world);
    if (!t) return;
    each_link(t, [](uint32_t, uint8_t* link) {
        const LibStoredLink l = read_link(link);
        LibEntry* e = entry_of(l.library);
        if (e && e->references > 0 && (l.flags & LIB_LINK_RESOLVED)) --e->references;
    });
    wbs_free(&t->links);
    // The names lie in a loaded record, not in a block taken over like the links, so their locks
    // are undone and the record is released.
    if (sa_is_loaded(&t->names)) {
        while (t->names.locks > 0) sa_unlock(&t->names);
        rm_release_record(t->names_id, 0);
    }
    *t = LinkTable{};
}

void lib_set_locate_hook(Fsp (*hook)(const char* name, Fsp tried, int32_t code)) { locate_hook = hook; }
void lib_set_file_finder(int (*find_file)(Fsp spec, Fsp* found)) { file_finder = find_file; }

void lib_open_all(int world) {
    if (!entries) return;
    // The size is read anew each time, so entries that an opened library appends to the list are
    // opened in this loop too.
    for (size_t i = FIRST_LIBRARY; i < entries->size(); ++i) {
        const int16_t library = static_cast<int16_t>(i);
        LibEntry* e = entry_of(library);
        if (!e) continue;
        // Remembered beforehand, because check_links_to clears this flag.
        const bool unchecked = (e->flags & LIB_UNCHECKED) != 0;
        if (e->flags & LIB_INTERNAL) {
            // An internal library opens no file: it gets the world passed in, and its links are
            // marked resolved without a check of type or name.
            e->world = static_cast<uint16_t>(world);
            for (int w = 1; w < ND_WORLD_COUNT; ++w) {
                LinkTable* t = table_of(w);
                if (!t) continue;
                each_link(t, [&](uint32_t, uint8_t* link) {
                    LibStoredLink l = read_link(link);
                    if (l.library != library) return;
                    l.flags = static_cast<int16_t>(l.flags | LIB_LINK_RESOLVED);
                    LIB_LINK_LAYOUT.encode(l, link);
                });
            }
            continue;
        }
        if (int32_t rc = lib_open_library(world, e->spec, library)) lib_locate_dialog(library, rc);
        // Opening may have merged this entry into another and freed it, so the entry is fetched
        // again.
        e = entry_of(library);
        if (e && e->world && unchecked) nd_world_set_flags(world, nd_world_flags(world) & ~ND_WORLD_LINKS_EXACT);
    }
}

int32_t lib_open_library(int, Fsp spec, int16_t library) {
    LibEntry* e = entry_of(library);
    if (!e) return VER_DAMAGED;
    int32_t rc = 0;
    if (!e->world && !(e->flags & LIB_INTERNAL)) {
        if (!spec) return win::ERROR_FILE_NOT_FOUND;
        // A library that has moved is looked for as the piece looks for its files.
        Fsp file = library_file(spec);
        if (!file) return win::ERROR_NOT_ENOUGH_MEMORY;
        const int16_t other = entry_naming(file, library);
        // The file found may be one that another entry names. If entry 5 turns out to be the file
        // of entry 3, links to 5 become links to 3 and entry 5 is freed.
        if (other) {
            // Links of every world move over, so that none is left naming a freed entry.
            for (int w = 1; w < ND_WORLD_COUNT; ++w) lib_links_renumber(w, library, other);
            free_entry(library);
            library = other;
            e = entry_of(library);
        }
        // Tested again, since the entry merged into may be open already and its file must not be
        // opened twice.
        if (!e->world && !(e->flags & LIB_INTERNAL)) {
            int opened = 0;
            rc = open_library_world(file, &opened);
            if (rc == 0) {
                e->world = static_cast<uint16_t>(opened);
                e->flags &= ~LIB_NOT_OPENED;
                nd_world_set_library(opened, 1);
                // The entry names the file it opened, wherever that was found (`spec` may
                // be the entry's own: it is not used after this).
                fsp_free(e->spec);
                e->spec = file;
                file = nullptr;
            }
        }
        fsp_free(file);
    }
    // Also runs for a library that was open before, which is how links of worlds loaded since then
    // get resolved.
    if (e->world) check_links_to(library);
    return rc;
}

void lib_links_renumber(int world, int16_t old_library, int16_t new_library) {
    LinkTable* t = table_of(world);
    if (!t) return;
    each_link(t, [&](uint32_t, uint8_t* link) {
        LibStoredLink l = read_link(link);
        if (l.library != old_library) return;
        l.library = new_library;
        LIB_LINK_LAYOUT.encode(l, link);
    });
}

void lib_close_all() {
    if (!entries) return;
    for (size_t i = FIRST_LIBRARY; i < entries->size(); ++i) {
        LibEntry* e = entry_of(static_cast<int16_t>(i));
        if (!e) continue;
        // An internal entry's world was only lent to it by lib_open_all, so it stays open. The
        // others close before free_entry wipes their world number.
        if (e->world && !(e->flags & LIB_INTERNAL)) nd_world_close(e->world);
        free_entry(static_cast<int16_t>(i));
    }
    entries->resize(FIRST_LIBRARY);
}

// With the library open as world 3, a resolved link to node 7 gives 0x00030007; a deleted or
// unresolved link gives 0.
NodeId lib_link_target(int world, uint16_t link) {
    LinkTable* t = table_of(world);
    if (!t || link < 2 || link > wbs_count(&t->links)) return 0;
    const uint8_t* l = link_at(t, link);
    if (!l) return 0;
    const LibStoredLink stored = read_link(l);
    if (stored.flags < 0 || !(stored.flags & LIB_LINK_RESOLVED)) return 0;
    const LibEntry* e = entry_of(stored.library);
    if (!e || !e->world || stored.node == 0) return 0;
    return nd_id(e->world, stored.node);
}

// Gives 0 both for an icon without a link and for a link that does not resolve.
// lib_resolve_icon_or_self gives the icon itself in the first case and 0 in the second.
NodeId lib_resolve_icon(NodeId icon) {
    const uint16_t link = nd_library_link(icon);
    return link ? lib_link_target(nd_world_of(icon), link) : 0;
}

NodeId lib_resolve_link_or_self(NodeId icon, uint16_t link) {
    return link ? lib_link_target(nd_world_of(icon), link) : icon;
}

NodeId lib_resolve_icon_or_self(NodeId icon) { return lib_resolve_link_or_self(icon, nd_library_link(icon)); }

NodeId lib_resolve_icon_in_range(NodeId icon, int32_t n) {
    // Both ends count: 2998 follows the link, while 2999 gives the icon itself.
    return n >= 2000 && n <= 2998 ? lib_resolve_icon_or_self(icon) : icon;
}

RecordId lib_graphics_record_id(NodeId icon) {
    const int type = nd_type(icon);
    if (type != ND_DISPLAY && type != ND_INTERACTION) return 0;
    const NodeId source = lib_resolve_icon_or_self(icon);
    // A linked icon that does not resolve gets no graphics; its own record is not used instead.
    if (!source) return 0;
    const uint16_t number = nd_graphics_record_of(source);
    return number ? rm_id(nd_world_of(source), number) : 0;
}

int lib_file_in_use_answer(Fsp spec) {
    if (!entries || !spec) return 2;
    for (size_t i = FIRST_LIBRARY; i < entries->size(); ++i) {
        const LibEntry& e = (*entries)[i];
        if (!(e.flags & LIB_IN_USE) || !e.world || !e.spec || !fsp_equal(e.spec, spec)) continue;
        return rm_slot_read_only(e.world) ? 0 : 1;
    }
    return 2;
}

void lib_display_name(int16_t library, char* out, int32_t size) {
    if (size <= 0) return;
    out[0] = 0;
    const LibEntry* e = entry_of(library);
    if (!e) return;
    if (e->flags & LIB_INTERNAL) text_load_string(out, size, 1514, 0);
    else if (e->spec) fsp_get_name(e->spec, out, size);
}

const LibEntry* lib_entry(int16_t library) { return entry_of(library); }

int32_t lib_link_count(int world) {
    LinkTable* t = table_of(world);
    const uint32_t n = t ? wbs_count(&t->links) : 0;
    // The header record is taken off: 4 records are 3 links, numbered 2 to 4.
    return n > 1 ? static_cast<int32_t>(n - 1) : 0;
}

int lib_link_get(int world, uint16_t link, LibLink* out) {
    *out = LibLink{};
    LinkTable* t = table_of(world);
    if (!t || link < 2 || link > wbs_count(&t->links)) return 0;
    const uint8_t* l = link_at(t, link);
    if (!l) return 0;
    const LibStoredLink stored = read_link(l);
    out->flags = stored.flags;
    out->library = stored.library;
    out->node = stored.node;
    out->type = stored.type;
    link_name(t, l, out->name, sizeof out->name);
    return 1;
}
