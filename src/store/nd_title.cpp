// Titles of nodes: the title pool, title hashes and the search by title, and the
// library names of linked nodes. Case is folded with the system code page's own tables,
// so that hashes agree with the ones stored in pieces whatever the host's locale.
#include "store/nd.h"

#include "base/bytes.h"
#include "store/nd_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// The text cut to 409 characters and lower-cased.
void fold_title(const char* text, char* out) {
    std::strncpy(out, text, ND_TITLE_MAX);
    // strncpy writes no terminator when the text fills all ND_TITLE_MAX characters, so it is set
    // by hand before CharLowerA reads the string.
    out[ND_TITLE_MAX] = 0;
    win::CharLowerA(out);
}

// Cuts both texts at the length fold_title uses for hashing, so titles that differ only past
// ND_TITLE_MAX count as the same.
bool same_title(const char* a, const char* b) {
    char x[ND_TITLE_MAX + 1], y[ND_TITLE_MAX + 1];
    std::strncpy(x, a, ND_TITLE_MAX);
    x[ND_TITLE_MAX] = 0;
    std::strncpy(y, b, ND_TITLE_MAX);
    y[ND_TITLE_MAX] = 0;
    return win::lstrcmpiA(x, y) == 0;
}

// A number past the end of the table gets 0, which nd_title_hash never answers, so it matches no
// wanted title.
uint16_t stored_hash(NdWorld* w, uint16_t number) {
    const uint32_t at = 2u * number;
    return at + 2 <= w->title_hashes.size ? get_le16(w->title_hashes.bytes + at) : 0;
}

// State of one search, filled by the hash scan or by the tree walk. first keeps the earliest hit
// even when a second one is counted.
struct TitleSearch {
    const char* wanted;
    uint16_t skipped;
    NodeId first;
    int hits;
    bool want_unique;
};

// Counts a hit; answers false when the search is over.
bool hit(TitleSearch* s, NodeId n) {
    if (++s->hits == 1) s->first = n;
    // A plain search ends at its first hit. With want_unique the first hit goes on (1 < 2) and the
    // second ends it, which is enough to know the title is not unique.
    return s->want_unique && s->hits < 2;
}

// Answers 1 to go on and 0 to stop, as nd_walk expects.
int title_search_step(NodeId n, void* context) {
    auto* s = static_cast<TitleSearch*>(context);
    if (nd_number_of(n) == s->skipped) return 1;
    char title[ND_TITLE_MAX + 1];
    nd_title(n, title, sizeof title);
    if (title[0] == 0 || !same_title(title, s->wanted)) return 1;
    return hit(s, n) ? 1 : 0;
}

struct TitleWalk {
    NdTitleProc callback;
    void* context;
};

int title_walk_step(NodeId n, void* context) {
    auto* t = static_cast<TitleWalk*>(context);
    if (nd_type(n) == 0) return 1;
    char title[ND_TITLE_MAX + 1];
    nd_title(n, title, sizeof title);
    if (title[0] == 0) return 1;
    return t->callback(n, title, t->context);
}

NdUntitledNamer untitled_namer = nullptr;
bool naming = false;

} // namespace

// The offset has 22 bits, split in the word: bits 0 to 19 stay in place, and bits 22 and 23 move
// down to 20 and 21. A word of 0x400010 gives 0x100010.
uint32_t nd_title_offset(NodeId node) {
    const NodeRecord r = nd_record_fetch(node);
    const uint32_t word = ND_NODE_HEADER_LAYOUT.read(r.bytes).word;
    return (word & 0xFFFFF) | ((word & 0xC00000) >> 2);
}

void nd_set_untitled_namer(NdUntitledNamer namer) { untitled_namer = namer; }

// With a positive size, out is emptied first, so a node without a title or a pool that fails to
// load leaves an empty string.
void nd_title(NodeId node, char* out, int32_t size) {
    if (size <= 0) return;
    out[0] = 0;
    const uint32_t offset = nd_title_offset(node);
    if (nd_number_of(node) < ND_FIRST_ICON) return;
    if (offset == 0) {
        // The namer may ask for other titles; it is not asked again meanwhile.
        if (untitled_namer && !naming && nd_type(node) == ND_NAVIGATE) {
            naming = true;
            untitled_namer(node, out, size);
            naming = false;
        }
        return;
    }
    NdWorld* w = nd_open_world(nd_world_of(node));
    if (!w || !nd_title_pool_load(nd_world_of(node))) return;
    sa_copy_string(&w->title_pool, static_cast<int32_t>(offset), out, size);
}

// Must keep matching the stored hashes, so the signed characters and the 16-bit wrap matter. Each
// step is c + 4h plus the top two bits of h read as a signed number (-2 to 1). "AB" folds to "ab":
// 97, then 98 + 388 + 0 = 486.
uint16_t nd_title_hash(const char* text) {
    char folded[ND_TITLE_MAX + 1];
    fold_title(text, folded);
    uint32_t h = 0;
    for (const char* p = folded; *p; ++p) {
        const int32_t c = static_cast<int8_t>(*p);
        const int32_t high = static_cast<int16_t>(h) >> 14;
        h = static_cast<uint32_t>(c + 4 * static_cast<int32_t>(h) + high) & 0xFFFF;
    }
    return h == 0 ? 1 : static_cast<uint16_t>(h);
}

// The hash scan meets nodes in number order, while the fallback walk goes in pre-order below node
// 1, so with duplicate titles the two may answer different nodes.
NodeId nd_find_by_title(int world, const char* title, uint16_t skipped, int* out_unique) {
    NdWorld* w = nd_open_world(world);
    if (!w || !nd_title_pool_load(world)) return 0;
    TitleSearch s{title, skipped, 0, 0, out_unique != nullptr};
    if (nd_title_hash_load(world)) {
        const uint16_t wanted = nd_title_hash(title);
        // Bounded by the table's size too, because the run test below reads the hashes without
        // stored_hash's range check.
        const uint32_t bound = std::min<uint32_t>(w->header[NDH_NODE_BOUND], w->title_hashes.size / 2);
        const uint8_t* hashes = w->title_hashes.bytes;
        for (uint32_t number = ND_FIRST_ICON; number < bound; ++number) {
            // Runs of 16 hashes without the wanted one are passed over in one test.
            if (number % 16 == 0 && number + 16 <= bound) {
                bool any = false;
                for (uint32_t k = 0; k < 16; ++k) any |= get_le16(hashes + 2 * (number + k)) == wanted;
                if (!any) {
                    // The loop's own increment adds the sixteenth: from 32 this goes to 47, then
                    // 48.
                    number += 15;
                    continue;
                }
            }
            if (number == skipped || stored_hash(w, static_cast<uint16_t>(number)) != wanted) continue;
            const NodeId n = nd_id(world, static_cast<uint16_t>(number));
            char candidate[ND_TITLE_MAX + 1];
            nd_title(n, candidate, sizeof candidate);
            // Different titles can share a hash, so the text itself decides.
            if (candidate[0] == 0 || !same_title(candidate, title)) continue;
            if (!hit(&s, n)) break;
        }
    } else {
        nd_walk(nd_id(world, 1), 1, title_search_step, &s);
    }
    if (out_unique) *out_unique = s.hits == 1 ? 1 : 0;
    return s.first;
}

// Answers the node at which the callback returned 0, or 0 when the walk ran to its end or the pool
// could not be loaded.
NodeId nd_walk_titles(NodeId start, int mode, NdTitleProc callback, void* context) {
    if (!nd_title_pool_load(nd_world_of(start))) return 0;
    TitleWalk t{callback, context};
    return nd_walk(start, mode, title_walk_step, &t);
}

int nd_title_pool_load(int world) {
    NdWorld* w = nd_open_world(world);
    return w ? nd_load_pool(world, NDH_TITLE_POOL, &w->title_pool, &w->title_pool_id) : 0;
}

int nd_title_hash_load(int world) {
    NdWorld* w = nd_open_world(world);
    if (!w) return 0;
    // Already held: the record is not taken again until nd_title_hash_release lets it go.
    if (w->title_hashes.block) return 1;
    return nd_hold_record(world, w->header[NDH_TITLE_HASHES], &w->title_hashes);
}

void nd_title_hash_release(int world) {
    if (NdWorld* w = nd_open_world(world)) nd_release_held(&w->title_hashes);
}

int nd_library_table_load(int world) {
    NdWorld* w = nd_open_world(world);
    if (!w) return 0;
    if (w->node_links.block) return 1;
    return nd_hold_record(world, w->header[NDH_NODE_LINKS], &w->node_links);
}

int nd_library_names_load(int world) {
    NdWorld* w = nd_open_world(world);
    return w ? nd_load_pool(world, NDH_LIBRARY_NAMES, &w->library_names, &w->library_names_id) : 0;
}

void nd_library_name(NodeId node, char* out, int32_t size) {
    if (size <= 0) return;
    out[0] = 0;
    const int world = nd_world_of(node);
    if (nd_number_of(node) < ND_FIRST_ICON || !nd_library_table_load(world) || !nd_library_names_load(world)) return;
    const uint32_t entry = nd_node_link_entry(node);
    // The name's offset is in the bits above the low byte, so an entry under 256 has offset 0 and
    // no name. 0x1203 gives offset 0x12.
    if (entry < 256) return;
    sa_copy_string(&nd_open_world(world)->library_names, static_cast<int32_t>(entry >> 8), out, size);
}
