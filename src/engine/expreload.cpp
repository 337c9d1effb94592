#include "engine/expreload.h"

#include "engine/exmov.h"
#include "media/xmo.h"
#include "present/cache.h"
#include "present/dob.h"
#include "present/pig_draw.h"
#include "store/lib.h"
#include "store/rm.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int64_t RESERVE = 65536;

struct Preload {
    int64_t budget;
    int full;
    int32_t count;
    bool exhausted;
};

// Takes the bytes from the budget: false (and the preload stops) when they do not fit.
bool charge(Preload* p, int64_t bytes) {
    if (bytes > p->budget) {
        p->exhausted = true;
        return false;
    }
    p->budget -= bytes;
    return true;
}

// The node's record and its property group.
bool load_node(Preload* p, NodeId icon) {
    if (nd_record_fetch(icon).size == 0) return false;
    MemHandle chunk = nd_group_chunk_load(icon);
    return !chunk || charge(p, nd_group_ptr(icon).size);
}

void graphics(Preload* p, NodeId icon) {
    const RecordId record = lib_graphics_record_id(icon);
    if (!record) return;
    int32_t budget = static_cast<int32_t>(std::min<int64_t>(p->budget, INT32_MAX));
    PigRecordRequest q{};
    q.record = record;
    q.clip_data = &budget;
    q.flags = static_cast<uint16_t>(PIG_COUNT_BUDGET | (p->full ? PIG_MAKE_CACHE : 0));
    if (pig_draw_record(&q) == PIG_OVER_BUDGET) p->exhausted = true;
    p->budget = budget;
}

// The media records of a Movie or Sound icon, each charged before it is loaded; a loaded
// record is let go at once and stays in memory until the record cache needs the room.
void media(Preload* p, NodeId icon) {
    ChunkList list = nd_chunk_list_get(lib_resolve_icon_or_self(icon));
    const int32_t n = nd_chunk_list_count(list);
    for (int32_t i = 1; i <= n && !p->exhausted; ++i) {
        if (!charge(p, nd_chunk_list_item_size(list, i))) break;
        if (nd_chunk_list_load(list, i)) nd_chunk_list_release(list, i);
        dob_service_output();
    }
    nd_chunk_list_free(list);
}

// A Movie icon whose movie is kept in a file: its movie block is external (item 33), and
// it has no frame movie (item 28).
bool external_movie(NodeId icon) {
    const NodeId holder = lib_resolve_icon_or_self(icon);
    for (uint16_t tag : {EXMOV_FRAME_MOVIE_ITEM, EXMOV_EXTERNAL_ITEM}) {
        const uint8_t* item = nd_group_item_find(holder, tag, nullptr);
        if (item) nd_group_item_release(holder, tag, 0, item);
        if (item) return tag == EXMOV_EXTERNAL_ITEM;
    }
    return false;
}

// The lists still to be preloaded, each as the next icon of its list; the last one is
// the innermost, taken first. The walk keeps this stack itself rather than recursing, so
// a deep tree does not use up the program's stack.
using Lists = std::vector<NodeId>;

// Preloads one icon and puts the lists below it that are preloaded too on the stack, in
// the reverse of their order. `inside`: the icon lies in a Map or Framework being
// preloaded, which also preloads what hangs below its Interactions, Decisions and
// Frameworks.
void preload(Preload* p, NodeId icon, bool inside, Lists* lists) {
    if (p->exhausted || !load_node(p, icon)) return;
    dob_service_output();
    const auto below = [&](NodeId first) {
        if (first) lists->push_back(first);
    };
    switch (nd_type(icon)) {
    case ND_DISPLAY:
    case ND_INTERACTION:
        graphics(p, icon);
        if (p->exhausted) return;
        ++p->count;
        if (inside && nd_type(icon) == ND_INTERACTION) below(nd_first_child(icon));
        return;
    case ND_DECISION:
        if (inside) below(nd_first_child(icon));
        return;
    case ND_MAP:
        ++p->count;
        below(nd_first_child(icon));
        return;
    case ND_MOVIE:
        if (external_movie(icon)) {
            if (xmo_preload_movie(icon)) ++p->count;
            return;
        }
        media(p, icon);
        if (!p->exhausted) ++p->count;
        return;
    case ND_SOUND:
        media(p, icon);
        if (!p->exhausted) ++p->count;
        return;
    case ND_FRAMEWORK:
        ++p->count;
        if (inside) below(nd_first_child(icon));
        below(nd_first_child_in_list(icon, 4));
        below(nd_first_child_in_list(icon, 3));
        return;
    default: ++p->count; return;
    }
}

// The icon, then the lists below it, each icon of a list with what lies below it before
// the next one.
void preload_tree(Preload* p, NodeId icon) {
    Lists lists;
    preload(p, icon, false, &lists);
    while (!lists.empty() && !p->exhausted) {
        const NodeId n = lists.back();
        if (const NodeId next = nd_next(n)) lists.back() = next;
        else lists.pop_back();
        preload(p, n, true, &lists);
    }
}

} // namespace

int64_t expreload_free_budget(int32_t budget, int32_t in_use, int32_t releasable) {
    return static_cast<int64_t>(budget) - in_use + releasable - RESERVE;
}

int32_t expreload_icon(NodeId icon, int full) {
    if (icon == 0 || !nd_id_valid(icon)) return 0;
    Preload p{expreload_free_budget(rm_get_budget(), rm_loaded_bytes() + cache_get_byte_total(), rm_lru_total_bytes()),
              full, 0, false};
    if (p.budget < 0) p.exhausted = true;
    else preload_tree(&p, icon);
    return p.exhausted ? -p.count : p.count;
}
