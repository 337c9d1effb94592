// Check marks: a hot spot with the check-mark option shows a box beside its area, empty
// until the response has matched and checked afterwards. The marks of one Interaction are
// drawn by one engine object of kind 3 that the Interaction owns.
#pragma once

#include "present/dob.h"
#include "store/nd.h"

// The glyphs of the checked and the empty box.
constexpr int EXMARK_CHECKED_GLYPH = 52;
constexpr int EXMARK_EMPTY_GLYPH = 53;
// A mark stands this far right of its area's left edge, in a square of twice this size.
constexpr int EXMARK_OFFSET = 14;
constexpr int EXMARK_HALF_SIZE = 12;

// Whether the response has a mark, and its rectangle.
[[nodiscard]] bool exmark_has_mark(NodeId response);
win::RECT exmark_rect(NodeId response);
// Makes the marks object of the Interaction when one of its responses has a mark.
void exmark_show(NodeId interaction);
void exmark_erase(NodeId interaction);
// The response's mark is drawn again; with an old area, also where the mark stood.
void exmark_refresh(NodeId response, const win::RECT* old_area);
int32_t exmark_class_proc(uint8_t* object, int16_t message, DisplayMessage* block);
