// The builder's style table: the `styles` key of a description and the stored table
// (record type 19) with its font block and font-name block. Fonts are measured through
// the platform as the authoring system measured them, unless a description is given.
#pragma once

#include "builder/piece.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

// The `styles` key: false (no table) or the table.
void describe_styles(const nlohmann::json& v, const std::string& where, StyleTable* out);

// The stored description (60 bytes) of a face at a size, measured here.
std::vector<uint8_t> measured_font_description(const std::string& face, int32_t points);

// The record of the table; every style's link given by title is resolved first. A fault
// throws DescriptionFault.
std::vector<uint8_t> style_table_record(const StyleTable& table);

} // namespace builder
