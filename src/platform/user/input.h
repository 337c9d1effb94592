// What a backend hands to the message queue: the input of its devices, the request to
// close the program, and a wake-up when the session ends; and the input's set-up at
// start-up. Not for the system's own code.
#pragma once

#include <string>

namespace win::input {

// Input from a backend. It enters the queue in order and is routed to its window when
// the message is taken from the queue.
void mouse_move(int x, int y);
void mouse_button(int button, bool down);  // 0 left, 1 right, 2 middle
void key(int virtual_key, bool down);
// A key pressed whose characters the desktop's layout typed, in Windows-1252 (none for a
// dead key that the desktop composes with the next key): its key down carries the virtual
// key, and its translation gives these characters in place of the program's layout's.
void typed_key(int virtual_key, const std::string& ansi);
// A character that the keyboard layout cannot type (text typed by a script, host text
// input): delivered as WM_CHAR to the focus window.
void character(unsigned char ch);
// The program loses the focus to another (WM_ACTIVATEAPP with 0 to its windows) or gets it
// back (its window that was active is activated again).
void focus(bool gained);
// Asks the program to close: WM_CLOSE to its main window.
void close_main();
// The virtual key and shift state that type a character on the layout, if any.
bool key_for_char(unsigned char ch, int* virtual_key, bool* shift);
// Selects the keyboard layout: "us" (default) or "us-intl" (with dead keys).
bool set_layout(const std::string& name);
// Whether the program's layout composes dead keys itself (us-intl).
bool layout_composes();
// The character that a key types on the program's layout without Ctrl; 0 for none.
int layout_character(int virtual_key, bool shift, bool caps);

} // namespace win::input

namespace win::queue {

// True once the process was told to end its session and the queue has not yet acted.
bool end_session_pending();
// Catches SIGTERM and SIGHUP as the end of the session. Until platform_started, while
// nothing of the session exists, either signal ends the program at once (exit status 0).
void install_session_signals();
void platform_started();
// A file descriptor to which the signal handler writes one byte when the end of the
// session is signalled, so that a backend waiting for events can wake at once; -1 for
// none.
void set_session_wake_fd(int fd);

} // namespace win::queue
