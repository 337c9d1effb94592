#include "engine/ex.h"

#include "base/app.h"
#include "base/bytes.h"
#include "base/fs.h"
#include "base/mg.h"
#include "base/trace.h"
#include "engine/exbtn.h"
#include "engine/exclock.h"
#include "engine/exfiles.h"
#include "engine/exicons.h"
#include "engine/exk.h"
#include "engine/exkey.h"
#include "engine/exrec.h"
#include "engine/exrun.h"
#include "engine/exsv.h"
#include "engine/exsync.h"
#include "engine/exw.h"
#include "engine/exwind.h"
#include "engine/exjump.h"
#include "engine/jmp.h"
#include "expr/ev_run.h"
#include "expr/ev_sysfunc.h"
#include "platform/platform.h"
#include "present/cache.h"
#include "present/scr.h"
#include "base/clk.h"
#include "present/msg.h"
#include "base/task.h"
#include "store/fg.h"
#include "store/nd.h"

#include <cstdlib>
#include <iterator>
#include <cstring>
#include <vector>

namespace {

// --- the host defaults: the kernel of the running piece, the screen manager's window and
// the input queue

int running_slot() { return nd_running_world(); }
void nothing() {}
void icon_title(int32_t icon, char* buffer, int size) { nd_title(static_cast<NodeId>(icon), buffer, size); }
int icon_type(int32_t icon) { return nd_type(static_cast<NodeId>(icon)); }

// A restart asked with the quit has been carried out before the return.
int return_to_jumper() { return jmp_return_to_caller(0); }

const ExHost default_host = {
    exk_walk, exk_has_work,       exk_post_callback, exk_piece_resume_option, exk_run_resume_flag, running_slot,
    scr_get_window, exkey_input_ready, exkey_process_one, exbtn_flush_changed, exwind_update_screen, nothing, exclock_start_timeout, return_to_jumper,
    jmp_leave_resume_file,  icon_title,   icon_type,
};

const ExHost* host = &default_host;

// --- the shell's hooks, none until the shell installs its own

int answer_no() { return 0; }

Fsp no_piece_file() { return nullptr; }

const ExShellHooks no_shell_hooks = {nothing, nothing, answer_no, answer_no, answer_no, no_piece_file};

const ExShellHooks* shell_hooks = &no_shell_hooks;

// --- driver flags ------------------------------------------------------------------------

bool run_active = false;
bool problem_reported = false;
bool icon_error_reported = false;
bool saving_records = false;
// The kernel's paused flag, which follows messages 6 and 7 exactly: it is kept here so
// that the driver's pause and resume stay paired whichever modules are present.
bool paused = false;

// The finding of the last test for a waiting message.
enum class Finding { none, timer, other };
Finding last_finding = Finding::none;

// The task mask of the runner's step (who steps the kernel is ex_stepper).
uint16_t stepper_mask = 0;

void reset_flags() {
    host = &default_host;
    run_active = false;
    problem_reported = false;
    icon_error_reported = false;
    saving_records = false;
    paused = false;
    last_finding = Finding::none;
    ex_stepper = ExStepper::none;
    stepper_mask = 0;
}
const win::ResetAtStart reset_at_start(reset_flags);

RecordId record1() { return rm_id(EXREC_SLOT, EXRUN_BLOCKS_RECORD); }

void zero(ModuleMessage* m) { std::memset(m, 0, sizeof *m); }

// Sends message 4 to the modules given, last first.
void end_modules(const int* indexes, int count) {
    for (int k = count - 1; k >= 0; --k) {
        ModuleMessage m;
        zero(&m);
        m.message = EX_MSG_END;
        ex_send_module(indexes[k], &m);
    }
}

void end_modules_down_from(int n) {
    int indexes[EX_MODULE_COUNT];
    for (int i = 0; i < n; ++i) indexes[i] = i + 1;
    end_modules(indexes, n);
}

// Whether a message waits that the engine gives way to; the finding is changed only when
// it does not, so that a test that finds one can be made again with the same answer.
bool message_stops_engine(win::MSG* m) {
    if (!win::PeekMessageA(m, nullptr, 0, 0, win::PM_NOREMOVE)) {
        last_finding = Finding::none;
        return false;
    }
    // A timer message found twice in a row is passed over once, so that a timer that is
    // re-posted without end cannot keep the engine from stepping.
    if (m->message == win::WM_TIMER && last_finding == Finding::timer) {
        last_finding = Finding::none;
        return false;
    }
    return true;
}

bool message_waiting() {
    win::MSG m;
    if (!message_stops_engine(&m)) return false;
    last_finding = m.message == win::WM_TIMER ? Finding::timer : Finding::other;
    return true;
}

bool task_due_now(uint16_t mask) {
    uint32_t due = 0;
    return task_next_due(mask, &due) && static_cast<int32_t>(due - clk_now_ms()) <= 0;
}

// --- the piece identity ------------------------------------------------------------------

void build_identity(uint8_t* out) {
    std::vector<uint8_t> kernel_block(fg_get_size(record1(), 1));
    uint32_t n = kernel_block.empty() ? 0 : fg_get_block(record1(), 1, kernel_block.data(), kernel_block.size());
    int32_t sum = ex_word_sum(kernel_block.data(), static_cast<int32_t>(n));
    std::memset(out, 0, EX_IDENTITY_SIZE);
    EX_IDENTITY_LAYOUT.encode({static_cast<uint32_t>(rm_slot_length(host->piece_slot())), sum, EX_IDENTITY_VERSION}, out);
}

int check_identity() {
    if (rm_record_size(record1()) == 0) return EX_ERR_NO_RECORD;
    if (fg_get_size(record1(), EX_TAG_IDENTITY) != EX_IDENTITY_SIZE) return EX_ERR_DAMAGED;
    uint8_t stored[EX_IDENTITY_SIZE];
    uint8_t fresh[EX_IDENTITY_SIZE];
    fg_get_block(record1(), EX_TAG_IDENTITY, stored, sizeof stored);
    build_identity(fresh);
    return std::memcmp(stored, fresh, sizeof stored) == 0 ? 0 : EX_ERR_MISMATCH;
}

// --- restore -----------------------------------------------------------------------------

struct RestoreWalk {
    int restored[EX_MODULE_COUNT];
    int count;
    int result;
};

// Every module item must be there exactly once, and nothing else below the identity.
int check_module_items(MemHandle group) {
    const uint8_t* g = static_cast<const uint8_t*>(win::GlobalLock(group));
    uint32_t size = static_cast<uint32_t>(mem_size(group));
    bool seen[EX_MODULE_COUNT + 1] = {};
    int rc = 0;
    for (uint32_t at = 0; at + 2 <= size;) {
        uint16_t tag = get_le16(g + at);
        if (tag == 0) break;
        if (at + 4 > size) {
            rc = EX_ERR_DAMAGED;
            break;
        }
        uint16_t length = get_le16(g + at + 2);
        if (tag < EX_TAG_IDENTITY) {
            if (tag > EX_MODULE_COUNT || seen[tag]) {
                rc = EX_ERR_DAMAGED;
                break;
            }
            seen[tag] = true;
        }
        at += 4 + ((length + 1u) & ~1u);
    }
    win::GlobalUnlock(group);
    for (int n = 1; rc == 0 && n <= EX_MODULE_COUNT; ++n)
        if (!seen[n]) rc = EX_ERR_DAMAGED;
    return rc;
}

int restore_item(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext*) {
    auto* walk = static_cast<RestoreWalk*>(user);
    if (tag >= EX_TAG_IDENTITY) return 1;
    ModuleMessage m;
    zero(&m);
    m.message = EX_MSG_RESTORE;
    m.block_size = static_cast<int16_t>(length);
    m.block = data;
    int rc = ex_send_module(tag, &m);
    if (rc != 0) {
        walk->result = rc;
        return 0;
    }
    walk->restored[walk->count++] = tag;
    return 1;
}

// A failure here is answered to the opener, which says what went wrong or begins afresh;
// it is not a problem of the run.
int restore_modules() {
    MemHandle group = rm_load_record(record1());
    if (!group) return rm_last_error() == EX_ERR_NO_MEMORY ? EX_ERR_NO_MEMORY : EX_ERR_NO_RECORD;
    int rc = check_module_items(group);
    RestoreWalk walk{};
    if (rc == 0) {
        int changed = 0;
        mg_enumerate(group, restore_item, &walk, &changed);
        rc = walk.result;
    }
    rm_release_record(record1(), 0);
    if (rc != 0) {
        end_modules(walk.restored, walk.count);
        // A module that could not read its saved sub-record answers 8: unless memory is
        // really short, the saved records are what is wrong.
        if (rc == EX_ERR_NO_MEMORY && rm_last_error() != EX_ERR_NO_MEMORY) rc = EX_ERR_NO_RECORD;
    }
    return rc;
}

// --- save ----------------------------------------------------------------------------------

int save_item(uint16_t tag, uint8_t* data, uint16_t length, void* user, MgEnumContext* context) {
    if (tag >= EX_TAG_IDENTITY) return 1;
    ModuleMessage m;
    zero(&m);
    m.message = EX_MSG_SAVE;
    m.block_size = static_cast<int16_t>(length);
    m.block = data;
    trace(TraceChannel::engine, "save: module %u", tag);
    int rc = ex_send_module(tag, &m);
    context->changed = 1;
    if (rc != 0) {
        *static_cast<int*>(user) = rc;
        return 0;
    }
    return 1;
}

// --- quitting ------------------------------------------------------------------------------

constexpr int32_t QUIT_RESTART_BIT = 0x10;

void quit_callback(int32_t argument) { ex_quit_now(argument & ~QUIT_RESTART_BIT, (argument & QUIT_RESTART_BIT) != 0); }

// Quit (type) and QuitRestart (type): the quit is posted (with the restart flag), and
// the running expression ends here.
constexpr int16_t SF_QUIT = sysfn::Quit;
constexpr int16_t SF_QUIT_RESTART = sysfn::QuitRestart;
int32_t post_quit(int count, Value* args, int restart) {
    ex_request_quit(count > 0 ? args[0].u.integer : EX_QUIT, restart);
    ev_set_error(EV_INTERRUPTED);
    return 0;
}
int32_t quit_call(int count, Value* args) { return post_quit(count, args, 0); }
int32_t quit_restart_call(int count, Value* args) { return post_quit(count, args, 1); }

} // namespace

const ExHost* ex_set_host(const ExHost* h) {
    const ExHost* before = host;
    host = h ? h : &default_host;
    return before;
}

const ExHost& ex_host() { return *host; }

void ex_set_shell_hooks(const ExShellHooks* hooks) { shell_hooks = hooks ? hooks : &no_shell_hooks; }

const ExShellHooks& ex_shell_hooks() { return *shell_hooks; }

bool ex_saving_records() { return saving_records; }

bool ex_run_active() { return run_active; }
bool ex_run_paused() { return paused; }
bool ex_problem_reported() { return problem_reported; }

bool ex_records_unusable(int code) { return code == 3 || exrec_is_damage(code); }

int32_t ex_word_sum(const uint8_t* block, int32_t size) {
    uint32_t sum = static_cast<uint32_t>(size);
    int32_t remaining = size;
    const uint8_t* p = block;
    while (remaining > 4) {
        sum += get_le32(p);
        sum |= static_cast<uint32_t>(remaining);
        p += 4;
        remaining -= 4;
    }
    return static_cast<int32_t>(sum);
}

// --- modules -------------------------------------------------------------------------------

int ex_send_module(int index, ModuleMessage* m) {
    if (index < 1 || index > EX_MODULE_COUNT) return EX_ERR_DAMAGED;
    const ExModule& row = ex_module_table()[index - 1];
    switch (m->message) {
    case EX_MSG_PAUSE: paused = true; break;
    case EX_MSG_RESUME: paused = false; break;
    default: break;
    }
    if (row.proc) return row.proc(m);
    // A module that is not part of the program yet keeps a zeroed block of its size.
    switch (m->message) {
    case EX_MSG_BEGIN:
        m->block_size = row.block_size;
        if (m->block) std::memset(m->block, 0, static_cast<size_t>(row.block_size));
        return 0;
    case EX_MSG_RESTORE: return m->block_size == row.block_size || (row.block_size == 0 && m->block_size == 1) ? 0 : EX_ERR_MISMATCH;
    default: return 0;
    }
}

void ex_broadcast(uint32_t message) {
    for (int n = 1; n <= EX_MODULE_COUNT; ++n) {
        ModuleMessage m;
        zero(&m);
        m.message = message;
        ex_send_module(n, &m);
    }
}

// --- the idle runner ---------------------------------------------------------------------

void ex_reset_idle_memory() { last_finding = Finding::none; }

namespace {

// The step that follows an icon's entry (a container begins to wait, a plain icon does its
// work) runs before waiting messages are let through: a click made while an Interaction's
// display came in under its transition waits in the queue and is judged once the
// Interaction waits for it.
bool entering_icon() { return run_active && !paused && host->presentation_window() && exk_state()->state == EXK_ENTERED; }

} // namespace

namespace {

// The icons' step, with the kernel told who steps it.
void run_icons(ExStepper by, uint16_t task_mask) {
    const ExStepper outer = ex_stepper;
    const uint16_t outer_mask = stepper_mask;
    ex_stepper = by;
    stepper_mask = task_mask;
    ex_run_icons();
    ex_stepper = outer;
    stepper_mask = outer_mask;
}

int run_step(uint16_t task_mask, ExStepper by) {
    const bool window = host->presentation_window() != nullptr;
    if (!paused && window) run_icons(by, task_mask);
    task_run_due(task_mask);
    const bool idle = paused || !window || !host->kernel_has_work();
    if (idle) {
        host->update_buttons();
        if (window) host->update_screen();
    }
    // Queued input is work only while the icons run: a paused run leaves it queued, and
    // waiting for it must not keep the processor busy.
    const bool input = run_active && !paused && window && host->input_pending();
    return idle && !task_due_now(task_mask) && !input ? 1 : 0;
}

} // namespace

void ex_run_idle(uint16_t task_mask) {
    if (!entering_icon() && message_waiting()) return;
    for (;;) {
        // A quit or an end of the session waits for the main loop: no further steps.
        if (shell_hooks->quit_requested() || win::IsSessionEnding()) return;
        if (run_step(task_mask, ExStepper::idle_runner)) return;
        if (!paused && host->presentation_window()) host->start_timeout();
        if (!entering_icon() && message_waiting()) return;
    }
}

int ex_run_step(uint16_t task_mask) { return run_step(task_mask, ExStepper::other); }

// What the idle runner does between two steps, up to the next: the due tasks, the idle
// screen work, the time-out's start, the test for a waiting message (not after an entry),
// the quit test and the run's own tests. The kernel goes on only when none of them has
// anything to do but the time-out's start, which is made here.
int ex_stepper_steps_on() {
    if (ex_stepper == ExStepper::other || task_would_run(stepper_mask)) return 0;
    if (paused || !run_active || !host->presentation_window() || !host->kernel_has_work()) return 0;
    // The run goes on with a window, as just asked: the runner's test of an icon's entry
    // is left with the kernel's state.
    win::MSG m;
    if (exk_state()->state != EXK_ENTERED && message_stops_engine(&m)) return 0;
    if (shell_hooks->quit_requested() || win::IsSessionEnding()) return 0;
    host->start_timeout();
    return 1;
}

void ex_run_icons() {
    if (!run_active) return;
    while (!host->kernel_has_work() && host->input_pending() && host->process_input()) {
    }
    host->kernel_step();
}

// --- program start and the run -----------------------------------------------------------

void ex_init_program() {
    std::srand(win::GetTickCount());
    exw_init_records_location(nullptr);
    static const SysFuncProc rows[] = {{SF_QUIT, {nullptr, quit_call, nullptr, nullptr}},
                                       {SF_QUIT_RESTART, {nullptr, quit_restart_call, nullptr, nullptr}}};
    ev_register_sysfuncs(rows, static_cast<int>(std::size(rows)));
    exfiles_register();
    exjump_register();
    exicons_register();
    exsv_register_variables();
    exsync_register();
    ex_broadcast(EX_MSG_PROGRAM_START);
}

int ex_begin_modules(Fsp records) {
    if (records) {
        if (int in_use = exrec_check_in_use(records)) return in_use;
        // The file is begun afresh; one that cannot be removed is left alone, and a folder
        // in its place is never removed (the open refuses it).
        int gone = fs_is_folder(records) ? 0 : fs_delete(records);
        if (gone != 0 && gone != static_cast<int>(win::ERROR_FILE_NOT_FOUND) &&
            gone != static_cast<int>(win::ERROR_PATH_NOT_FOUND))
            return gone;
    }
    int rc = exrec_open(records);
    if (rc != 0) return rc;
    MemHandle group = mg_create();
    if (!group) {
        exrec_close();
        return EX_ERR_NO_MEMORY;
    }
    paused = false;
    problem_reported = false;
    icon_error_reported = false;
    uint8_t buffer[EX_BLOCK_BUFFER];
    for (int n = 1; n <= EX_MODULE_COUNT && rc == 0; ++n) {
        ModuleMessage m;
        zero(&m);
        std::memset(buffer, 0, sizeof buffer);
        m.message = EX_MSG_BEGIN;
        m.first_start = 1;
        m.block = buffer;
        rc = ex_send_module(n, &m);
        if (rc != 0) {
            end_modules_down_from(n - 1);
            break;
        }
        int16_t size = m.block_size;
        if (size < 0 || size > EX_BLOCK_BUFFER) size = EX_BLOCK_BUFFER;
        // An item of length 0 cannot be stored.
        if (size == 0) size = 1;
        if (!mg_set(group, static_cast<uint16_t>(n), buffer, static_cast<uint32_t>(size))) {
            rc = EX_ERR_NO_MEMORY;
            end_modules_down_from(n);
        }
    }
    if (rc == 0) {
        int32_t size = static_cast<int32_t>(mg_size(static_cast<const uint8_t*>(win::GlobalLock(group))));
        win::GlobalUnlock(group);
        rc = exrec_write(EXRUN_BLOCKS_RECORD, group, size);
        if (rc != 0) {
            mg_free(group);
            end_modules_down_from(EX_MODULE_COUNT);
        }
    } else {
        mg_free(group);
    }
    if (rc != 0) {
        exrec_close();
        run_active = false;
        return rc;
    }
    rm_release_record(record1(), 0);
    run_active = true;
    trace(TraceChannel::engine, "run begun");
    return 0;
}

int ex_start_piece(Fsp records, int force_restore) {
    int rc = exrec_open(records);
    if (rc != 0) return rc;
    if (exrec_began_fresh()) {
        // The old file was not a records file of this format and is kept as a backup;
        // the fresh one holds nothing to restore.
        exrec_close();
        return ex_begin_modules(records);
    }
    rc = check_identity();
    if (rc != 0) {
        exrec_close();
        return rc;
    }
    if (host->piece_allows_resume() || force_restore) {
        rc = restore_modules();
        if (rc != 0) {
            exrec_close();
            run_active = false;
            return rc;
        }
        // The kernel's restore leaves the run paused; resuming sends message 7 to all.
        paused = true;
        run_active = true;
        ex_set_running(1);
        trace(TraceChannel::engine, "run restored");
        return 0;
    }
    // No resuming: the session statistics survive the fresh start.
    uint8_t stats[EX_BLOCK_BUFFER];
    uint32_t stats_size = fg_get_block(record1(), 2, stats, sizeof stats);
    exrec_close();
    rc = ex_begin_modules(records);
    if (rc != 0 || stats_size == 0) return rc;
    ModuleMessage m;
    zero(&m);
    m.message = EX_MSG_RESTORE;
    m.block_size = static_cast<int16_t>(stats_size);
    m.block = stats;
    rc = ex_send_module(2, &m);
    return rc == EX_ERR_MISMATCH ? 0 : rc;
}

int ex_save_state(int force) {
    if (!run_active || problem_reported) return 0;
    if (!force && !host->run_resume_flag()) return 0;
    const bool was_paused = paused;
    // The pause for the save is part of the save: modules can tell it from a real pause.
    saving_records = true;
    if (!was_paused) ex_set_running(0);
    int rc = 0;
    exrec_take_failure();
    exrec_walk_items(EXRUN_BLOCKS_RECORD, save_item, &rc);
    if (rc == 0) rc = exrec_take_failure();
    if (rc == 0) {
        uint8_t identity[EX_IDENTITY_SIZE];
        build_identity(identity);
        rc = exrec_put_item(EXRUN_BLOCKS_RECORD, EX_TAG_IDENTITY, identity, sizeof identity);
        if (rc == 0) rc = exrec_take_failure();
    }
    saving_records = false;
    if (rc == 0) {
        rc = exrec_commit();
        if (rc == 0) trace(TraceChannel::engine, "run saved");
        // A save that fails is said once, so that a session's progress does not vanish
        // without a word.
        if (rc != 0) ex_show_error(55, oserr_os_error_text(rc));
    } else if (was_paused) {
        if (host->piece_allows_resume() || force) {
            problem_reported = true;
            msg_show(57, oserr_os_error_text(rc));
        }
    } else {
        ex_show_error(55, oserr_os_error_text(rc));
    }
    if (!was_paused) ex_set_running(1);
    return rc;
}

void ex_stop_modules() {
    if (run_active) {
        ex_broadcast(EX_MSG_END);
        exrec_close();
        trace(TraceChannel::engine, "run ended");
    }
    // A run that has ended is neither active nor paused: tasks scheduled before the next
    // run begins are not suspended by a pause of the one before.
    run_active = false;
    paused = false;
    icon_error_reported = false;
    problem_reported = false;
}

void ex_restart() {
    host->update_screen();
    icon_error_reported = false;
    problem_reported = false;
    if (run_active) ex_broadcast(EX_MSG_DISCARD);
    const int16_t first_start = run_active ? 0 : 1;
    paused = false;
    uint8_t buffer[EX_BLOCK_BUFFER];
    for (int n = 1; n <= EX_MODULE_COUNT; ++n) {
        ModuleMessage m;
        zero(&m);
        std::memset(buffer, 0, sizeof buffer);
        m.message = EX_MSG_BEGIN;
        m.first_start = first_start;
        m.block = buffer;
        ex_send_module(n, &m);
    }
    host->restart_screen();
}

void ex_set_running(int running) {
    if (!run_active) return;
    if (paused == (running == 0)) return;
    ex_broadcast(running ? EX_MSG_RESUME : EX_MSG_PAUSE);
}

void ex_window_moved() { ex_broadcast(EX_MSG_WINDOW_MOVED); }

int ex_free_memory_hook() {
    int32_t dropped = cache_drop_dead();
    int purged = rm_lru_purge_all();
    if (dropped > 0 || purged) return 1;
    return cache_clear();
}

// --- quitting ------------------------------------------------------------------------------

int ex_request_quit(int type, int restart) {
    int32_t argument = (type & ~QUIT_RESTART_BIT) | (restart ? QUIT_RESTART_BIT : 0);
    return host->post_callback(quit_callback, argument);
}

int ex_quit_now(int type, int restart) {
    host->update_screen();
    if (type == EX_QUIT) {
        // The piece come back from is left restarted.
        if (restart) ex_restart();
        if (host->return_to_jumper()) return 0;
    } else {
        host->leave_resume_file();
        if (restart) ex_restart();
    }
    if (type == EX_QUIT_RESTART_SYSTEM || type == EX_QUIT_SHUT_DOWN_SYSTEM) {
        // Restarting or shutting down the machine is not offered by this platform; the
        // player then quits as for any other type.
        win::UINT flags = type == EX_QUIT_RESTART_SYSTEM ? win::EWX_REBOOT | win::EWX_FORCE
                                                         : win::EWX_SHUTDOWN | win::EWX_FORCE | win::EWX_POWEROFF;
        if (win::ExitWindowsEx(flags, 0)) return 0;
        trace(TraceChannel::engine, "quit type %d: the system answers %lu; quitting", type,
              static_cast<unsigned long>(win::GetLastError()));
    }
    win::HWND main = app_main_window();
    if (!main) return 0;
    return win::PostMessageA(main, win::WM_CLOSE, 0, 0) ? 0 : static_cast<int>(win::GetLastError());
}

// --- problem messages --------------------------------------------------------------------

int ex_show_error_v(int template_id, const AprintfArg* args, int count) {
    if (problem_reported || saving_records) return 0;
    problem_reported = true;
    int answer = msg_show_v(template_id, args, count);
    if (answer == 1) ex_request_quit(EX_QUIT, 0);
    return answer;
}

void ex_show_display_error(int32_t icon) {
    char title[31];
    host->icon_title(icon, title, sizeof title);
    ex_show_error(45, title);
}

int ex_show_icon_error(int32_t icon, int code) {
    if (icon_error_reported || problem_reported) return 0;
    int sub = 3;
    if (code == 4 || code == 8 || (code == 15 && rm_last_error() == EX_ERR_NO_MEMORY)) sub = 1;
    else if (code == 15) sub = 2;
    icon_error_reported = true;
    char title[31];
    host->icon_title(icon, title, sizeof title);
    int answer = msg_show(56, sub, title);
    if (answer == 1) ex_request_quit(EX_QUIT, 0);
    return answer;
}
