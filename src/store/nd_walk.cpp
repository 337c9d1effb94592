// Walks over a world's tree, and the check of its links that opening a world makes. A
// world opens only when its lists and parents form a tree (nd_links_form_trees), so no
// walk over an open world meets a node twice; the tree walks keep their own stack
// instead of recursing, so a deep tree does not use up the program's stack, and every
// walk still takes at most as many steps as the world has node numbers.
#include "store/nd_internal.h"

#include <vector>

namespace {

// One level of a tree walk: the node whose lists are walked, the list and the next node.
struct Level {
    NodeId owner;
    int list;
    NodeId next;
};

// The next node of the level, moving on to the owner's further lists; 0 when done.
NodeId take_next(Level& level, bool all_lists) {
    while (level.next == 0) {
        if (!all_lists || level.list >= 4 || nd_type(level.owner) != ND_FRAMEWORK) return 0;
        ++level.list;
        level.next = nd_first_child_in_list(level.owner, level.list);
    }
    const NodeId n = level.next;
    level.next = nd_next(n);
    return n;
}

// Pre-order over the descendants of start, all lists.
NodeId walk_pre(NodeId start, NdWalkProc callback, void* context, int32_t budget) {
    std::vector<Level> stack{{start, 2, nd_first_child(start)}};
    int32_t steps = 0;
    while (!stack.empty()) {
        const NodeId n = take_next(stack.back(), true);
        if (n == 0) {
            stack.pop_back();
            continue;
        }
        if (++steps > budget) return 0;
        if (!callback(n, context)) return n;
        stack.push_back({n, 2, nd_first_child(n)});
    }
    return 0;
}

// Post-order over the descendants of start, all lists; start last when asked.
NodeId walk_post(NodeId start, NdWalkProc callback, void* context, int32_t budget, bool with_start) {
    std::vector<Level> stack{{start, 2, nd_first_child(start)}};
    int32_t steps = 0;
    while (!stack.empty()) {
        const NodeId n = take_next(stack.back(), true);
        if (n != 0) {
            if (++steps > budget) return 0;
            stack.push_back({n, 2, nd_first_child(n)});
            continue;
        }
        const NodeId done = stack.back().owner;
        stack.pop_back();
        if (done == start && !with_start) continue;
        if (!callback(done, context)) return done;
    }
    return 0;
}

NodeId walk_chain(NodeId first, NdWalkProc callback, void* context, int32_t budget, NodeId (*step)(NodeId)) {
    int32_t steps = 0;
    for (NodeId n = first; n && steps < budget; n = step(n), ++steps)
        if (!callback(n, context)) return n;
    return 0;
}

// The nodes a node's lists and its next-sibling link lead to, 0 for none.
struct Links {
    NodeId to[4];
};
Links links_of(NodeId n) {
    return {{nd_next(n), nd_first_child(n), nd_first_child_in_list(n, 3), nd_first_child_in_list(n, 4)}};
}

} // namespace

int nd_links_form_trees(int world) {
    const int32_t bound = nd_header_word(world, NDH_NODE_BOUND);
    if (bound <= 1) return 1;
    const auto number = [&](NodeId n) { return static_cast<int32_t>(nd_number_of(n)); };
    const auto inside = [&](NodeId n) { return n != 0 && number(n) < bound; };
    // At most one link (a first child or a next sibling) leads into any node.
    std::vector<uint8_t> into(static_cast<size_t>(bound), 0);
    for (int32_t k = 1; k < bound; ++k)
        for (NodeId to : links_of(nd_id(world, static_cast<uint16_t>(k))).to)
            if (inside(to) && ++into[static_cast<size_t>(number(to))] > 1) return 0;
    // With one link into each node at most, the nodes that no walk from a node without a
    // link into it reaches are those of a loop and what hangs below it.
    std::vector<uint8_t> reached(static_cast<size_t>(bound), 0);
    std::vector<NodeId> stack;
    for (int32_t k = 1; k < bound; ++k) {
        if (into[static_cast<size_t>(k)] != 0) continue;
        stack.push_back(nd_id(world, static_cast<uint16_t>(k)));
        while (!stack.empty()) {
            const NodeId n = stack.back();
            stack.pop_back();
            reached[static_cast<size_t>(number(n))] = 1;
            for (NodeId to : links_of(n).to)
                if (inside(to)) stack.push_back(to);
        }
    }
    for (int32_t k = 1; k < bound; ++k)
        if (into[static_cast<size_t>(k)] != 0 && !reached[static_cast<size_t>(k)]) return 0;
    // Every chain of parents ends: 1 marks a node of the chain being followed, 2 one whose
    // chain is known to end.
    std::vector<uint8_t> state(static_cast<size_t>(bound), 0);
    std::vector<int32_t> chain;
    for (int32_t k = 1; k < bound; ++k) {
        int32_t n = k;
        while (n != 0 && state[static_cast<size_t>(n)] == 0) {
            state[static_cast<size_t>(n)] = 1;
            chain.push_back(n);
            const NodeId parent = nd_parent(nd_id(world, static_cast<uint16_t>(n)));
            n = inside(parent) ? number(parent) : 0;
        }
        if (n != 0 && state[static_cast<size_t>(n)] == 1) return 0;
        for (int32_t c : chain) state[static_cast<size_t>(c)] = 2;
        chain.clear();
    }
    return 1;
}

NodeId nd_walk(NodeId start, int mode, NdWalkProc callback, void* context) {
    const int world = nd_world_of(start);
    const int32_t bound = nd_header_word(world, NDH_NODE_BOUND);
    const int32_t budget = bound > 0 ? bound : 1;
    switch (mode) {
    case 0: return walk_chain(nd_first_child(start), callback, context, budget, nd_next);
    case 1: return walk_pre(start, callback, context, budget);
    case 2: return walk_chain(nd_next(start), callback, context, budget, nd_next);
    case 3: return walk_chain(nd_parent(start), callback, context, budget, nd_parent);
    case 5:
        for (int32_t number = 1; number < bound; ++number) {
            const NodeId n = nd_id(world, static_cast<uint16_t>(number));
            if (nd_type(n) != 0 && !callback(n, context)) return n;
        }
        return 0;
    case 6: return walk_chain(nd_first_child(nd_id(world, 2)), callback, context, budget, nd_next);
    case 7:
        if (!callback(start, context)) return start;
        return walk_pre(start, callback, context, budget);
    case 8: return walk_post(start, callback, context, budget, false);
    case 9: return walk_post(start, callback, context, budget, true);
    default: return 0;
    }
}
