#include "base/trace.h"

#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const channel_names[] = {"shell", "kernel", "engine",  "expr", "store",
                                     "present", "screen", "media", "plugins", "win"};
static_assert(sizeof(channel_names) / sizeof(channel_names[0]) ==
              static_cast<size_t>(TraceChannel::count));

// QUILLORA_TRACE_STOP=text: the program stops itself (SIGSTOP) right after the first line
// that begins with text, until it is continued, so that a test acts at that moment (sends
// a signal) without a race.
const char* stop_after = nullptr;

// The channels are read again from the environment when next asked for.
void reset_process_state() {
    for (TraceState& state : trace_states) state = TRACE_UNREAD;
    stop_after = nullptr;
}
const win::ResetAtStart reset_at_start(reset_process_state);

// Calls `take` with each name of QUILLORA_TRACE's comma-separated list.
template <class Take> void each_name(Take take) {
    const char* spec = std::getenv("QUILLORA_TRACE");
    if (!spec) return;
    std::string list(spec);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        take(list.substr(start, end - start));
        start = end + 1;
    }
}

void load() {
    stop_after = std::getenv("QUILLORA_TRACE_STOP");
    for (TraceState& state : trace_states) state = TRACE_OFF;
    each_name([](const std::string& name) {
        for (size_t i = 0; i < static_cast<size_t>(TraceChannel::count); ++i)
            if (name == "all" || name == channel_names[i]) trace_states[i] = TRACE_ON;
    });
}

} // namespace

bool trace_load(TraceChannel channel) {
    load();
    return trace_states[static_cast<size_t>(channel)] == TRACE_ON;
}

void trace_warn_unknown_channels() {
    each_name([](const std::string& name) {
        if (name.empty() || name == "all") return;
        for (const char* channel : channel_names)
            if (name == channel) return;
        std::string known;
        for (const char* channel : channel_names) known += std::string(known.empty() ? "" : ", ") + channel;
        std::fprintf(stderr, "quillora-player: QUILLORA_TRACE names no channel \"%s\" (the channels: %s, or all)\n",
                     name.c_str(), known.c_str());
    });
}

void trace_reload() { load(); }

void trace(TraceChannel channel, const char* format, ...) {
    if (!trace_enabled(channel)) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const char* name = channel_names[static_cast<size_t>(channel)];
    std::fprintf(stderr, "[%s] %s\n", name, line);
    if (stop_after && *stop_after && (std::string("[") + name + "] " + line).rfind(stop_after, 0) == 0) {
        stop_after = nullptr;
        std::fflush(stderr);
        std::raise(SIGSTOP);
    }
}
