#include "present/rlist.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "platform/platform.h"

#include <algorithm>

namespace {

constexpr uint32_t POOL_INITIAL = 256;
constexpr uint32_t POOL_FIRST_NODE = 2;
constexpr uint32_t POOL_END = 65536;

struct Pool {
    MemHandle block = nullptr;
    uint8_t* ptr = nullptr;
    uint32_t size = 0;
    uint32_t next_free = 0;
};
Pool pool;

// The list the last append made longer and the tail it left: appending to the same list
// again starts there instead of walking it, as erasing a group appends each member's
// area to one region. Unlinking nodes and freeing the pool forget it; a tail that has
// since been linked on is not taken.
struct Tail {
    RectList list = 0;
    uint16_t last = 0;
};
Tail tail;

bool ensure_pool() {
    if (!pool.block) {
        pool.block = win::GlobalAlloc(win::GHND, POOL_INITIAL);
        if (!pool.block) return false;
        pool.size = POOL_INITIAL;
        pool.next_free = POOL_FIRST_NODE;
    }
    if (!pool.ptr) pool.ptr = static_cast<uint8_t*>(win::GlobalLock(pool.block));
    return pool.ptr != nullptr;
}

// A node offset that lies wholly inside the nodes handed out so far.
bool valid_node(uint32_t offset) {
    return pool.ptr && offset >= POOL_FIRST_NODE && offset + RLIST_NODE_SIZE <= pool.next_free;
}

win::RECT node_rect(uint32_t offset) {
    const uint8_t* p = pool.ptr + offset;
    return {static_cast<int32_t>(get_le32(p)), static_cast<int32_t>(get_le32(p + 4)),
            static_cast<int32_t>(get_le32(p + 8)), static_cast<int32_t>(get_le32(p + 12))};
}

void set_node_rect(uint32_t offset, const win::RECT& r) {
    uint8_t* p = pool.ptr + offset;
    put_le32(p, static_cast<uint32_t>(r.left));
    put_le32(p + 4, static_cast<uint32_t>(r.top));
    put_le32(p + 8, static_cast<uint32_t>(r.right));
    put_le32(p + 12, static_cast<uint32_t>(r.bottom));
}

uint16_t node_next(uint32_t offset) { return get_le16(pool.ptr + offset + 16); }
void set_node_next(uint32_t offset, uint16_t next) { put_le16(pool.ptr + offset + 16, next); }

// Walks a list; a damaged link (outside the nodes handed out, or a cycle longer than the
// pool can hold) ends it.
template <class F> void each_node(RectList list, F f) {
    if (!ensure_pool()) return;
    uint32_t limit = pool.next_free / RLIST_NODE_SIZE + 1;
    for (uint32_t at = list, steps = 0; at && valid_node(at) && steps < limit; ++steps) {
        // The next link is read after the call: a merge may unlink the following node.
        if (!f(static_cast<uint16_t>(at))) return;
        at = node_next(at);
    }
}

win::RECT grown(const win::RECT& r) {
    return {r.left - RLIST_MERGE_DISTANCE, r.top - RLIST_MERGE_DISTANCE, r.right + RLIST_MERGE_DISTANCE,
            r.bottom + RLIST_MERGE_DISTANCE};
}

bool overlaps_strictly(const win::RECT& g, const win::RECT& n) {
    return g.left < n.right && n.left < g.right && n.top < g.bottom && g.top < n.bottom;
}

win::RECT united(const win::RECT& a, const win::RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

win::RECT clamped_grown(const win::RECT& r) {
    // Coordinates near the i32 limits cannot be grown without wrapping.
    constexpr int32_t lo = INT32_MIN + RLIST_MERGE_DISTANCE, hi = INT32_MAX - RLIST_MERGE_DISTANCE;
    win::RECT c{std::clamp(r.left, lo, hi), std::clamp(r.top, lo, hi), std::clamp(r.right, lo, hi),
                std::clamp(r.bottom, lo, hi)};
    return grown(c);
}

uint16_t last_node(RectList list) {
    uint16_t last = 0;
    each_node(list, [&](uint16_t n) {
        last = n;
        return true;
    });
    return last;
}

} // namespace

uint16_t rlist_alloc_nodes(uint32_t n) {
    if (n == 0 || n > POOL_END / RLIST_NODE_SIZE || !ensure_pool()) return 0;
    uint32_t end = pool.next_free + RLIST_NODE_SIZE * n;
    if (end >= POOL_END) return 0;
    if (pool.size < end) {
        uint32_t new_size = pool.size + ((end - pool.size) & ~255u) + 256;
        win::GlobalUnlock(pool.block);
        pool.ptr = nullptr;
        bool grew = mem_resize(pool.block, new_size, win::GMEM_MOVEABLE) != 0;
        pool.ptr = static_cast<uint8_t*>(win::GlobalLock(pool.block));
        if (!grew || !pool.ptr) return 0;
        pool.size = new_size;
    }
    uint32_t first = pool.next_free;
    pool.next_free = end;
    return static_cast<uint16_t>(first);
}

RectList rlist_add_rect(RectList list, const win::RECT* rect) {
    if (!rect || (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0)) return list;
    uint16_t node = rlist_alloc_nodes(1);
    if (!node) return list;
    // Every node of a live list was handed out before this one; anything else is a list
    // left over from a freed pool and counts as empty.
    if (list >= node) list = 0;
    win::RECT g = clamped_grown(*rect);
    bool merged = false;
    each_node(list, [&](uint16_t n) {
        if (n == node) return false;
        win::RECT r = node_rect(n);
        if (!overlaps_strictly(g, r)) return true;
        set_node_rect(n, united(r, *rect));
        merged = true;
        return false;
    });
    if (merged) {
        if (pool.next_free == node + RLIST_NODE_SIZE) pool.next_free = node;
        return list;
    }
    set_node_rect(node, *rect);
    set_node_next(node, 0);
    if (!list || !valid_node(list)) return node;
    set_node_next(last_node(list), node);
    return list;
}

RectList rlist_append(RectList a, RectList b) {
    if (!a) return b;
    if (!b || !ensure_pool()) return a;
    const bool known = tail.list == a && valid_node(a) && valid_node(tail.last) && node_next(tail.last) == 0;
    uint16_t last = known ? tail.last : last_node(a);
    // Linking a list behind its own tail would make a cycle.
    bool shared = false;
    uint16_t b_last = 0;
    each_node(b, [&](uint16_t n) {
        if (n == last) shared = true;
        b_last = n;
        return !shared;
    });
    if (last && !shared) {
        set_node_next(last, b);
        tail = Tail{a, b_last};
    }
    return a;
}

RectList rlist_copy(RectList list) {
    uint32_t n = rlist_count(list);
    if (n == 0) return 0;
    uint16_t first = rlist_alloc_nodes(n);
    if (!first) return 0;
    uint32_t at = first;
    each_node(list, [&](uint16_t node) {
        set_node_rect(at, node_rect(node));
        set_node_next(at, static_cast<uint16_t>(at + RLIST_NODE_SIZE));
        at += RLIST_NODE_SIZE;
        return true;
    });
    set_node_next(at - RLIST_NODE_SIZE, 0);
    return first;
}

uint32_t rlist_count(RectList list) {
    uint32_t n = 0;
    each_node(list, [&](uint16_t) {
        ++n;
        return true;
    });
    return n;
}

RectList rlist_coalesce(RectList list) {
    if (!ensure_pool()) return list;
    for (bool merged = true; merged;) {
        merged = false;
        each_node(list, [&](uint16_t node) {
            win::RECT r = node_rect(node);
            win::RECT g = clamped_grown(r);
            uint16_t prev = node;
            uint32_t at = node_next(node);
            for (uint32_t steps = 0; at && valid_node(at) && steps < pool.next_free; ++steps) {
                uint16_t next = node_next(at);
                win::RECT other = node_rect(at);
                if (overlaps_strictly(g, other)) {
                    r = united(r, other);
                    set_node_rect(node, r);
                    g = clamped_grown(r);
                    set_node_next(prev, next);
                    tail = Tail{};
                    merged = true;
                } else {
                    prev = static_cast<uint16_t>(at);
                }
                at = next;
            }
            return true;
        });
    }
    return list;
}

bool rlist_intersect_bounds(RectList list, const win::RECT* rect, win::RECT* out) {
    bool any = false;
    *out = {0, 0, 0, 0};
    each_node(list, [&](uint16_t n) {
        win::RECT r = node_rect(n), both;
        if (win::IntersectRect(&both, &r, rect)) {
            *out = any ? united(*out, both) : both;
            any = true;
        }
        return true;
    });
    return any;
}

bool rlist_get_bounds(RectList list, win::RECT* out) {
    bool any = false;
    *out = {0, 0, 0, 0};
    each_node(list, [&](uint16_t n) {
        win::RECT r = node_rect(n);
        *out = any ? united(*out, r) : r;
        any = true;
        return true;
    });
    return any;
}

uint16_t rlist_get_node(uint16_t offset, win::RECT* out) {
    if (!ensure_pool() || !valid_node(offset)) {
        *out = {0, 0, 0, 0};
        return 0;
    }
    *out = node_rect(offset);
    return node_next(offset);
}

void rlist_split_by_rect(RectList list, const win::RECT* rect, RectList* inside, RectList* outside) {
    // Adding allocates nodes and may move the pool, so the rects are gathered first.
    uint32_t n = rlist_count(list);
    for (uint32_t i = 0, at = list; i < n && at; ++i) {
        win::RECT r;
        uint16_t next = rlist_get_node(static_cast<uint16_t>(at), &r);
        bool within = r.left >= rect->left && r.top >= rect->top && r.right <= rect->right && r.bottom <= rect->bottom;
        if (within) *inside = rlist_add_rect(*inside, &r);
        else *outside = rlist_add_rect(*outside, &r);
        at = next;
    }
}

namespace {

// The regions a clip is put together in: selecting a region copies it into the DC, so
// the same two serve every selection, and an object drawn with its redraw list makes no
// region of its own. They are made again when they are gone (the platform was reset).
struct ClipRegions {
    win::HRGN whole = nullptr;
    win::HRGN piece = nullptr;
};
ClipRegions clip_regions;

// `*region` set to the rect, made when it does not exist; false when it cannot be made.
bool set_region(win::HRGN* region, const win::RECT& r) {
    if (*region && win::SetRectRgn(*region, r.left, r.top, r.right, r.bottom)) return true;
    *region = win::CreateRectRgn(r.left, r.top, r.right, r.bottom);
    return *region != nullptr;
}

void reset_process_state() {
    if (clip_regions.whole) win::DeleteObject(clip_regions.whole);
    if (clip_regions.piece) win::DeleteObject(clip_regions.piece);
    clip_regions = ClipRegions{};
}
const win::ResetAtStart reset_at_start(reset_process_state);

} // namespace

int rlist_select_clip(RectList list, const win::RECT* rect, win::HDC dc) {
    win::POINT org{0, 0};
    win::GetWindowOrgEx(dc, &org);
    bool any = false;
    each_node(list, [&](uint16_t n) {
        win::RECT r = node_rect(n);
        if (rect && !win::IntersectRect(&r, &r, rect)) return true;
        const win::RECT device{r.left - org.x, r.top - org.y, r.right - org.x, r.bottom - org.y};
        if (!any) {
            any = set_region(&clip_regions.whole, device);
        } else if (set_region(&clip_regions.piece, device)) {
            win::CombineRgn(clip_regions.whole, clip_regions.whole, clip_regions.piece, win::RGN_OR);
        }
        return true;
    });
    if (!any) return 0;
    win::SelectClipRgn(dc, clip_regions.whole);
    return 1;
}

void rlist_blit(RectList list, win::HDC source, win::HDC target) {
    each_node(list, [&](uint16_t n) {
        win::RECT r = node_rect(n);
        win::BitBlt(target, r.left, r.top, r.right - r.left, r.bottom - r.top, source, r.left, r.top, win::SRCCOPY);
        return true;
    });
}

void rlist_fill(RectList list, win::HDC dc, win::HBRUSH brush) {
    each_node(list, [&](uint16_t n) {
        win::RECT r = node_rect(n);
        win::FillRect(dc, &r, brush);
        return true;
    });
}

void rlist_fill_color(RectList list, win::HDC dc, win::COLORREF color) {
    win::HBRUSH brush = win::CreateSolidBrush(color | 0x02000000u);
    if (!brush) return;
    rlist_fill(list, dc, brush);
    win::DeleteObject(brush);
}

void rlist_free_pool() {
    if (pool.block) {
        if (pool.ptr) win::GlobalUnlock(pool.block);
        win::GlobalFree(pool.block);
    }
    pool = Pool{};
    tail = Tail{};
}

uint32_t rlist_pool_size() { return pool.block ? pool.size : 0; }
