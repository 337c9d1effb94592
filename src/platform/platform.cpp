#include "platform/platform.h"

#include "platform/backend/headless/headless.h"
#include "platform/backend/sdl/sdl.h"
#include "platform/kernel/drives.h"
#include "platform/mm/mm.h"
#include "platform/print/print.h"
#include "platform/screen.h"
#include "platform/user/input.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace win {

namespace {
std::string screenshot_at_exit;
bool headless_mode = false;

// The largest script read: far beyond any list of input steps a test or a demo needs.
constexpr size_t kScriptLimit = 16 * 1024 * 1024;

bool is_folder(const std::string& posix) {
    struct stat st {};
    return stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

void platform_catch_session_end() { queue::install_session_signals(); }

bool platform_parse_options(int argc, char** argv, PlatformOptions* options, std::string* rest,
                            std::string* error) {
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0) break;
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        if (a == "--headless") options->headless = true;
        else if (a == "--script") { if (!value(&options->script)) return false; }
        else if (a == "--screenshot") { if (!value(&options->screenshot)) return false; }
        else if (a == "--screen") { if (!value(&options->screen_mode)) return false; }
        else if (a == "--wave-out") { if (!value(&options->wave_out)) return false; }
        else if (a == "--keyboard") { if (!value(&options->keyboard)) return false; }
        else if (a == "--fullscreen") options->fullscreen = true;
        else if (a == "--no-sound-device") options->no_sound_device = true;
        else if (a == "--fixed-playback-rate") options->fixed_playback_rate = true;
        else {
            *error = "unknown option " + a;
            return false;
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
    return true;
}

bool platform_start(const PlatformOptions& options, std::string* error) {
    if (!options.screen_mode.empty()) {
        int w, h, bpp;
        if (!screen_parse_mode(options.screen_mode, &w, &h, &bpp) || !screen_configure(w, h, bpp)) {
            *error = "--screen takes WxHxBPP with 8 or 32 bits per pixel, such as 1024x768x32 or 640x480x8";
            return false;
        }
    }
    if (!options.keyboard.empty() && !input::set_layout(options.keyboard)) {
        *error = "--keyboard takes us or us-intl";
        return false;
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
                                                          : "cannot read " + what;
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

int platform_finish(int exit_code) {
    if (!screenshot_at_exit.empty() && !screen_write_png(screenshot_at_exit)) {
        std::fprintf(stderr, "cannot write the screenshot %s\n", screenshot_at_exit.c_str());
        if (exit_code == 0) exit_code = 1;
    }
    backend::current().finish(exit_code);
    if (headless_mode && headless::script_failed() && exit_code == 0) exit_code = 1;
    audio_reset_all();
    backend::install(nullptr);
    return exit_code;
}

} // namespace win
