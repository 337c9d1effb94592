// Text objects: the display objects that show an edit record in the presentation window
// (the text of a Display icon, the entry field of an Interaction). The engine's class
// procedures handle their own messages and pass the others to txt_object_handler, which
// draws the text (a scrolling text with its frame and scroll bar), hit-tests it, tracks
// presses on its scroll bar, invalidates its areas, resizes it, refreshes its embedded
// values (message 20: all of them, the block's code the mode and its object id the icon;
// 21: one, the code its expression number and the callback record its value) and frees
// it; the text is saved and restored as packed text.
//
// A text object's class data ends with its own 12 bytes: the edit record's handle (8
// bytes) and an i32 grow-with-text flag (set for texts without a scroll bar: the object's
// bottom follows the bottom of the laid-out text). The engine's fields come before them;
// a record whose handler is the registered wrapper has that many bytes more after them
// (the engine object's trailer).
#pragma once

#include "present/dob.h"
#include "present/ted.h"

#include <cstdint>

constexpr uint32_t TXT_OBJECT_OWN_SIZE = 12;
// The kind answer of text objects (message 50).
constexpr int32_t TXT_OBJECT_KIND = 2;

// Records handled by `wrapper` end with `trailer_size` bytes after the text's own fields
// (start-up).
void txt_object_set_trailer(DobHandler wrapper, uint32_t trailer_size);

int32_t txt_object_handler(uint8_t* object, int16_t message, DisplayMessage* block);

TedHandle txt_object_editor(const uint8_t* object);
void txt_object_set_editor(uint8_t* object, TedHandle text);
int32_t txt_object_grows(const uint8_t* object);
void txt_object_set_grows(uint8_t* object, int32_t grows);

// The packed text of the whole text; none without memory.
MemHandle txt_object_pack(uint8_t* object, int32_t* size);
// Makes the object's edit record from the block: 1 when the object has one now.
int txt_object_unpack(MemHandle block, int16_t style_table, win::HWND owner, uint8_t* object);
int txt_object_word_at(uint8_t* object, int32_t x, int32_t y, char* buffer, int16_t* line, int16_t maximum);
// 0 or the layout error; the object keeps its old rect on an error.
int32_t txt_object_resize(uint8_t* object, const win::RECT* rect);
// Lays the text out again and invalidates what changed.
void txt_object_redraw(uint8_t* object, win::HDC dc);
void txt_object_set_height_adjustment(uint8_t* object, int32_t value);
