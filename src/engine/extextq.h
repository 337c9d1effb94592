// The entry field of an Interaction with text-entry responses: an engine object of kind 2
// (ObjectClassTable index 5) that wraps an edit record. The user types into it; an end key
// (Enter unless the Interaction's item 10 names others) has the typed text judged against
// the text-entry responses. The field follows the Interaction's settings: item 13 its
// rectangle (expressions 1036-1039 its x, y, width and height), item 17 its style as
// packed text, expression 1006 the most characters it takes, variable byte 7 (bit 0 judge
// when the text reaches that length, bit 1 an empty entry matches nothing, bit 2 erase
// the field when the Interaction is left, bit 3 show the entry marker) and ForceCaps.
//
// The record (140 bytes before the engine object's trailer) is that of displayed text
// (engine/extext.h): class data +0 i32 icon, +4 i16 object kind, +6 i16 world of the
// styles, then +8 i32 line height, +12 i32 editable, +16 i32 entry marker shown, +20 i16
// and +22 i16 the first and last character of the selection when the run was saved, +24
// i16 1 once a save put them there; the rest is 0 up to the text object's own 12 bytes.
#pragma once

#include "present/dob.h"
#include "store/nd.h"

#include <cstdint>

constexpr int16_t EXTEXTQ_KIND = 2;

// Registers the field's class (index 5), its system variables and its functions (start-up).
void extextq_register();

// Creates the field unless it exists, makes it editable and gives it the highlight.
void extextq_create_field(NodeId interaction);
// The field's rectangle from the Interaction's settings; an existing field moves there.
win::RECT extextq_place_field(NodeId interaction);
// 0 when there is no field: editable, its text selected unless keep_selection, on top,
// highlighted.
int extextq_make_editable(NodeId interaction, bool keep_selection);
// Not editable, without the highlight, in layer 0; it stays visible.
void extextq_freeze(NodeId interaction);
// The module's pause (resume false: frozen in its layer) and resume (editable again
// while the kernel waits in the Interaction).
void extextq_pause(NodeId interaction, bool resume);
void extextq_show_marker(NodeId interaction, bool on);
void extextq_set_text(NodeId interaction, const char* text);
// 1 when the text is not empty: the field's text becomes the Interaction's EntryText.
int extextq_copy_to_entry_text(NodeId interaction);
[[nodiscard]] int extextq_exists(NodeId interaction);

// What an Interaction with text-entry responses does with its field when the message goes
// to its responses (present, end, stop, present again, returned).
void extextq_follow_responses(NodeId interaction, int32_t message);

// An end key or a full field asked for the entry to be judged; the key handling runs the
// judging once the field's message is done: 1 when it judged.
[[nodiscard]] int extextq_run_pending_judging();

int32_t extextq_class_proc(uint8_t* object, int16_t message, DisplayMessage* block);
