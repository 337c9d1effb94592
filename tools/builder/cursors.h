// Custom cursors of a piece: the "cursors" key of a description, written as the group
// record that the world header's word 12 names.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace builder {

struct PieceDescription;

// [{"index": N, "hotspot": [X, Y], "pixels": [rows] or "png": FILE}, ...]. Pixels: "X"
// black, "O" white, "I" the screen inverted, "." or a blank transparent; a PNG's black
// pixels are black, its white ones white and all others transparent. The width is rounded
// up to a multiple of 8 (transparent). The group record, a block per cursor tagged with its
// index (a 2-byte head 0, i16 hot spot x and y, width and height, a zero word, the AND
// plane and the XOR plane, rows of width / 8 bytes), joins the description's raw records
// under the first number they leave free, and header word 12 names it.
void describe_cursors(const nlohmann::json& v, const std::string& where, const std::string& folder,
                      PieceDescription* out);

} // namespace builder
