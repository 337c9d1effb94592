// The application shell: start-up, the main loop, shut-down and the main window.
#pragma once

#include "base/fsp.h"
#include "platform/win.h"

// --- start-up, main loop and shut-down ---------------------------------------------------
int WinMain(win::HINSTANCE instance, win::HINSTANCE previous, const char* command_line, int show);
[[nodiscard]] int shell_startup_phase1();
[[nodiscard]] int shell_startup_phase2();
[[nodiscard]] int shell_startup_phase3(int show);
// Installs the shell's hooks of the engine (closing the piece, the quit flag, the
// pending dead key) and of the expression language (whether the run is being ended);
// the entry does so before start-up.
void shell_install_engine_hooks();
// Whether the run is being ended, for a running calculation: the quit flag or an end of
// the session is pending. With look_at_input, the input that ends the run is taken off
// the queue first (shell_take_ending_input).
[[nodiscard]] int shell_run_ending(int look_at_input);
// While a calculation runs: takes the keys, the close box, Alt+F4 and the close message
// off the queue. Keys go to the engine's input queue, Ctrl+Q runs the quit command (then
// answers 1), the close box, Alt+F4 and the close message set the quit flag.
[[nodiscard]] int shell_take_ending_input();
void shell_shutdown();
void shell_shutdown_files();
// True once the shut-down sequence has run.
[[nodiscard]] bool shell_shutdown_done();
void shell_request_close();
// The exit code of the player when its message loop ends normally (0 unless set): 3
// when the piece named on the command line could not be opened.
constexpr int SHELL_EXIT_NOT_OPENED = 3;
void shell_set_exit_code(int code);
// Lets the message loop's wait end when the next task of the task list falls due.
void shell_schedule_wake();
// The program's, the Windows and the System folder into a spec; 0 on success.
[[nodiscard]] int shell_set_module_dir(Fsp spec);
[[nodiscard]] int shell_set_windows_dir(Fsp spec);
[[nodiscard]] int shell_set_system_dir(Fsp spec);
// Asks for the movie libraries the first time a piece opens, unless [Options] QuickTime
// of the settings file says "no"; the request is made once per process.
void shell_quicktime_init();
void shell_quicktime_shutdown();

// --- the main window ---------------------------------------------------------------------
[[nodiscard]] int shell_main_window_register(int show);
[[nodiscard]] int shell_main_window_create(int show, bool maximize_box);
[[nodiscard]] int shell_startup_hook();
void shell_set_quit_flag();
void shell_clear_quit_flag();
[[nodiscard]] int shell_quit_requested();
[[nodiscard]] int shell_dead_key_pending();
void shell_dispatch_message(win::MSG* msg);
[[nodiscard]] int shell_pump_one_message();
win::LRESULT shell_main_wnd_proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
win::LRESULT shell_key_filter(win::MSG* msg);
// The answer to message 1036 for a full path: 1 open here for writing, 0 open here
// read-only, 2 not open here (also when the path cannot be made a spec). It looks at the
// piece, then the user records file, then the open libraries.
win::LRESULT shell_in_use_answer(const char* path);

// The message by which running players ask one another whether a file is open.
constexpr win::UINT SHELL_MSG_FILE_IN_USE = 1036;
