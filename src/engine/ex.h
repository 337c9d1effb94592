// The engine driver: idle time from the message loop becomes engine steps, and the life
// of a run (begin or restore, save, end, restart, pause and resume, quit) is carried out
// by numbered messages to the twenty-two execution modules, whose saved blocks are the
// items of record 1 of the user records file.
#pragma once

#include "base/aprintf.h"
#include "base/fsp.h"
#include "base/layout.h"
#include "platform/win.h"

#include <cstdint>

// The record handed to a module procedure; the sender zero-fills it before use.
struct ModuleMessage {
    uint32_t message;
    // Message 1: the module answers the size of its saved block. Messages 2 and 3: the
    // stored size.
    int16_t block_size;
    // Message 1: a buffer of EX_BLOCK_BUFFER bytes that the module fills. Messages 2 and
    // 3: the stored item itself (message 3 rewrites it in place).
    uint8_t* block;
    // 1 on the begin of a fresh run, and on a restart when no run was active.
    int16_t first_start;
};

// 0 for success; messages a module does not handle answer 0.
using ModuleProc = int (*)(ModuleMessage* message);

enum ExModuleMessage : uint32_t {
    EX_MSG_PROGRAM_START = 0,
    EX_MSG_BEGIN = 1,
    EX_MSG_RESTORE = 2,
    EX_MSG_SAVE = 3,
    EX_MSG_END = 4,
    EX_MSG_DISCARD = 5,
    EX_MSG_PAUSE = 6,
    EX_MSG_RESUME = 7,
    EX_MSG_ACTIVATED = 10,
    EX_MSG_DEACTIVATED = 11,
    EX_MSG_FIRST_SHOWN = 13,
    EX_MSG_QUIT = 14,
    EX_MSG_WINDOW_MOVED = 15,
};

constexpr int EX_MODULE_COUNT = 22;
constexpr int EX_BLOCK_BUFFER = 384;
// Tags of record 1 from this one upward are never given to modules.
constexpr uint16_t EX_TAG_IDENTITY = 10000;
constexpr int EX_IDENTITY_SIZE = 14;
// The piece a saved state belongs to: the length of its file, the word sum of its kernel
// block, zeros (bytes 8-11) and the version of the layout, 338.
struct PieceIdentity {
    uint32_t piece_length;
    int32_t kernel_sum;
    uint16_t version;
};
constexpr uint16_t EX_IDENTITY_VERSION = 338;
inline constexpr auto EX_IDENTITY_LAYOUT = layout::table<PieceIdentity, EX_IDENTITY_SIZE>(
    layout::u32("piece_length", 0, &PieceIdentity::piece_length), layout::s32("kernel_sum", 4, &PieceIdentity::kernel_sum),
    layout::u16("version", 12, &PieceIdentity::version));

// Result codes of the driver.
constexpr int EX_ERR_IN_USE = 5;
constexpr int EX_ERR_NO_MEMORY = 8;
constexpr int EX_ERR_DAMAGED = 5000;
constexpr int EX_ERR_MISMATCH = 5001;
constexpr int EX_ERR_NO_RECORD = 5002;

// Quit types.
constexpr int EX_QUIT = 0;
constexpr int EX_QUIT_RESUME = 1;
constexpr int EX_QUIT_RESTART_SYSTEM = 2;
constexpr int EX_QUIT_SHUT_DOWN_SYSTEM = 3;

// One row of the module table. A row without a procedure belongs to a module that is not
// part of the program yet: it keeps a zeroed block of its fixed size, so that saved
// records have their layout from the start, and answers 5001 to a stored block of
// another size.
struct ExModule {
    const char* name;
    int16_t block_size;
    ModuleProc proc;
};

// The table in use (rows 1..22 at indexes 0..21).
const ExModule* ex_module_table();
// Installs a table of EX_MODULE_COUNT rows (null restores the program's own); answers
// the table in use before.
const ExModule* ex_set_module_table(const ExModule* rows);

// What the driver needs from the kernel, the input queue, the screen and the jump stack.
// Their modules install one table of procedures; until then (and in tests that install
// their own) the defaults are the kernel and the node database of the running piece, the
// screen manager's presentation window and the engine's input queue.
struct ExHost {
    // The kernel's step (exk_walk: one step, or a run of Calc icons): 0 when it did work,
    // 1 when it had nothing to do.
    int (*kernel_step)();
    // Whether the kernel has work (a transient state or a posted deferred action).
    int (*kernel_has_work)();
    // Posts a deferred kernel action of kind 5 that calls `callback` with `argument`;
    // 0 when another deferred action is pending.
    int (*post_callback)(void (*callback)(int32_t argument), int32_t argument);
    // The piece's Resume option, and the run's Resume flag.
    int (*piece_allows_resume)();
    int (*run_resume_flag)();
    // The record-file slot of the open piece (0 when none).
    int (*piece_slot)();
    win::HWND (*presentation_window)();
    // The input queue: whether it holds an event, and taking one (1 when one was taken
    // and finished).
    int (*input_pending)();
    int (*process_input)();
    // Redraws the response buttons whose state changed; performs a pending screen update.
    void (*update_buttons)();
    void (*update_screen)();
    // Restart's fresh look: window validated, the presentation marked dirty, free memory
    // probed, the old-style scroll bars reset.
    void (*restart_screen)();
    // Starts the inactivity time-out when one is configured and not running.
    void (*start_timeout)();
    // Quit of type 0 with a jump-stack entry returns to the piece that jumped here:
    // answers 1 when it did. The resume file is left for the other types.
    int (*return_to_jumper)();
    void (*leave_resume_file)();
    // The title of an icon, at most size - 1 characters, and its icon type code.
    void (*icon_title)(int32_t icon, char* buffer, int size);
    int (*icon_type)(int32_t icon);
};

const ExHost* ex_set_host(const ExHost* host);
const ExHost& ex_host();

// What the engine asks of the shell above it: closing the open piece, the quit flag that
// the message loop ends on, whether the main window's keyboard filter holds a dead key,
// and one waiting message dispatched while the engine waits inside an expression. The
// shell installs its table at start-up; until then (tests that run the engine without
// it) closing does nothing, setting the flag is not kept, and the others answer 0.
struct ExShellHooks {
    void (*close_piece)();
    void (*set_quit_flag)();
    int (*quit_requested)();
    int (*dead_key_pending)();
    // Dispatches one waiting message: 0 none waiting, 1 dispatched, 2 a close command is
    // waiting (left in the queue).
    int (*pump_one_message)();
    // The open piece's file (none without one); the shell keeps it.
    Fsp (*piece_file)();
};

// Installs a table with every entry set (null: none).
void ex_set_shell_hooks(const ExShellHooks* hooks);
const ExShellHooks& ex_shell_hooks();

// --- the idle runner ---------------------------------------------------------------------
void ex_run_idle(uint16_t task_mask);
// One engine step; 1 when the engine is idle (nothing to step, no task due, no queued
// input), else 0.
int ex_run_step(uint16_t task_mask);
void ex_run_icons();
// Between two steps of the kernel's walk through a run of Calc icons: 1 when whoever steps
// the kernel would take the next step at once. The idle runner would when no task is due,
// the run goes on with work and a window, no message waits (one is not looked for right
// after an icon's entry, as the runner does not) and no quit is asked; it then starts the
// inactivity time-out as after every step. Another loop that steps the engine (SyncWait's)
// takes every step itself: 0. Without either (a test or a benchmark stepping the kernel):
// 1. Who steps the kernel is read inline, as the walk asks at every step of a Calc icon
// (ex_stepper_steps_on: the answer for the idle runner or another loop).
enum class ExStepper { none, idle_runner, other };
inline ExStepper ex_stepper = ExStepper::none;
[[nodiscard]] int ex_stepper_steps_on();
[[nodiscard]] inline int ex_kernel_steps_on() {
    return ex_stepper == ExStepper::none ? 1 : ex_stepper_steps_on();
}
// Forgets the previous finding of a waiting timer message (tests, and a new loop).
void ex_reset_idle_memory();

// --- program start and the run -----------------------------------------------------------
void ex_init_program();
[[nodiscard]] int ex_begin_modules(Fsp records);
[[nodiscard]] int ex_start_piece(Fsp records, int force_restore);
[[nodiscard]] int ex_save_state(int force);
void ex_stop_modules();
void ex_restart();
void ex_set_running(int running);
void ex_window_moved();
// Memory is short: drops the bitmaps the system discarded and the unlocked records, else
// the whole bitmap cache. Nonzero when something was freed.
[[nodiscard]] int ex_free_memory_hook();
// True while a run has begun and not ended.
[[nodiscard]] bool ex_run_active();
// True while the run's state is saved, from the pause before the save to its end.
[[nodiscard]] bool ex_saving_records();
// The paused state of the run as the kernel keeps it: set by message 6, cleared by 7 and
// by a begin, left set by a restore.
[[nodiscard]] bool ex_run_paused();
// The codes of ex_start_piece after which the saved records are unusable: the opener
// keeps the file as a backup and begins a fresh run.
[[nodiscard]] bool ex_records_unusable(int code);

// --- quitting ------------------------------------------------------------------------------
int ex_request_quit(int type, int restart);
int ex_quit_now(int type, int restart);

// --- problem messages ----------------------------------------------------------------------
// Template 55 or 45 with printf arguments, once per run; answers the button pressed
// (1 Quit also requests a quit), 0 when nothing was shown.
[[nodiscard]] int ex_show_error_v(int template_id, const AprintfArg* args, int count);
template <class... A> int ex_show_error(int template_id, const A&... args) {
    const AprintfArg list[] = {AprintfArg(args)..., AprintfArg(0)};
    return ex_show_error_v(template_id, list, static_cast<int>(sizeof...(A)));
}
void ex_show_display_error(int32_t icon);
int ex_show_icon_error(int32_t icon, int code);
// Whether a system problem was reported in this run (nothing more is saved).
[[nodiscard]] bool ex_problem_reported();

// --- modules -------------------------------------------------------------------------------
// The module's result; 5000 for an index outside 1..22.
int ex_send_module(int index, ModuleMessage* message);
void ex_broadcast(uint32_t message);

// The word sum of a block as the piece identity takes it.
[[nodiscard]] int32_t ex_word_sum(const uint8_t* block, int32_t size);
