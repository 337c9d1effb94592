// Request messages: the fourteen private messages (0x6000 - 0x600D, sdk/quillora/
// requests.h) by which code in the player's process drives the piece through the
// presentation window: DLL display objects, compiling and evaluating, variables, the
// palette and the sound. Every request acts on behalf of the icon of the running
// evaluation, or node 1 of the running piece when none runs.
//
// A DLL display object is an engine object (kind POST_DLL_KIND of its icon, so one per
// icon) whose class procedure hands its display messages to an entry point of a library
// of outside code, with the object's rectangle, private data and text.
#pragma once

#include "present/dob.h"
#include "platform/win.h"

#include <cstdint>

constexpr uint32_t POST_FIRST_REQUEST = 0x6000;
constexpr uint32_t POST_LAST_REQUEST = 0x600D;
constexpr int16_t POST_DLL_KIND = 12;
// The code of display-object message 28 that adds a rectangle to a dirty list.
constexpr int16_t POST_DIRTY_CODE = 0x7000;

// 1 when the message is one of the requests (its answer is then in *result), else 0.
[[nodiscard]] int post_dispatch_request(win::HWND window, win::UINT message, win::WPARAM wparam, win::LPARAM lparam,
                          win::LRESULT* result);

// Registers the class of DLL display objects, so that saved ones are restored (at
// start-up).
[[nodiscard]] int post_init();
// The class procedure of DLL display objects.
[[nodiscard]] int32_t post_dll_object_class(uint8_t* object, int16_t message, DisplayMessage* block);
