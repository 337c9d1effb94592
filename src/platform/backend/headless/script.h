// The input script of the headless backend: one command a line, '#' starts a comment.
//   wait MS              run while the virtual clock advances MS milliseconds
//   move X Y             the mouse moves to a screen point
//   click X Y [right]    press and release a button there
//   down X Y [right]     press a button there;  up X Y [right]  release it
//   drag X1 Y1 X2 Y2     press at the first point, move in steps, release at the second
//   key NAME             press and release a key: Enter, Esc, F1, A, Ctrl+Q, Shift+Tab...
//   type TEXT            type the rest of the line
//   screenshot FILE      write the virtual screen as PNG
//   quit                 the program's main window gets its close message
#pragma once

#include <string>
#include <vector>

namespace win::headless {

struct Action {
    enum Kind { wait, move, button, key, character, screenshot, quit, focus };
    Kind kind = wait;
    int x = 0, y = 0;
    int value = 0;   // wait: ms; button: 0 left 1 right; key: virtual key; character
    bool down = false;
    std::string text;  // screenshot file
    int line = 0;
};

// Reads a script into the actions it performs, in order; false with "line N: ..." in
// *error for the first line that is not understood.
bool parse_script(const std::string& text, std::vector<Action>* actions, std::string* error);
// The virtual key of a key name ("Enter", "F5", "A", "Left", "?"...), and whether the
// character it names is typed with Shift ("?" is Shift with the "/" key); 0 when unknown.
int key_from_name(const std::string& name, bool* shifted = nullptr);

} // namespace win::headless
