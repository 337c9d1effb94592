// The world slots of the node database, shared by its modules (nd, nd_node, nd_title,
// nd_group, lib). Nothing outside the node database includes this.
#pragma once

#include "store/nd.h"

// A loaded chunk record, kept locked while its world is open.
struct NdChunk {
    MemHandle block;
    uint8_t* bytes;
    uint32_t size;
};

// A loaded record held by a world: its block locked, with its bytes.
struct NdHeld {
    RecordId id;
    MemHandle block;
    uint8_t* bytes;
    uint32_t size;
};

struct NdWorld {
    int open;
    uint16_t header[ND_HEADER_WORDS];
    NdChunk* node_chunks;   // ND_CHUNK_COUNT entries while open
    NdChunk* group_chunks;
    NdHeld node_links;      // per-node library links (u32 per node number)
    StringArea title_pool;
    RecordId title_pool_id;
    StringArea library_names;
    RecordId library_names_id;
    uint16_t flags;
    NdHeld title_hashes;
};

// Moves the generation (nd_generation): a chunk was loaded or let go, or an item changed.
void nd_chunks_changed();

// The slot of an open world, none otherwise.
[[nodiscard]] NdWorld* nd_open_world(int world);
// Loads a record and locks it; 1, or 0 with the holder empty.
[[nodiscard]] int nd_hold_record(int world, uint16_t number, NdHeld* held);
void nd_release_held(NdHeld* held);
// Loads the record of a header word into a string area; 1 or 0.
[[nodiscard]] int nd_load_pool(int world, int header_word, StringArea* pool, RecordId* id);
void nd_release_pool(StringArea* pool, RecordId* id);
// Whether the links of the world's nodes form trees: no node is linked to (as a first
// child of any list or as a next sibling) twice or from itself, no list loops back, and
// every chain of parents ends. Opening a world refuses one whose links do not.
[[nodiscard]] int nd_links_form_trees(int world);
