// Nodes: fetching node records from their chunks, the accessors, selectors and the
// tree predicates. Every read is bounded by the node record's extent in its chunk.
#include "store/nd.h"

#include "base/bytes.h"
#include "store/nd_internal.h"
#include "store/nd_outline.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns node numbers into bounded record views and answers tree and property questions from them.
// nd_record_fetch is the base: it loads the chunk on first use and falls back to this zeroed
// header, so callers read a header without testing for failure. The relatives read from headers
// drive the sibling and parent walks, which count their steps against the world's node bound.
// Selectors go through record_property, which picks the fixed or the variable part of the record
// and lets field extract the bits or bytes.
const uint8_t zero_node[ND_NODE_HEADER] = {};
constexpr NodeRecord empty_record{zero_node, ND_NODE_HEADER};

// Indexed by layout kind, this gives the bytes between the node header and the variable part. A
// wrong entry would shift every class 2 and class 4 read of that kind.
constexpr uint8_t fixed_sizes[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 0, 0, 0, 0};

// The node-chunk table holds 257 u16 offsets (one per slot and the end).
constexpr uint32_t NODE_TABLE_BYTES = (ND_CHUNK_NODES + 1) * 2;

// The index is not checked here; the caller must pass 0-127. A chunk that fails to load leaves its
// entry empty, so the next call tries again.
NdChunk* node_chunk(NdWorld* w, int world, int b) {
    NdChunk& c = w->node_chunks[b];
    if (c.block) return &c;
    NdHeld held;
    if (!nd_hold_record(world, w->header[ndh_node_chunk(b)], &held)) return nullptr;
    if (held.size < NODE_TABLE_BYTES) {
        nd_release_held(&held);
        return nullptr;
    }
    // The world's table takes over the locked block, so it must not be released on this path.
    c = NdChunk{held.block, held.bytes, held.size};
    nd_chunks_changed();
    return &c;
}

// Every record nd_record_fetch answers holds at least the node header.
[[gnu::always_inline]] inline NdNodeHeader header_of(const NodeRecord& r) { return ND_NODE_HEADER_LAYOUT.read(r.bytes); }
[[gnu::always_inline]] inline uint32_t node_word(const NodeRecord& r) { return header_of(r).word; }

// A byte of the record at an offset, 0 outside it.
uint8_t byte_at(const NodeRecord& r, uint32_t offset) { return offset < r.size ? r.bytes[offset] : 0; }
uint16_t u16_at(const NodeRecord& r, uint32_t offset) {
    return offset + 2 <= r.size ? get_le16(r.bytes + offset) : 0;
}

// Layout kind 7 has 14 fixed bytes, so its variable part starts at 10 + 14 = 24; kind 0 has none
// and starts at 10.
uint32_t variable_start(const NodeRecord& r) {
    return ND_NODE_HEADER + fixed_sizes[(node_word(r) >> 24) & 0x0F];
}

// Records store bare numbers, so the world is put back here. Number 0 must stay 0 rather than
// become world-plus-zero, as the walks stop on a zero id.
NodeId same_world(NodeId node, uint16_t number) {
    return number ? nd_id(nd_world_of(node), number) : 0;
}

// The most steps any walk of a world may take: its node count.
int32_t step_budget(NodeId node) {
    const int32_t bound = nd_header_word(nd_world_of(node), NDH_NODE_BOUND);
    // A closed world has a bound of 0; the floor of 1 keeps the budget positive.
    return bound > 0 ? bound : 1;
}

// With bytes false, the mask is applied where the bits lie and the result shifted down: shift 4
// and mask 0xF0 turn a byte 0xA3 into 10. With bytes true, the low selector byte is a length of 1
// or 2 and the shift is ignored.
uint16_t field(const NodeRecord& r, uint32_t base, NodeSelector s, bool bytes) {
    const uint32_t offset = base + ((s >> 16) & 0xFF);
    const uint32_t shift = (s >> 8) & 0xFF;
    const uint32_t mask = s & 0xFF;
    if (!bytes) return shift < 8 ? static_cast<uint16_t>((byte_at(r, offset) & mask) >> shift) : 0;
    if (mask == 1) return byte_at(r, offset);
    if (mask == 2) return u16_at(r, offset);
    return 0;
}

// Answers class 0 selectors, whose low byte is the query number. The selectors it passes back to
// nd_property are of class 1 or 2, so the recursion goes one level deep.
uint16_t flag_query(NodeId node, const NodeRecord& r, int query) {
    const uint32_t word = node_word(r);
    const int type = static_cast<int>(word >> 28);
    switch (query) {
    case 0: return (word >> 24) & 0x0F;
    case 1: return (word >> 20) & 1;
    // Answers 1 for any record with a non-zero node word, since record_property has already turned
    // away a zero one.
    case 2: return 1;
    case 4:
        if (type == ND_INTERACTION) return nd_property(node, 0x02080640);
        // Here the bit belongs to the child, not the decision: bit 5 of the first fixed byte,
        // which reads 0 when the node has no fixed part.
        if (nd_type(nd_parent(node)) == ND_DECISION) return nd_property(node, 0x01000520);
        return 0;
    case 5:
        switch (type) {
        // These four selectors take the high four bits of a byte, giving 0-15; only the byte's
        // offset in the variable part differs by type.
        case ND_DISPLAY: return nd_property(node, 0x020604F0);
        case ND_MOTION: return nd_property(node, 0x020004F0);
        case ND_INTERACTION: return nd_property(node, 0x020704F0);
        case ND_MOVIE: return nd_property(node, 0x020404F0);
        default: return 0;
        }
    case 6: return nd_node_link_entry(node) & 1;
    case 7:
        // Both forms give a two-bit value, 0-3: bits 4-5 of variable byte 8 for an interaction,
        // bits 6-7 of the first fixed byte for other nodes with a layout.
        if (type == ND_INTERACTION) return nd_property(node, 0x02080430);
        if ((word >> 24) & 0x0F) return nd_property(node, 0x010006C0);
        return 0;
    case 9:
        if (type == ND_DISPLAY || type == ND_INTERACTION || type == ND_MOVIE) return nd_property(node, 0x02030410);
        return (word >> 21) & 1;
    default: return 0;
    }
}

} // namespace

int nd_fixed_size(int layout_kind) { return fixed_sizes[layout_kind & 0x0F]; }

// The view points into the chunk and is not owned by the caller; it lasts only while the world
// keeps that chunk.
NodeRecord nd_record_fetch(NodeId node) {
    const uint16_t number = nd_number_of(node);
    NdWorld* w = nd_open_world(nd_world_of(node));
    if (!w || number == 0 || number >= w->header[NDH_NODE_BOUND]) return empty_record;
    const int b = number >> 8;
    if (b >= ND_CHUNK_COUNT) return empty_record;
    NdChunk* c = node_chunk(w, nd_world_of(node), b);
    if (!c) return empty_record;
    // Each offset is checked with its successor: the record must lie after the table
    // and inside the chunk, and hold at least the node header.
    const uint32_t slot = number & 0xFF;
    const uint32_t begin = get_le16(c->bytes + 2 * slot);
    const uint32_t end = get_le16(c->bytes + 2 * slot + 2);
    if (begin < NODE_TABLE_BYTES || end > c->size || end < begin + ND_NODE_HEADER) return empty_record;
    return NodeRecord{c->bytes + begin, end - begin};
}

uint32_t nd_node_link_entry(NodeId node) {
    NdWorld* w = nd_open_world(nd_world_of(node));
    if (!w || !w->node_links.block) return 0;
    const uint32_t at = 4u * nd_number_of(node);
    // Entries are indexed by node number across the whole world, not by chunk: node 7 lies at byte
    // 28.
    return at + 4 <= w->node_links.size ? get_le32(w->node_links.bytes + at) : 0;
}

int nd_type(NodeId node) {
    if (nd_number_of(node) == 0) return 0;
    return static_cast<int>(node_word(nd_record_fetch(node)) >> 28);
}

int nd_layout_kind(NodeId node) { return static_cast<int>((node_word(nd_record_fetch(node)) >> 24) & 0x0F); }

NodeId nd_parent(NodeId node) { return same_world(node, header_of(nd_record_fetch(node)).parent); }
NodeId nd_next(NodeId node) { return same_world(node, header_of(nd_record_fetch(node)).next); }
NodeId nd_first_child(NodeId node) { return same_world(node, header_of(nd_record_fetch(node)).first_child); }

NodeId nd_first_child_in_list(NodeId node, int list) {
    if (list == 2) return nd_first_child(node);
    if (list != 3 && list != 4) return 0;
    const NodeRecord r = nd_record_fetch(node);
    if ((node_word(r) >> 28) != ND_FRAMEWORK) return 0;
    // A framework keeps two more list heads as the first words of its variable part, list 3 at
    // offset 0 and list 4 at offset 2. List 2 is the header's first child for all types.
    return same_world(node, u16_at(r, variable_start(r) + (list == 3 ? 0 : 2)));
}

int nd_list_in_parent(NodeId parent, NodeId node) {
    const bool framework = nd_type(parent) == ND_FRAMEWORK;
    const int32_t budget = step_budget(parent);
    // Only a framework has lists 3 and 4, so other parents are searched once. The step count
    // starts afresh for each list.
    for (int list = 2; list <= (framework ? 4 : 2); ++list) {
        int32_t steps = 0;
        for (NodeId n = nd_first_child_in_list(parent, list); n && steps < budget; n = nd_next(n), ++steps)
            if (n == node) return list;
    }
    return 0;
}

NodeId nd_last_child(NodeId node) {
    NodeId last = 0;
    int32_t steps = 0;
    const int32_t budget = step_budget(node);
    for (NodeId n = nd_first_child(node); n && steps < budget; n = nd_next(n), ++steps) last = n;
    return last;
}

NodeId nd_prev(NodeId node) {
    const NodeId parent = nd_parent(node);
    const int list = nd_list_in_parent(parent, node);
    // Siblings link forwards only, so the list holding the node has to be found first and then
    // walked from its head. A first child and a node in no list both answer 0.
    if (list == 0) return 0;
    NodeId prev = 0;
    int32_t steps = 0;
    const int32_t budget = step_budget(node);
    for (NodeId n = nd_first_child_in_list(parent, list); n && steps < budget; n = nd_next(n), ++steps) {
        if (n == node) return prev;
        prev = n;
    }
    return 0;
}

NodeId nd_nth_child(int32_t n, NodeId node, int list) {
    if (n < 1) return 0;
    int32_t i = 1;
    const int32_t budget = step_budget(node);
    // Positions count from 1, and so does the counter, which is why the limit is inclusive here.
    for (NodeId c = nd_first_child_in_list(node, list); c && i <= budget; c = nd_next(c), ++i)
        if (i == n) return c;
    return 0;
}

int32_t nd_child_index(NodeId node) {
    const NodeId parent = nd_parent(node);
    const int list = nd_list_in_parent(parent, node);
    if (list == 0) return 0;
    int32_t i = 1;
    const int32_t budget = step_budget(node);
    for (NodeId c = nd_first_child_in_list(parent, list); c && i <= budget; c = nd_next(c), ++i)
        if (c == node) return i;
    return 0;
}

int32_t nd_child_count(NodeId node, int list) {
    int32_t count = 0;
    const int32_t budget = step_budget(node);
    // The count itself serves as the step limit, so a looping list would answer the node bound
    // rather than run on.
    for (NodeId c = nd_first_child_in_list(node, list); c && count < budget; c = nd_next(c)) ++count;
    return count;
}

int32_t nd_child_count_main(NodeId node) { return nd_child_count(node, 2); }

int nd_is_ancestor(NodeId node, NodeId other) {
    if (nd_world_of(node) != nd_world_of(other) || nd_number_of(other) == 0) return 0;
    int32_t steps = 0;
    const int32_t budget = step_budget(node);
    // The walk starts at the node itself, so a node counts as its own ancestor; callers that need
    // a strict ancestor must rule out equality.
    for (NodeId n = node; n && steps <= budget; n = nd_parent(n), ++steps)
        if (n == other) return 1;
    return 0;
}

int nd_is_compound(NodeId node) {
    const int t = nd_type(node);
    return t == ND_INTERACTION || t == ND_DECISION || t == ND_FRAMEWORK;
}

int nd_parent_is_interaction(NodeId node) { return nd_type(nd_parent(node)) == ND_INTERACTION; }
int nd_parent_is_decision(NodeId node) { return nd_type(nd_parent(node)) == ND_DECISION; }

int nd_is_framework_page(NodeId node) {
    const NodeId parent = nd_parent(node);
    // Children in lists 3 and 4 of a framework are not pages, so the parent's type alone does not
    // decide it.
    return nd_type(parent) == ND_FRAMEWORK && nd_list_in_parent(parent, node) == 2;
}

int nd_is_branch_child(NodeId node) {
    return nd_parent_is_interaction(node) || nd_parent_is_decision(node) || nd_is_framework_page(node);
}

NodeId nd_enclosing_compound(NodeId node) {
    int32_t steps = 0;
    const int32_t budget = step_budget(node);
    // Starting from the parent means a compound node gets the one around it, not itself.
    for (NodeId n = nd_parent(node); n && steps < budget; n = nd_parent(n), ++steps)
        if (nd_is_compound(n)) return n;
    return 0;
}

int nd_id_valid(NodeId id) {
    // The range runs from world 1 (0x10000) to the end of world 25 (0x19FFFF), leaving out world
    // 0.
    if (id < 0x10000 || id >= 0x1A0000) return 0;
    // A node of a closed world, number 0 or a number past the world's bound fetches the
    // empty record, whose type is 0.
    const int t = nd_type(id);
    return t >= 1 && t <= 13;
}

namespace {

// A property of the node whose record is r (fetched by the caller).
uint16_t record_property(NodeId node, const NodeRecord& r, NodeSelector selector) {
    const uint32_t word = node_word(r);
    // A zero word is what the empty record gives, so a node that cannot be had answers 0 to every
    // selector, query 2 included.
    if (word == 0) return 0;
    const uint32_t cls = selector >> 24;
    const bool typed = (word >> 28) != 0;
    const bool has_fixed = ((word >> 24) & 0x0F) != 0;
    // Classes 1 and 2 read masked bits, 3 and 4 whole bytes; odd classes look in the fixed part,
    // even ones in the variable part. The fixed part needs a non-zero layout kind, the variable
    // part a non-zero type.
    switch (cls) {
    case 0: return flag_query(node, r, static_cast<int>(selector & 0xFF));
    case 1: return has_fixed ? field(r, ND_NODE_HEADER, selector, false) : 0;
    case 2: return typed ? field(r, variable_start(r), selector, false) : 0;
    case 3: return has_fixed ? field(r, ND_NODE_HEADER, selector, true) : 0;
    case 4: return typed ? field(r, variable_start(r), selector, true) : 0;
    default: return 0;
    }
}

} // namespace

uint16_t nd_property(NodeId node, NodeSelector selector) {
    if (nd_number_of(node) == 0) return 0;
    return record_property(node, nd_record_fetch(node), selector);
}

int nd_property_bytes(NodeId node, NodeSelector selector, void* out) {
    const uint32_t cls = selector >> 24;
    if (cls != 3 && cls != 4) return 0;
    const NodeRecord r = nd_record_fetch(node);
    const uint32_t word = node_word(r);
    if (cls == 3 && ((word >> 24) & 0x0F) == 0) return 0;
    if (cls == 4 && (word >> 28) == 0) return 0;
    const uint32_t at = (cls == 3 ? ND_NODE_HEADER : variable_start(r)) + ((selector >> 16) & 0xFF);
    const uint32_t length = selector & 0xFF;
    // The sum cannot wrap, as offset and length are at most 255 each. On failure the output is
    // left untouched.
    if (at + length > r.size) return 0;
    std::memcpy(out, r.bytes + at, length);
    return 1;
}

int nd_rect_property(NodeId node, NdRect* out) {
    *out = NdRect{};
    const int kind = nd_layout_kind(node);
    // These kinds have 12, 10, 14 and 12 fixed bytes, enough for four signed words at fixed bytes
    // 1-8.
    if (kind != 3 && kind != 4 && kind != 7 && kind != 11) return 0;
    const NodeRecord r = nd_record_fetch(node);
    int32_t v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = std::clamp<int32_t>(static_cast<int16_t>(u16_at(r, ND_NODE_HEADER + 1 + 2 * i)), -1000, 2000);
    // An inverted rectangle collapses instead of being swapped: left 300 and right 120 give right
    // 300.
    v[2] = std::max(v[2], v[0]);
    v[3] = std::max(v[3], v[1]);
    *out = NdRect{v[0], v[1], v[2], v[3]};
    // An all-zero rectangle answers 0, the same as a kind that has none.
    return (v[0] | v[1] | v[2] | v[3]) != 0 ? 1 : 0;
}

// The bit's place depends on the layout: bit 2 of fixed byte 11 for kind 3, bit 4 of byte 9 for
// kind 4, bit 5 of byte 11 for kind 7.
int nd_response_option_bit(NodeId node) {
    switch (nd_layout_kind(node)) {
    case 3: return nd_property(node, 0x010B0204);
    case 4: return nd_property(node, 0x01090410);
    case 7: return nd_property(node, 0x010B0520);
    default: return 0;
    }
}

uint16_t nd_graphics_record_of(NodeId node) {
    const int t = nd_type(node);
    return (t == ND_DISPLAY || t == ND_INTERACTION) ? nd_property(node, 0x04040002) : 0;
}

namespace {

// The library link of the node whose record is r: types 1, 4, 8, 9 and 10 have one.
uint16_t record_library_link(NodeId node, const NodeRecord& r) {
    // The type must be tested first, because the same word at the start of the variable part is
    // the head of list 3 in a framework.
    switch (node_word(r) >> 28) {
    case ND_DISPLAY:
    case ND_INTERACTION:
    case ND_CALC:
    case ND_MOVIE:
    case ND_SOUND: return record_property(node, r, 0x04000002);
    default: return 0;
    }
}

} // namespace

uint16_t nd_library_link(NodeId node) {
    if (nd_number_of(node) == 0) return 0;
    return record_library_link(node, nd_record_fetch(node));
}

// Gathers type, relatives and link from a single fetch, where the separate accessors would fetch
// the record each time. The entries of first stand for lists 2, 3 and 4 in that order.
NdOutline nd_outline(NodeId node) {
    const NodeRecord r = nd_record_fetch(node);
    const NdNodeHeader header = header_of(r);
    const int type = static_cast<int>(header.word >> 28);
    NdOutline o{type, same_world(node, header.parent), same_world(node, header.next),
                {same_world(node, header.first_child), 0, 0}, 0};
    if (type == ND_FRAMEWORK) {
        o.first[1] = same_world(node, u16_at(r, variable_start(r)));
        o.first[2] = same_world(node, u16_at(r, variable_start(r) + 2));
    }
    o.library_link = record_library_link(node, r);
    return o;
}
