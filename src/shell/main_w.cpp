// The program's entry and frame: start-up in three phases, the recovery point for fatal
// errors, the message loop that also drives the engine, and the one-time shut-down.
#include "base/app.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "base/ini.h"
#include "base/intl.h"
#include "base/mem.h"
#include "base/stem.h"
#include "base/syserr.h"
#include "base/trace.h"
#include "engine/ex.h"
#include "engine/exdisp.h"
#include "engine/exmenu.h"
#include "engine/jmp.h"
#include "engine/exmov.h"
#include "engine/exobj.h"
#include "engine/exsnd.h"
#include "engine/exw.h"
#include "engine/post.h"
#include "expr/ev_sysfunc.h"
#include "expr/ev_system.h"
#include "expr/sv.h"
#include "expr/ucd.h"
#include "media/fm.h"
#include "media/ole.h"
#include "media/vdo.h"
#include "media/xmo.h"
#include "platform/platform.h"
#include "plugins/fx_kitlet.h"
#include "plugins/plx.h"
#include "present/btn.h"
#include "present/btn_ctl.h"
#include "present/cache.h"
#include "present/curs.h"
#include "present/dlg.h"
#include "present/dob.h"
#include "present/font.h"
#include "present/glyph.h"
#include "present/menu.h"
#include "present/pal.h"
#include "present/pig_draw.h"
#include "present/prn.h"
#include "present/txt_style.h"
#include "present/wnd.h"
#include "base/clk.h"
#include "shell/open.h"
#include "shell/shell.h"
#include "base/task.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

using namespace win;

namespace {

// The main window's timer that wakes the sleeping message loop for the next due task.
constexpr UINT_PTR kWakeTimer = 0x5157;

int shutdown_guard = 0;
// The exit code of a normal end (shell_set_exit_code).
int exit_code = 0;

// Every step answers 1 when what it starts is ready and 0 when it is not.
struct Step {
    const char* name;
    int (*run)(int show);
    bool fatal;  // the phase fails when this step answers 0
};

// The step of a procedure that cannot fail.
template <void (*procedure)()> int cannot_fail(int) {
    procedure();
    return 1;
}

// A step named in QUILLORA_FAIL_STEP answers 0: lets the tests drive the failure paths
// of start-up.
bool forced_failure(const char* name) {
    const char* fail = std::getenv("QUILLORA_FAIL_STEP");
    return fail && std::strcmp(fail, name) == 0;
}

int run_steps(const char* phase, std::span<const Step> steps, int show) {
    trace(TraceChannel::shell, "startup %s", phase);
    for (const Step& step : steps) {
        // A session that ends now (SIGTERM, SIGHUP) stops the start-up before its next
        // step; WinMain then shuts down what has started.
        if (IsSessionEnding()) return 1;
        trace(TraceChannel::shell, "startup %s: %s", phase, step.name);
        int ok = forced_failure(step.name) ? 0 : step.run(show);
        if (!ok && step.fatal) {
            trace(TraceChannel::shell, "startup %s: %s failed", phase, step.name);
            return 0;
        }
    }
    return 1;
}

// Once the modules have started: every system function and variable that a module above
// the expression language computes has its procedures, each from one module. A module
// that forgot its rows, or two that claim one, is said on the standard error.
int system_procedures_filled() {
    for (const std::string& fault : {ev_sysfunc_unfilled(), sv_unfilled()}) {
        if (fault.empty()) continue;
        std::fprintf(stderr, "quillora-player: %s\n", fault.c_str());
        return 0;
    }
    return 1;
}

// Phase 1: only the file-spec manager and the open-file table can fail it.
const std::array phase1_steps = {
    Step{"memory budget", cannot_fail<mem_init_budget>, false},
    Step{"international settings", cannot_fail<intl_read_settings>, false},
    Step{"file-spec manager", [](int) { return fsp_manager_create(); }, true},
    Step{"open-file table", [](int) { return fs_init(); }, true},
};

// Phase 2 stops at the first step that answers 0.
const std::array phase2_steps = {
    Step{"task list", [](int) { return task_init(); }, true},
    Step{"settings file", [](int) { return ini_open(); }, true},
    Step{"system-variable table", [](int) { return sv_build_table(); }, true},
    Step{"system-function table", [](int) { return ev_build_sysfunc_table(); }, true},
    Step{"expression host", cannot_fail<ev_install_system_host>, false},
    Step{"world table", [](int) { return nd_world_table_create(); }, true},
    Step{"text-style tables", [](int) { return txt_styles_init(); }, true},
    Step{"window list", [](int) { return wnd_init(); }, true},
    Step{"irregular word forms", [](int) { return stem_load_tables(); }, false},
    Step{"video devices", cannot_fail<vdo_reset_state>, false},
};

const std::array phase3_steps = {
    Step{"system palette", cannot_fail<pal_init_system>, true},
    Step{"stock-font cache", [](int) { return font_init(); }, true},
    Step{"cursors", [](int) { return curs_init(); }, true},
    Step{"main window", [](int show) { return shell_main_window_register(show); }, true},
    Step{"system menu", [](int) { return menu_system_build(); }, true},
    Step{"start-up list objects", [](int) { return nd_startup_objects(); }, true},
    Step{"engine program start", cannot_fail<ex_init_program>, false},
    Step{"engine objects", [](int) { return exobj_init(); }, false},
    Step{"DLL display objects", [](int) { return post_init(); }, false},
    Step{"display icons", [](int) { return exdisp_init(); }, false},
    Step{"movie icons", [](int) { return exmov_init(); }, false},
    Step{"frame-movie masks", [](int) { return fm_probe_rle8_support(); }, false},
    Step{"bitmap cache", [](int) { return cache_init(CACHE_START_ENTRIES); }, false},
    Step{"sound", [](int) { return exsnd_init(); }, true},
    Step{"display-object classes", cannot_fail<dob_init>, false},
    Step{"display-list handler tables", [](int) { return pig_init(); }, false},
    Step{"OLE display class", cannot_fail<ole_init>, false},
    Step{"loaded-record table", [](int) { return rm_init(); }, true},
    Step{"clock", [](int) { return clk_init(); }, false},
    Step{"library link tables", [](int) { return lib_links_create(); }, true},
    Step{"open-library list", [](int) { return lib_list_create(); }, true},
    Step{"dialog classes", [](int) { return dlg_register_classes(); }, true},
    Step{"user code", cannot_fail<ucd_reset_error_suppression>, false},
    Step{"plug-in host", [](int) { return plx_start_host(); }, false},
    Step{"plug-in symbol dictionary", cannot_fail<plx_create_symbol_dictionary>, false},
    Step{"transition kitlets", [](int) { return fx_init_kitlets(); }, false},
    Step{"button table", [](int) { return btn_init(); }, false},
    Step{"bitmap button class", [](int) { return btn_register_bmpbutt_class(); }, false},
    Step{"system-function and variable procedures", [](int) { return system_procedures_filled(); }, true},
};

struct ShutdownStep {
    const char* name;
    void (*run)();
};

// Every step tolerates a subsystem that never started: the sequence also runs after a
// fatal error in the middle of start-up.
const ShutdownStep shutdown_steps[] = {
    {"QuickTime", shell_quicktime_shutdown},
    {"sound", exsnd_shutdown},
    {"menu bar", exmenu_free_menu_bar},
    {"jump stack", jmp_stack_free},
    {"system menu", menu_system_free},
    {"video devices", vdo_shutdown},
    {"settings file", ini_close},
    {"stock-font cache", font_term},
    {"task list", task_shutdown},
    {"record files", rm_close_all},
    {"current palette", pal_delete_current},
    {"bitmap cache", cache_term},
    {"printer", prn_release},
    {"button table", btn_term},
    {"glyph bitmaps", glyph_term},
    {"background brush", dob_delete_background_brush},
    {"display-list handler tables", pig_term},
    {"clock", clk_shutdown},
    {"OLE", ole_stop},
    {"open-file table", shell_shutdown_files},
    {"external movies", xmo_shutdown},
    {"style tables", txt_styles_term},
    {"library link tables", lib_links_destroy},
    {"open-library list", lib_list_destroy},
    {"world table", nd_world_table_destroy},
    {"cursors", curs_term},
    {"transition lists", fx_term},
    {"plug-in host", plx_stop_host},
    {"plug-in symbol dictionary", plx_free_symbol_dictionary},
    {"file-spec manager", fsp_manager_destroy},
    {"caption metrics", wnd_restore_caption_metrics},
    {"window list", wnd_term},
    {"irregular word forms", stem_free_tables},
};

} // namespace

bool shell_shutdown_done() { return shutdown_guard != 0; }

int shell_startup_phase1() {
    return run_steps("phase 1", phase1_steps, 0);
}

int shell_startup_phase2() {
    return run_steps("phase 2", phase2_steps, 0);
}

int shell_startup_phase3(int show) {
    return run_steps("phase 3", phase3_steps, show);
}

void shell_shutdown() {
    if (shutdown_guard) return;
    shutdown_guard = 1;
    trace(TraceChannel::shell, "shutdown");
    for (const ShutdownStep& s : shutdown_steps) {
        trace(TraceChannel::shell, "shutdown: %s", s.name);
        s.run();
    }
    trace(TraceChannel::shell, "shutdown done");
}

void shell_shutdown_files() { fs_shutdown(); }

void shell_schedule_wake() {
    // With the engine idle the loop sleeps in GetMessageA; a timer on the main window
    // wakes it when the next task falls due, unless another message comes first.
    HWND main = app_main_window();
    if (!main) return;
    // While a message waits the loop comes back to the engine after it, and the wake is
    // left as it is: the waiting message may be the wake itself, fallen due during a long
    // step, and setting the timer again or killing it would take it out of the queue, so
    // that the loop would sleep with the engine's work undone.
    MSG waiting;
    if (PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE)) return;
    uint32_t due = 0;
    if (!task_next_due(0x7FFF, &due)) {
        KillTimer(main, kWakeTimer);
        return;
    }
    int32_t wait = static_cast<int32_t>(due - clk_now_ms());
    SetTimer(main, kWakeTimer, static_cast<UINT>(std::max(wait, 1)), nullptr);
}

namespace {

// The folder part of a full path: everything up to and including its last backslash.
int set_dir_of(Fsp spec, std::string path) {
    size_t cut = path.find_last_of('\\');
    if (cut != std::string::npos) path.resize(cut + 1);
    return fsp_set_dir(spec, path.c_str());
}

std::string with_backslash(const char* text) {
    std::string dir = text;
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

// The setting's word is plain ASCII ("no"), so folding ASCII letters is enough.
bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

// 0 not tried yet, 1 switched off by the settings file, 2 load requested.
int quicktime_state = 0;

namespace {
void reset_process_state() {
    shutdown_guard = 0;
    exit_code = 0;
    quicktime_state = 0;
}
const win::ResetAtStart reset_at_start(reset_process_state);
} // namespace

} // namespace

int shell_set_module_dir(Fsp spec) {
    char path[261];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0) return static_cast<int>(GetLastError());
    return set_dir_of(spec, path);
}

int shell_set_windows_dir(Fsp spec) {
    char dir[261];
    if (GetWindowsDirectoryA(dir, sizeof dir) >= sizeof dir) return static_cast<int>(ERROR_INSUFFICIENT_BUFFER);
    return fsp_set_dir(spec, with_backslash(dir).c_str());
}

int shell_set_system_dir(Fsp spec) {
    char dir[261];
    if (GetSystemDirectoryA(dir, sizeof dir) >= sizeof dir) return static_cast<int>(ERROR_INSUFFICIENT_BUFFER);
    return fsp_set_dir(spec, with_backslash(dir).c_str());
}

void shell_quicktime_init() {
    if (quicktime_state != 0) return;
    char value[16];
    ini_read_string(value, sizeof value, "Options", "QuickTime", "");
    char no[16];
    LoadStringA(app_instance(), 56, no, sizeof no);
    if (same_ignoring_case(value, no)) {
        quicktime_state = 1;
        trace(TraceChannel::shell, "QuickTime switched off by the settings");
        return;
    }
    // The movie libraries do not exist on this system: the request is made and fails, as
    // it may, and is not made again.
    quicktime_state = 2;
    trace(TraceChannel::shell, "QuickTime requested: not available, loading failed");
}

// Nothing was loaded, so there is nothing to unload.
void shell_quicktime_shutdown() {}

void shell_set_exit_code(int code) { exit_code = code; }

void shell_request_close() {
    if (HWND main = app_main_window()) PostMessageA(main, WM_CLOSE, 0, 0);
}

int WinMain(HINSTANCE instance, HINSTANCE, const char* command_line, int show) {
    shell_clear_quit_flag();
    exit_code = 0;
    shell_install_engine_hooks();
    static const SyserrFiles log_files = {shell_log_piece_name, shell_log_records_path};
    syserr_set_files(&log_files);
    app_set_instance(instance);
    shutdown_guard = 0;
    app_set_main_window(nullptr);
    if (!shell_startup_phase1()) return 0;
    // The session's end during the start-up: what has started shuts down in order, and no
    // piece is opened. After phase 1 alone nothing needs closing.
    auto session_ended = [](bool shut_down) {
        if (!IsSessionEnding()) return false;
        trace(TraceChannel::shell, "startup: the session ends");
        if (shut_down) shell_shutdown();
        return true;
    };
    if (session_ended(false)) return 0;
    try {
        if (!shell_startup_phase2()) syserr_fatal("%s, %d", "main2_w", 207);
        if (session_ended(true)) return exit_code;
        if (!shell_startup_hook()) {
            shell_shutdown_files();
            if (HWND main = app_main_window()) DestroyWindow(main);
            return 0;
        }
        if (!shell_startup_phase3(show)) syserr_fatal("%s, %d", "main2_w", 222);
        if (session_ended(true)) return exit_code;
        shell_open_startup_piece(command_line);
        trace(TraceChannel::shell, "message loop");
        // The engine runs until a message waits; the piece's first steps are taken at
        // once, not when the first message comes.
        auto run_engine = [] {
            ex_run_idle(0x7FFF);
            if (shell_quit_requested() && app_main_window()) exw_destroy_window(app_main_window());
            shell_schedule_wake();
        };
        run_engine();
        MSG msg{};
        while (GetMessageA(&msg, nullptr, 0, 0)) {
            _controlfp(0x8001F, 0x8001F);
            shell_dispatch_message(&msg);
            // The session ended inside the window procedure: everything is shut down, so
            // nothing may run against the freed subsystems.
            if (shell_shutdown_done()) break;
            run_engine();
        }
        trace(TraceChannel::shell, "message loop ended");
        shell_shutdown();
        const int quit_code = static_cast<int>(msg.message == WM_QUIT ? msg.wParam : 0);
        return quit_code != 0 ? quit_code : exit_code;
    } catch (const FatalError& fatal) {
        // The recovery point. A fatal error ends the program with a non-zero code.
        trace(TraceChannel::shell, "recovery point reached");
        shell_shutdown();
        return fatal.value ? fatal.value : 1;
    }
}
