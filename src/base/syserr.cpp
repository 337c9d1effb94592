#include "base/syserr.h"

#include "base/trace.h"
#include "platform/win.h"

#include <cstdarg>
#include <cstdio>

[[noreturn]] void syserr_fatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    trace(TraceChannel::shell, "fatal internal error: %s", text);
    std::fprintf(stderr, "Internal Error: %s\n", text);
    // Ctrl+Alt held while the report is shown breaks into a debugger, when one is attached.
    if ((win::GetAsyncKeyState(win::VK_CONTROL) & 0x8000) && (win::GetAsyncKeyState(win::VK_MENU) & 0x8000))
        win::DebugBreak();
    throw FatalError{1};
}
