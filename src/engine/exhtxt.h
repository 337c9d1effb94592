// Clicks in displayed text: a press records the word and line clicked; hot text (the
// ranges of a text whose style is hot) follows its link on a click, a double click or
// when the pointer comes onto it, may invert while pressed (the link then follows only on
// a release inside it) and may show its own cursor. Links are followed at the kernel's
// next step, after the mouse message that found them is done with the text object.
#pragma once

#include "present/dob.h"

#include <cstdint>

// Message 6: 1 when a hot run took the press.
[[nodiscard]] int32_t exhtxt_press(uint8_t* object, DisplayMessage* block);
// Message 3 while a pressed invert-style run is tracked: 1 when it is tracked.
[[nodiscard]] int32_t exhtxt_track(uint8_t* object, DisplayMessage* block);
// Message 4: 1 when a tracked run was released.
[[nodiscard]] int32_t exhtxt_release(uint8_t* object, DisplayMessage* block);
// Message 48: 1 with the cursor number in the block's object id when the point is over
// hot text with a cursor of its own; a rollover run fires here.
[[nodiscard]] int32_t exhtxt_pointer_over(uint8_t* object, DisplayMessage* block);
// Around each pass that asks the objects for the cursor: a rollover run that no object
// reports under the pointer any more may fire again when the pointer comes back.
void exhtxt_begin_pointer_pass();
void exhtxt_end_pointer_pass();
