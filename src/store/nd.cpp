// Worlds: the world table, opening and closing a world, the header record, and chunk
// lists.
#include "store/nd.h"

#include "base/bytes.h"
#include "base/check.h"
#include "base/mg.h"
#include "base/set.h"
#include "store/lib.h"
#include "store/nd_internal.h"
#include "store/widx.h"

#include <cstring>
#include <new>

namespace {

NdWorld* worlds = nullptr;

bool world_number_ok(int world) { return world > 0 && world < ND_WORLD_COUNT; }

// The steps that finish opening a world and the ones that undo them when it closes, in
// the order they run: the store's own, and those whose procedures the modules above
// register (none until they do).
struct FinishStep {
    const char* name;
    int registered_as;    // the NdWorldStep whose procedures run here, OWN_STEP for the store's
    NdOpenStep open;
    NdCloseStep close;
    bool answered;        // a failure of the step fails the open
    bool running_only;    // only for the running piece's world
};

constexpr int OWN_STEP = -1;

// A failed link load answers 1, but the row below is not an answered one, so the world opens all
// the same, without links.
int32_t open_library_links(int world) {
    nd_library_table_load(world);
    return lib_links_load(world) ? 0 : 1;
}
int32_t open_title_pool(int world) { return nd_title_pool_load(world) ? 0 : 1; }

// Closing runs the rows from top to bottom too, not in reverse. Rows without a procedure are
// skipped: the title pool needs no close here because close_records releases it, and word
// signatures have nothing to open.
FinishStep finish_steps[] = {
    {"library links", OWN_STEP, open_library_links, lib_links_close_world, false, false},
    {"text styles", ND_STEP_TEXT_STYLES, nullptr, nullptr, true, false},
    {"custom cursors", ND_STEP_CUSTOM_CURSORS, nullptr, nullptr, false, false},
    {"button set", ND_STEP_BUTTON_SET, nullptr, nullptr, false, false},
    {"title pool", OWN_STEP, open_title_pool, nullptr, false, false},
    {"variable groups", ND_STEP_VARIABLE_GROUPS, nullptr, nullptr, false, false},
    {"variable-name index", ND_STEP_VARIABLE_INDEX, nullptr, nullptr, false, true},
    {"word signatures", OWN_STEP, nullptr, widx_close_world, false, false},
};

// Gives back the loaded chunks and sets the caller's pointer to null, so a second call does
// nothing. Chunk b's record number is header word first_word + 4 * b, eight words on for chunk 2,
// so this must run before the slot and its header are cleared.
void free_chunk_table(NdChunk*& table, int world, int first_word) {
    if (!table) return;
    nd_chunks_changed();
    for (int b = 0; b < ND_CHUNK_COUNT; ++b) {
        if (!table[b].block) continue;
        win::GlobalUnlock(table[b].block);
        rm_release_record(rm_id(world, worlds[world].header[first_word + 4 * b]), 0);
    }
    delete[] table;
    table = nullptr;
}

// The order matters. Chunks go first, while the header still holds their record numbers, so the
// close steps find no node chunks. The world still counts as open during those steps, which can
// therefore read its header words and flags. Clearing the slot wipes all of this and comes last.
void close_records(int world) {
    NdWorld& w = worlds[world];
    free_chunk_table(w.node_chunks, world, ndh_node_chunk(0));
    free_chunk_table(w.group_chunks, world, ndh_group_chunk(0));
    for (const FinishStep& step : finish_steps) {
        if (!step.close) continue;
        // Compared with the running world at the time of closing, so that number must still name
        // this world for the step to be undone.
        if (step.running_only && world != nd_running_world_number) continue;
        step.close(world);
    }
    nd_release_pool(&w.library_names, &w.library_names_id);
    nd_release_pool(&w.title_pool, &w.title_pool_id);
    nd_release_held(&w.node_links);
    nd_release_held(&w.title_hashes);
    nd_world_slot_clear(world);
}

} // namespace

// nd_generation only moves on (passing 0 by), never back, so that what was kept under an
// earlier count is not taken for this one.
void nd_chunks_changed() {
    if (++nd_generation_count == 0) nd_generation_count = 1;
}

int nd_startup_objects() { return 1; }

// Takes effect at the next open or close: a world already open does not get the new open procedure
// but is closed with the new close one. Null procedures switch a step off.
void nd_set_world_step(NdWorldStep step, NdOpenStep open, NdCloseStep close) {
    for (FinishStep& row : finish_steps) {
        if (row.registered_as != step) continue;
        row.open = open;
        row.close = close;
    }
}

int nd_world_table_create() {
    nd_chunks_changed();
    delete[] worlds;
    worlds = new (std::nothrow) NdWorld[ND_WORLD_COUNT]();
    return worlds ? 1 : 0;
}

int nd_world_table_exists() { return worlds ? 1 : 0; }

void nd_world_table_destroy() {
    if (!worlds) return;
    nd_chunks_changed();
    // Only the records are given back here; closing the world's file is left to nd_world_close.
    for (int w = 1; w < ND_WORLD_COUNT; ++w)
        if (worlds[w].open) close_records(w);
    delete[] worlds;
    worlds = nullptr;
    nd_running_world_number = 0;
}

NdWorld* nd_open_world(int world) {
    if (!worlds || !world_number_ok(world) || !worlds[world].open) return nullptr;
    return &worlds[world];
}

// Deletes the chunk arrays without unlocking the blocks in them, so loaded chunks have to go
// through free_chunk_table first. The world no longer counts as open afterwards.
void nd_world_slot_clear(int world) {
    if (!worlds || !world_number_ok(world)) return;
    NdWorld& w = worlds[world];
    nd_chunks_changed();
    delete[] w.node_chunks;
    delete[] w.group_chunks;
    w = NdWorld{};
}

// The file must already be open in the slot of the same number. A failure leaves the slot cleared
// but the file open for the caller to close. A world that is open already is closed first.
int32_t nd_world_open(int world) {
    if (!worlds || !world_number_ok(world)) return RM_NO_MEMORY;
    if (worlds[world].open) close_records(world);
    nd_world_slot_clear(world);
    NdWorld& w = worlds[world];

    // The header: record 1, zero-extended to 606 words.
    const RecordId header_id = rm_id(world, 1);
    if (rm_record_size(header_id) == 0) return VER_MISSING_RECORD;
    MemHandle block = rm_load_record(header_id);
    if (!block) return rm_last_error() != 0 ? rm_last_error() : VER_MISSING_RECORD;
    const auto* bytes = static_cast<const uint8_t*>(win::GlobalLock(block));
    const uint32_t size = bytes ? std::min<uint32_t>(mem_size(block), rm_record_size(header_id)) : 0;
    // A word is read only when both its bytes are there: 5 bytes give words 0 and 1, and the odd
    // byte is dropped. Words past the end keep the zero from the cleared slot.
    for (uint32_t i = 0; i < ND_HEADER_WORDS && 2 * i + 1 < size; ++i) w.header[i] = get_le16(bytes + 2 * i);
    if (bytes) win::GlobalUnlock(block);
    rm_release_record(header_id, 0);

    w.node_chunks = new (std::nothrow) NdChunk[ND_CHUNK_COUNT]();
    w.group_chunks = new (std::nothrow) NdChunk[ND_CHUNK_COUNT]();
    if (!w.node_chunks || !w.group_chunks) {
        nd_world_slot_clear(world);
        return RM_NO_MEMORY;
    }
    // nd_open_world refuses a world without this mark, so it is set before the checks below look
    // at the nodes.
    w.open = 1;
    // A root without an icon type, and lists or parents that loop, are a damaged file,
    // not a lack of memory.
    if (nd_type(nd_id(world, 1)) == 0 || !nd_links_form_trees(world)) {
        // The checks may have loaded node chunks, which are released while the header still holds
        // their record numbers.
        free_chunk_table(w.node_chunks, world, ndh_node_chunk(0));
        nd_world_slot_clear(world);
        return ND_DAMAGED;
    }

    for (const FinishStep& step : finish_steps) {
        if (!step.open) continue;
        if (step.running_only && world != nd_running_world_number) continue;
        const int32_t rc = step.open(world);
        // Failures of other steps are ignored. An answered one undoes the whole world, and
        // close_records then also runs the close procedures of later steps that never opened, so a
        // close procedure must cope with that.
        if (rc != 0 && step.answered) {
            close_records(world);
            return rc;
        }
    }
    return 0;
}

void nd_world_close(int world) {
    // Records are released by ids within the open file, so they go before it. The file is closed
    // even when no world was open on it.
    if (nd_open_world(world)) close_records(world);
    // The file is closed either way; a failed final truncation only leaves it longer.
    if (world_number_ok(world)) ignore_result(rm_close_file(world));
}

int nd_world_is_open(int world) { return nd_open_world(world) ? 1 : 0; }

uint16_t nd_world_flags(int world) {
    NdWorld* w = nd_open_world(world);
    return w ? w->flags : 0;
}

void nd_world_set_flags(int world, uint16_t flags) {
    if (NdWorld* w = nd_open_world(world)) w->flags = flags;
}

int nd_world_is_untitled(int world) { return (nd_world_flags(world) & ND_WORLD_UNTITLED) ? 1 : 0; }
int nd_world_is_library(int world) { return (nd_world_flags(world) & ND_WORLD_LIBRARY) ? 1 : 0; }

void nd_world_set_library(int world, int on) {
    if (NdWorld* w = nd_open_world(world))
        w->flags = on ? (w->flags | ND_WORLD_LIBRARY) : (w->flags & ~ND_WORLD_LIBRARY);
}

uint16_t nd_header_word(int world, int index) {
    NdWorld* w = nd_open_world(world);
    // Callers take 0 to mean that there is no such record, so a closed world looks like one that
    // stores nothing.
    if (!w || index < 0 || index >= ND_HEADER_WORDS) return 0;
    return w->header[index];
}

void nd_set_running_world(int world) { nd_running_world_number = world; }

// --- records held by a world ---------------------------------------------------------------

int nd_hold_record(int world, uint16_t number, NdHeld* held) {
    *held = NdHeld{};
    // The result was emptied above, so nd_release_held may be called after a failure as well.
    if (number == 0) return 0;
    const RecordId id = rm_id(world, number);
    const int32_t stored = rm_record_size(id);
    if (stored <= 0) return 0;
    MemHandle block = rm_load_record(id);
    if (!block) {
        rm_clear_last_error();
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(win::GlobalLock(block));
    if (!bytes) {
        rm_release_record(id, 0);
        return 0;
    }
    *held = NdHeld{id, block, bytes, std::min<uint32_t>(mem_size(block), static_cast<uint32_t>(stored))};
    return 1;
}

void nd_release_held(NdHeld* held) {
    if (held->block) {
        win::GlobalUnlock(held->block);
        rm_release_record(held->id, 0);
    }
    *held = NdHeld{};
}

int nd_load_pool(int world, int header_word, StringArea* pool, RecordId* id) {
    NdWorld* w = nd_open_world(world);
    if (!w) return 0;
    if (sa_is_loaded(pool)) return 1;
    // The index is not checked here as in nd_header_word, so the caller must pass a valid header
    // word.
    const uint16_t number = w->header[header_word];
    if (number == 0 || rm_record_size(rm_id(world, number)) <= 0) return 0;
    MemHandle block = rm_load_record(rm_id(world, number));
    if (!block) {
        rm_clear_last_error();
        return 0;
    }
    sa_init(pool, block);
    *id = rm_id(world, number);
    return 1;
}

void nd_release_pool(StringArea* pool, RecordId* id) {
    // Makes a second release harmless, since the area is reset to unloaded below.
    if (!sa_is_loaded(pool)) return;
    while (pool->locks > 0) sa_unlock(pool);
    rm_release_record(*id, 0);
    sa_init(pool, nullptr);
    *id = 0;
}

// --- chunk lists -----------------------------------------------------------------------------

namespace {

RecordId chunk_item_id(ChunkList list, int32_t i) {
    if (!list || i < 1 || i > nd_chunk_list_count(list)) return 0;
    // Element 1 of the list holds the owning icon, which gives the world, and item i is element i
    // + 1 with the record number in its low 16 bits. A list of 4 elements has 3 items, the last in
    // element 4.
    const uint32_t owner = set32_get_at(list, 1);
    const uint16_t number = static_cast<uint16_t>(set32_get_at(list, i + 1) & 0xFFFF);
    if (number == 0) return 0;
    return rm_id(nd_world_of(owner), number);
}

} // namespace

ChunkList nd_chunk_list_get(NodeId icon) {
    MemHandle list = nd_group_item_copy(icon, ND_TAG_CHUNK_LIST);
    if (!list || list == mg_no_memory()) return nullptr;
    // The owner is written over whatever the copy held in element 1, because chunk_item_id takes
    // the world from it. The list is a copy that the caller frees.
    if (!set32_set_at(list, 1, icon)) {
        mem_free(list);
        return nullptr;
    }
    return list;
}

void nd_chunk_list_free(ChunkList list) { mem_free(list); }

int32_t nd_chunk_list_count(ChunkList list) {
    if (!list) return 0;
    const int32_t items = set_count(list);
    return items > 1 ? items - 1 : 0;
}

int32_t nd_chunk_list_item_size(ChunkList list, int32_t i) {
    const RecordId id = chunk_item_id(list, i);
    return id ? rm_record_size(id) : 0;
}

// The block stays tied to its record and is given back with nd_chunk_list_release, unlike one from
// chunk_item_take, which the caller owns.
MemHandle nd_chunk_list_load(ChunkList list, int32_t i) {
    const RecordId id = chunk_item_id(list, i);
    return id ? rm_load_record(id) : nullptr;
}

int nd_chunk_list_read(ChunkList list, int32_t i, int32_t offset, uint8_t* destination, int32_t count) {
    const RecordId id = chunk_item_id(list, i);
    return id && rm_read_bytes(id, offset, destination, count) == 0 ? 1 : 0;
}

MemHandle chunk_item_take(ChunkList list, int32_t i, int32_t* out_size) {
    *out_size = 0;
    const RecordId id = chunk_item_id(list, i);
    if (!id) return nullptr;
    MemHandle block = rm_take_record(id);
    if (block) *out_size = rm_record_size(id);
    return block;
}

void nd_chunk_list_release(ChunkList list, int32_t i) {
    if (const RecordId id = chunk_item_id(list, i)) rm_release_record(id, 0);
}
