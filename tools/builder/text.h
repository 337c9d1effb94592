// The builder's text elements: a styled text as the stored form the player reads
// (packed text: a 76-byte header, then style runs, line records, items, an empty section
// and the characters), written from the format's tables apart from the player's own
// writer, so that the two check each other.
#pragma once

#include "builder/piece.h"
#include "builder/pig.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct TextRun {
    int16_t at = 0;
    int16_t style = 2;
    bool hidden = false;
};

struct TextItemDescription {
    int16_t start = 0;
    int16_t end = 0;
    int32_t data = 0;
    uint8_t kind = 1;
};

struct TextLine {
    int16_t first, top, left, baseline;
};

struct PackedTextDescription {
    PigRect bounds{0, 0, 0, 0};
    PigRect view{0, 0, 0, 32000};
    std::string text;  // CR ends a paragraph
    std::vector<TextRun> runs;
    std::vector<TextItemDescription> items;
    std::vector<TextLine> lines;  // written only when given: the player lays the text out otherwise
    int16_t spacing = 0x7000;
    int16_t draw_mode = 4;
    uint32_t fill = 0xFFFFFF;  // the system's colour word (red in the low byte)
    int16_t border = 1;
    int16_t adjustment = 0;
    int16_t has_bar = 0;
    int16_t position = 0;
    int16_t scrolling = 0;
};

// The packed text's bytes (padded to an even length).
std::vector<uint8_t> packed_text_bytes(const PackedTextDescription& d);

// The `text` key of a graphics element, written as an element 152; the expressions of its
// embedded values are added to `expressions` (the icon's).
void describe_text_element(const nlohmann::json& v, const std::string& where, PigWriter* w,
                           std::vector<IconExpression>* expressions);

} // namespace builder
