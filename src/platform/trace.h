// Trace lines of the platform layer. The program decides where they go through the hook
// it sets at start-up (platform.h); without one they go nowhere.
#pragma once

namespace win {

void platform_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace win
