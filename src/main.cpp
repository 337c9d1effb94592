// quillora-player: catches the signals that end the session, splits the options off the
// command line, starts the platform layer (its trace lines go to the win channel) and calls
// WinMain with the rest of the command line (the piece name as given).
#include "base/trace.h"
#include "platform/platform.h"
#include "shell/shell.h"

#include <cstdio>
#include <string>

// The signals that end the session are caught before anything else of the program runs,
// its static initialisation included.
[[gnu::constructor(101)]] static void catch_session_end_first() { win::platform_catch_session_end(); }

int main(int argc, char** argv) {
    win::set_trace_hook([](const char* line) { trace(TraceChannel::win, "%s", line); });
    win::PlatformOptions options;
    std::string piece, error;
    if (!win::platform_parse_options(argc, argv, &options, &piece, &error) ||
        !win::platform_start(options, &error)) {
        std::fprintf(stderr, "quillora-player: %s\n", error.c_str());
        std::fprintf(stderr,
                     "usage: quillora-player [--headless] [--script FILE] [--screenshot FILE] "
                     "[--screen WxHxBPP] [--fullscreen] [--wave-out FILE] [--keyboard us|us-intl] [PIECE]\n");
        return 2;
    }
    int code = WinMain(win::GetModuleHandleA(nullptr), nullptr, piece.c_str(), win::SW_SHOWDEFAULT);
    return win::platform_finish(code);
}
