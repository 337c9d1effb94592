// Start and end of the platform layer for the program's entry point: the command-line
// options that choose a backend and the virtual screen, and where its trace lines go.
#pragma once

// The registry, for the code above the platform that keeps settings there.
#include "platform/reg/registry.h"

#include <cstdint>
#include <string>

namespace win {

struct PlatformOptions {
    bool headless = false;
    std::string script;        // headless input script
    std::string screenshot;    // PNG of the virtual screen written at exit
    std::string wave_out;      // WAV file of the sound output (headless)
    std::string screen_mode;   // "WxHxBPP"
    std::string keyboard;      // keyboard layout ("us", "us-intl")
    bool fullscreen = false;   // the window starts full screen
    bool no_sound_device = false;      // tests: no wave-output device
    bool fixed_playback_rate = false;  // tests: the device refuses playback rates
    bool help = false;                 // -h, --help: the usage and the options
    bool version = false;              // --version
};

// The usage line: every option, then the piece.
std::string platform_usage();
// The usage line and one line for each option, saying what it does.
std::string platform_help();

// From now on SIGTERM and SIGHUP end the session (IsSessionEnding) rather than the process.
// The program calls it before anything else of it runs, so that no moment of its start is
// left to the signals' default action. Until platform_start has started the backend (the
// display's start-up included), when nothing of the session exists yet, they end the
// program at once with exit status 0.
void platform_catch_session_end();
// A file the program has just made at a Windows path and written nothing into yet: should
// the run be forced to end (a headless run's processor-time guard, waiting for input that
// can no longer come) while the file is still empty, it is removed, so that such an end
// leaves no empty file where a later start would find one it cannot read. One file at a
// time; an empty path forgets it.
void platform_remove_if_left_empty(const char* windows_path);
// What a forced end does before the program exits: removes that file if it is still an
// empty regular file. Safe in a signal handler.
void platform_forced_end_cleanup();
// Splits the options off the front of the command line. Answers false with a message in
// *error when an option is unknown or lacks its value; *rest is the piece name as given.
// With -h, --help or --version the rest is not looked at.
bool platform_parse_options(int argc, char** argv, PlatformOptions* options, std::string* rest,
                            std::string* error);
// Installs the backend the options ask for; false with a message when it cannot start
// (no display for the window backend, an unreadable script).
bool platform_start(const PlatformOptions& options, std::string* error);
// True when the headless backend runs: there is no display, and what a message box says
// goes to stderr as well.
bool platform_headless();
// The program ends with `exit_code`: writes the screenshot and lets the backend finish.
// Answers the exit code to use (non-zero when a script failed).
int platform_finish(int exit_code);

// The desktop's command that opens documents (print: prints them), which ShellExecuteA
// hands a document to: QUILLORA_OPEN_COMMAND (QUILLORA_PRINT_COMMAND) when set, else
// xdg-open (lp).
std::string document_opener(bool print);
// Whether a command is installed: found along PATH, or an executable file when it names
// a folder.
bool command_installed(const std::string& command);

// A number that grows whenever anything is drawn on the virtual screen: while it stays
// the same, every pixel of the screen is as it was.
uint64_t platform_screen_serial();

// Receives each trace line of the platform layer (one event, no newline).
using TraceHook = void (*)(const char* line);
void set_trace_hook(TraceHook hook);

// The state a module keeps for the whole process, or for a whole program run: a queue, a
// counter, a flag that something was said once. Each module that keeps some registers, at
// static initialisation, the one procedure that brings it back to how the process began
// (a `ResetAtStart` object of its own source); `platform_reset_state` runs them all, the
// last registered first. The tests run it before each test, so that no test sees what an
// earlier one left. What the program fills in at start-up (hooks, registered tables) is
// not such state, and stays.
void platform_register_reset(void (*reset)());
void platform_reset_state();
struct ResetAtStart {
    explicit ResetAtStart(void (*reset)()) { platform_register_reset(reset); }
};

} // namespace win
