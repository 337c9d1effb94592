// Trace channels for debugging and for end-to-end tests.
// QUILLORA_TRACE=shell,kernel,... (or "all") makes each named channel write one line
// per traced event to stderr: "[channel] text".
#pragma once

#include <cstdarg>

enum class TraceChannel { shell, kernel, engine, expr, store, present, screen, media, plugins, win, count };

[[nodiscard]] bool trace_enabled(TraceChannel channel);
void trace(TraceChannel channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reads QUILLORA_TRACE again (tests change it).
void trace_reload();
// Writes a warning on stderr for each name in QUILLORA_TRACE that is no channel.
void trace_warn_unknown_channels();
