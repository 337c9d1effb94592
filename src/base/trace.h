// Trace channels for debugging and for end-to-end tests.
// QUILLORA_TRACE=shell,kernel,... (or "all") makes each named channel write one line
// per traced event to stderr: "[channel] text".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

enum class TraceChannel { shell, kernel, engine, expr, store, present, screen, media, plugins, win, count };

// What each channel is: not yet read from QUILLORA_TRACE (at start and until a channel is
// first asked for), off or on. Asked for on every traced event, so that it is read here
// without a call; trace.cpp alone writes it.
enum TraceState : uint8_t { TRACE_UNREAD, TRACE_OFF, TRACE_ON };
inline TraceState trace_states[static_cast<size_t>(TraceChannel::count)] = {};
// Reads QUILLORA_TRACE into every channel's state; answers whether `channel` is on.
bool trace_load(TraceChannel channel);

[[nodiscard]] inline bool trace_enabled(TraceChannel channel) {
    const TraceState state = trace_states[static_cast<size_t>(channel)];
    if (state == TRACE_UNREAD) [[unlikely]] return trace_load(channel);
    return state == TRACE_ON;
}

void trace(TraceChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads QUILLORA_TRACE again (tests change it).
void trace_reload();
// Writes a warning on stderr for each name in QUILLORA_TRACE that is no channel.
void trace_warn_unknown_channels();
