// The platform layer's trace lines, handed to the hook the program set.
#include "platform/platform.h"
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>

namespace win {

namespace {
TraceHook trace_hook = nullptr;
} // namespace

void set_trace_hook(TraceHook hook) { trace_hook = hook; }

void platform_trace(const char* format, ...) {
    if (!trace_hook) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    trace_hook(line);
}

} // namespace win
