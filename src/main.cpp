// quillora-player: catches the signals that end the session, splits the options off the
// command line, starts the platform layer (its trace lines go to the win channel) and calls
// WinMain with the rest of the command line: the piece's host path, as the Windows path
// the piece and the system's code see.
#include "base/trace.h"
#include "base/util.h"
#include "platform/platform.h"
#include "platform/win.h"
#include "shell/shell.h"

#include <cstdio>
#include <string>

// The signals that end the session are caught before anything else of the program runs:
// from the executable's pre-initialisation array, which the loader runs once it has mapped
// and relocated the few libraries the player links with and before it runs any library's
// constructors or the program's own static initialisation. The display's and the sound's
// libraries, whose start took up to a second under load, are opened later, when a window is
// made. The sanitizers' runtime starts from the same array, ahead of this entry.
static void catch_session_end_first(int, char**, char**) { win::platform_catch_session_end(); }
[[gnu::used, gnu::section(".preinit_array")]] static void (*const catch_session_end_entry)(int, char**, char**) =
    catch_session_end_first;

int main(int argc, char** argv) {
    // Without the win channel the platform layer formats no trace lines at all (a
    // windowed present would format one each time).
    if (trace_enabled(TraceChannel::win)) win::set_trace_hook([](const char* line) { trace(TraceChannel::win, "%s", line); });
    win::PlatformOptions options;
    std::string piece, error;
    if (!win::platform_parse_options(argc, argv, &options, &piece, &error)) {
        // Only a wrong command line is followed by the usage line.
        std::fprintf(stderr, "quillora-player: %s\n%s\n", error.c_str(), win::platform_usage().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(win::platform_help().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        char version[64];
        util_version_text(version, sizeof version);
        std::printf("quillora-player %s\n", version);
        return 0;
    }
    trace_warn_unknown_channels();
    if (!win::platform_start(options, &error)) {
        std::fprintf(stderr, "quillora-player: %s\n", error.c_str());
        return 2;
    }
    const std::string name = piece.empty() ? std::string() : win::windows_path_of_host(piece);
    int code = WinMain(win::GetModuleHandleA(nullptr), nullptr, name.c_str(), win::SW_SHOWDEFAULT);
    return win::platform_finish(code);
}
