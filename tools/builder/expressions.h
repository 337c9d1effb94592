// Compiling the expressions of a piece description with the player's own compiler, in a
// world opened from the records the builder wrote without them, so that variable names
// and icon titles resolve as they will when the piece runs.
#pragma once

#include "builder/piece.h"
#include "builder/recfile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace builder {

// An expression of the description and the node number of its icon.
struct NodeExpression {
    uint16_t node = 0;
    const IconExpression* expression = nullptr;
};

// Compiles each expression (the attached calculation 1001 in statement mode, settings in
// expression mode) into the group item of its slot, by node number. On a compile error
// answers false with the message, its place in the description and the part of the
// source it stopped at.
bool compile_expressions(const std::vector<Record>& records, bool library, const std::vector<NodeExpression>& list,
                         std::map<uint16_t, std::vector<GroupItem>>* out, std::string* error);

} // namespace builder
