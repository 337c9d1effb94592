#include "platform/platform.h"

#include "platform/backend/headless/headless.h"
#include "platform/backend/sdl/sdl.h"
#include "platform/kernel/drives.h"
#include "platform/mm/mm.h"
#include "platform/print/print.h"
#include "platform/screen.h"
#include "platform/user/input.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {
std::string screenshot_at_exit;
bool headless_mode = false;

const char* const screen_mode_rule =
    "--screen takes WxHxBPP with 8 or 32 bits per pixel, such as 1024x768x32 or 640x480x8";

// The largest script read: far beyond any list of input steps a test or a demo needs.
constexpr size_t kScriptLimit = 16 * 1024 * 1024;

bool is_folder(const std::string& posix) {
    struct stat st {};
    return stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

void platform_catch_session_end() { queue::install_session_signals(); }

namespace {
// The POSIX path of the file a forced end removes while it is empty; read only while
// `left_empty_armed` is set, which a signal handler may look at any moment.
char left_empty_path[4096];
std::atomic<bool> left_empty_armed{false};
} // namespace

void platform_remove_if_left_empty(const char* windows_path) {
    left_empty_armed = false;
    ResolvedPath r;
    if (!windows_path || !*windows_path || resolve_path(windows_path, &r) != 0 || r.posix.size() >= sizeof left_empty_path)
        return;
    std::memcpy(left_empty_path, r.posix.c_str(), r.posix.size() + 1);
    left_empty_armed = true;
}

void platform_forced_end_cleanup() {
    if (!left_empty_armed) return;
    struct stat st {};
    if (lstat(left_empty_path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(left_empty_path);
}

namespace {

// The options, in the order the help shows them: what the usage line and the help say of
// each, and what the parser does with it. An option has a value (the word after it goes
// into `value`), sets a flag, or sets a flag and ends the parse (help and version).
struct Option {
    const char* name;         // "--x"
    const char* short_name;   // "-x", or none
    const char* value_name;   // what the help calls its value; none for an option without one
    const char* what;
    std::string PlatformOptions::*value;
    bool PlatformOptions::*flag;
    bool ends_parse;
};
const Option options_table[] = {
    {"--help", "-h", nullptr, "prints this text and ends", nullptr, &PlatformOptions::help, true},
    {"--version", nullptr, nullptr, "prints the player's version and ends", nullptr, &PlatformOptions::version, true},
    {"--headless", nullptr, nullptr,
     "no display: input comes from the script, time is virtual, screenshots and sound go to files", nullptr,
     &PlatformOptions::headless, false},
    {"--script", nullptr, "FILE", "the input script of a headless run", &PlatformOptions::script, nullptr, false},
    {"--screenshot", nullptr, "FILE", "writes the virtual screen as PNG when the player ends",
     &PlatformOptions::screenshot, nullptr, false},
    {"--screen", nullptr, "WxHxBPP", "the virtual screen, 1024x768x32 by default; 8 bits per pixel give a palette device",
     &PlatformOptions::screen_mode, nullptr, false},
    {"--fullscreen", nullptr, nullptr,
     "starts the window full screen; Alt+Enter switches between full screen and the window", nullptr,
     &PlatformOptions::fullscreen, false},
    {"--wave-out", nullptr, "FILE", "writes the sound output of a headless run as a WAV file",
     &PlatformOptions::wave_out, nullptr, false},
    {"--keyboard", nullptr, "us|us-intl", "the keyboard layout: us (default) or us-intl, which has dead keys",
     &PlatformOptions::keyboard, nullptr, false},
    {"--no-sound-device", nullptr, nullptr, "for tests: there is no wave-output device", nullptr,
     &PlatformOptions::no_sound_device, false},
    {"--fixed-playback-rate", nullptr, nullptr, "for tests: the wave-output device refuses playback rates", nullptr,
     &PlatformOptions::fixed_playback_rate, false},
};

// The option as a form of the usage line or the help: its names joined by `names_joint`,
// then its value's name.
std::string option_form(const Option& o, const char* names_joint) {
    std::string form = o.short_name ? std::string(o.short_name) + names_joint + o.name : std::string(o.name);
    return o.value_name ? form + " " + o.value_name : form;
}

const Option* find_option(const std::string& arg) {
    for (const Option& o : options_table)
        if (arg == o.name || (o.short_name && arg == o.short_name)) return &o;
    return nullptr;
}

} // namespace

std::string platform_usage() {
    std::string line = "usage: quillora-player";
    for (const Option& o : options_table) line += " [" + option_form(o, "|") + "]";
    return line + " [PIECE]";
}

std::string platform_help() {
    std::string text = platform_usage() + "\n";
    for (const Option& o : options_table) {
        std::string form = option_form(o, ", ");
        form.resize(std::max<size_t>(form.size(), 24), ' ');
        text += "  " + form + " " + o.what + "\n";
    }
    return text;
}

bool platform_parse_options(int argc, char** argv, PlatformOptions* options, std::string* rest,
                            std::string* error) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        const Option* o = find_option(a);
        if (o == nullptr) {
            if (a.rfind("--", 0) != 0) break;
            *error = "unknown option " + a;
            return false;
        }
        if (o->flag) {
            options->*(o->flag) = true;
            if (o->ends_parse) return true;
        } else {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            options->*(o->value) = argv[++i];
        }
    }
    // The rest is the piece name exactly as given: one argument, not quoted again.
    rest->clear();
    for (int k = i; k < argc; ++k) {
        if (k > i) *rest += ' ';
        *rest += argv[k];
    }
    if (!options->script.empty() && !options->headless) {
        *error = "--script needs --headless";
        return false;
    }
    int w, h, bpp;
    if (!options->screen_mode.empty() && !screen_parse_mode(options->screen_mode, &w, &h, &bpp)) {
        *error = screen_mode_rule;
        return false;
    }
    if (!options->keyboard.empty() && !input::set_layout(options->keyboard)) {
        *error = "--keyboard takes us or us-intl";
        return false;
    }
    return true;
}

bool platform_start(const PlatformOptions& options, std::string* error) {
    if (!options.screen_mode.empty()) {
        int w, h, bpp;
        if (!screen_parse_mode(options.screen_mode, &w, &h, &bpp) || !screen_configure(w, h, bpp)) {
            *error = screen_mode_rule;
            return false;
        }
    }
    screenshot_at_exit = options.screenshot;
    audio_set_test_switches(options.no_sound_device, options.fixed_playback_rate);
    if (const std::string problem = drive_c_problem(); !problem.empty()) {
        *error = problem;
        return false;
    }
    if (options.headless) {
        std::vector<headless::Action> actions;
        if (!options.script.empty()) {
            // A script is a regular file of bounded size: a folder, a device or a pipe that
            // never ends is no script.
            std::string text;
            if (const DWORD failed = read_regular_file(options.script, &text, kScriptLimit)) {
                const std::string what = "the script " + options.script;
                *error = failed == ERROR_ACCESS_DENIED && is_folder(options.script) ? what + " is a folder"
                         : failed == ERROR_OPEN_FAILED ? what + " is not a regular file but a device, pipe or socket"
                         : failed == ERROR_FILE_TOO_LARGE ? what + " is longer than " + std::to_string(kScriptLimit) + " bytes"
                                                          : "cannot read " + what + ": " + errno_text(errno);
                return false;
            }
            std::string why;
            if (!headless::parse_script(text, &actions, &why)) {
                *error = options.script + ", " + why;
                return false;
            }
        }
        headless_mode = true;
        backend::install(headless::make_backend(std::move(actions), options.wave_out));
        queue::platform_started();
        return true;
    }
    sdl::WindowOptions window;
    window.keep_screen = !options.screen_mode.empty();
    window.fullscreen = options.fullscreen;
    auto b = sdl::make_backend(window, error);
    if (!b) {
        *error += " (use --headless to run without a display)";
        return false;
    }
    backend::install(std::move(b));
    print::set_cups_seam(print::host_cups());
    queue::platform_started();
    return true;
}

bool platform_headless() { return headless_mode; }

uint64_t platform_screen_serial() { return screen().serial; }

int platform_finish(int exit_code) {
    errno = 0;
    if (!screenshot_at_exit.empty() && !screen_write_png(screenshot_at_exit)) {
        std::fprintf(stderr, "quillora-player: cannot write the screenshot %s: %s\n", screenshot_at_exit.c_str(),
                     errno_text(errno).c_str());
        if (exit_code == 0) exit_code = 1;
    }
    exit_code = backend::current().finish(exit_code);
    if (headless_mode && headless::script_failed() && exit_code == 0) exit_code = 1;
    audio_reset_all();
    backend::install(nullptr);
    return exit_code;
}

namespace {
std::vector<void (*)()>& resets() {
    static std::vector<void (*)()> procedures;
    return procedures;
}
} // namespace

void platform_register_reset(void (*reset)()) { resets().push_back(reset); }

void platform_reset_state() {
    for (auto it = resets().rbegin(); it != resets().rend(); ++it) (*it)();
}

} // namespace win
