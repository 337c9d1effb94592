// What a walk of a subtree (or the kernel's climb) reads of a node, out of one fetch of
// its record: its type, its parent and next sibling, the first icon of each of its lists
// 2, 3 and 4 (first[0] to [2]; only a Framework has lists 3 and 4) and its library link,
// as nd_type, nd_parent, nd_next, nd_first_child_in_list and nd_library_link answer them.
#pragma once

#include "store/nd.h"

#include <cstdint>

struct NdOutline {
    int type;
    NodeId parent;
    NodeId next;
    NodeId first[3];
    uint16_t library_link;
};
NdOutline nd_outline(NodeId node);
