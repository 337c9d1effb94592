// Walks over a world's tree. The tree walks keep their own stack instead of recursing,
// and every walk takes at most as many steps as the world has node numbers, so a damaged
// piece whose lists loop or nest without end cannot make a walk run forever.
#include "store/nd.h"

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

} // namespace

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
