// Keyboard and mouse state shared by the queue, the translation of keys and the input
// state functions of the platform layer.
#pragma once

#include "platform/types.h"

#include <string>

namespace win::input {

// The state as of the message being handled (GetKeyState): updated as input messages
// leave the queue.
void sync_key(int virtual_key, bool down);
// The state now (GetAsyncKeyState): updated as input arrives.
void async_key(int virtual_key, bool down);
bool async_down(int virtual_key);
// The character that a key-down types with the state of GetKeyState; 0 for none. Sets
// *dead when the key is a dead key of the layout (and then answers its character).
int char_for_key(int virtual_key, bool* dead);
// The mark of a key message whose characters the desktop's layout typed (a bit of the
// second parameter that the desktop's key messages leave unused).
constexpr LPARAM KEY_TYPED_BY_DESKTOP = LPARAM{1} << 25;
// As a key down leaves the queue: the characters the desktop typed for it, or null when
// the program's layout translates it.
void sync_typed(int virtual_key, const std::string* ansi);
// Composes a pending dead key with a character (0 when they do not combine).
int compose(int dead_char, int ch);
int scan_code(int virtual_key);

} // namespace win::input
