// Displayed text: the text objects that the text elements of a Display icon's graphics
// become. Each is a member of its display's nested list (DisplayClassTable index 4), so
// it is drawn, moved, erased, saved and restored with its display. extext_base_proc is
// the base handling shared by displayed text and the entry field.
//
// The record (140 bytes): the display-object header; class data +0 i32 icon, +4 i16
// object kind, +6 i16 world of the styles, +8 press point (2 x i32), +16 i32 tracking a
// hot run, +20 i32 its inversion shown, +24 i16 and +26 i16 the first and last character
// of the pressed hot run, +28 i32 search hits highlighted, +32 i16 the number of the text
// element among the texts of the icon's graphics (counted from 0), +34 40 bytes reserved
// (0), then the text object's own 12 bytes (present/txt_object.h).
#pragma once

#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

constexpr uint32_t EXTEXT_RECORD_SIZE = 140;
constexpr uint32_t EXTEXT_WORLD_AT = DOB_CLASS_DATA_AT + 6;

// Registers displayed text as DisplayClassTable index 4 (start-up).
[[nodiscard]] int extext_init();

int32_t extext_base_proc(uint8_t* object, int16_t message, DisplayMessage* block);
int32_t extextd_class_proc(uint8_t* object, int16_t message, DisplayMessage* block);

// Builds the text object of a packed text (a block the call takes over), text element
// `element` of the icon's graphics, and appends it to the list: 1 with its bounds, 0 when
// the text cannot be read or the list cannot take it (the block is freed either way).
// While Find's hits are shown, the new text highlights its own.
[[nodiscard]] int extextd_create(MemHandle packed, NodeId icon, int16_t kind, int16_t world, int16_t element, RecordList* list,
                   win::RECT* bounds);

// Message 49 (search hits): `code` 1 highlights the text's hits among Find's results, 0
// removes them; `data` points to an i32 counting the texts that changed.
//
// With on: each result of the text's icon marks its hit when it lies in this text (not for
// a keyword hit), and a result without positions marks every occurrence of every word of
// the last search text (ignoring case, wildcards as typed), in the piece's highlight
// colour; a scrolling text scrolls to the first occurrence. With on = 0 the highlights go.
// 1 when something was highlighted or removed.
int extextd_highlight_hits(uint8_t* object, int on);
