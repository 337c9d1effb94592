/*
 * Supplies a millisecond clock and the arithmetic of timers that can be stopped. clk_init tries to
 * take timeGetTime from WINMM.DLL; clk_now_ms uses it when present and GetTickCount otherwise. A
 * timer's time field changes meaning with its state, so the code asks stopped() before using it.
 * Flags must be changed through clk_timer_control, which also converts that field.
 */
#include "base/clk.h"

#include "base/dll.h"
#include "platform/win.h"

#include <cstring>

namespace {

win::HMODULE winmm = nullptr;
win::DWORD (*time_get_time)() = nullptr;

bool stopped(const PausableTimer* t) { return t->paused || t->reasons; }

// The System folder, with its closing backslash, into a spec: 0 on success.
int set_system_dir(Fsp spec) {
    // One byte more than the call is told of, leaving room for the closing backslash.
    char dir[262] = "";
    win::UINT n = win::GetSystemDirectoryA(dir, 261);
    if (n >= 261) return static_cast<int>(win::ERROR_INSUFFICIENT_BUFFER);
    if (n == 0 || dir[n - 1] != '\\') std::strcat(dir, "\\");
    return fsp_set_dir(spec, dir);
}

} // namespace

// Answers 1 even without the library, since clk_now_ms can fall back on GetTickCount.
int clk_init() {
    Fsp spec = fsp_new();
    if (!spec) return 1;
    if (set_system_dir(spec) == 0 && fsp_set_name(spec, "WINMM.DLL") == 0) winmm = dll_load_checked(spec);
    fsp_free(spec);
    if (winmm) {
        time_get_time = reinterpret_cast<win::DWORD (*)()>(win::GetProcAddress(winmm, "timeGetTime"));
        if (!time_get_time) {
            win::FreeLibrary(winmm);
            winmm = nullptr;
        }
    }
    return 1;
}

void clk_shutdown() {
    if (winmm) win::FreeLibrary(winmm);
    winmm = nullptr;
    // Cleared with the library, so that clk_now_ms does not call into unloaded code.
    time_get_time = nullptr;
}

uint32_t clk_now_ms() { return time_get_time ? time_get_time() : win::GetTickCount(); }

int32_t clk_timer_control(PausableTimer* timer, int op) {
    bool was_stopped = stopped(timer);
    int32_t now = static_cast<int32_t>(clk_now_ms());
    switch (op) {
    case CLK_START:
        timer->reasons = 0;
        timer->paused = 0;
        timer->time = now;
        return now;
    case CLK_RESUME: timer->paused = 0; break;
    case CLK_PAUSE: timer->paused = 1; break;
    case CLK_SET_REASON1: timer->reasons |= 0x01; break;
    case CLK_CLEAR_REASON1: timer->reasons &= ~0x01; break;
    case CLK_SET_REASON2: timer->reasons |= 0x02; break;
    case CLK_CLEAR_REASON2: timer->reasons &= ~0x02; break;
    default: break;
    }
    bool is_stopped = stopped(timer);
    // A second pause reason does not change the combined state and leaves the time alone. Started
    // at 1000 and paused at 1500, the timer stores 500; resumed at 4000 it stores 3500, so at 4100
    // the elapsed time is 600. Unsigned subtraction keeps this right when the clock wraps.
    if (is_stopped != was_stopped) {
        // A start time becomes the elapsed time, and back.
        timer->time = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(timer->time));
        return timer->time;
    }
    return is_stopped ? 1 : 0;
}

uint32_t clk_timer_elapsed(const PausableTimer* timer) {
    if (stopped(timer)) return static_cast<uint32_t>(timer->time);
    return clk_now_ms() - static_cast<uint32_t>(timer->time);
}

Fixed clk_timer_fraction(const PausableTimer* timer, int32_t period) {
    // A zero period counts as complete and is kept away from the division.
    if (period == 0) return 0x10000;
    return fix_div(static_cast<Fixed>(clk_timer_elapsed(timer)), period);
}

void clk_timer_set_elapsed(PausableTimer* timer, uint32_t elapsed) {
    if (stopped(timer)) timer->time = static_cast<int32_t>(elapsed);
    else timer->time = static_cast<int32_t>(clk_now_ms() - elapsed);
}

int clk_timer_cycles(const PausableTimer* timer, int32_t period, int32_t scale, int32_t limit, int32_t* out) {
    int64_t count;
    int64_t fraction;
    if (period == 0) {
        count = 1;
        fraction = 0;
    } else {
        int64_t d = static_cast<int64_t>(clk_timer_elapsed(timer));
        int64_t p = period < 0 ? -static_cast<int64_t>(period) : period;
        // Whole periods in steps of g at a time while the rest is larger than p x g, so
        // that the 16.16 quotient of what is left cannot overflow.
        int64_t g = (p | 0x7FFF) / p;
        count = 0;
        // With p = 1000, g is 32: an elapsed 70500 drops twice by 32000 to 6500, whose quotient
        // 6.5 makes 70 periods and a fraction of one half.
        while (d > p * g) {
            d -= p * g;
            count += g;
        }
        int64_t q = (d << 16) / p;
        count += q >> 16;
        fraction = q & 0xFFFF;
    }
    if (limit != 0 && count >= limit) return 1;
    int64_t product = fraction * scale;
    *out = static_cast<int32_t>(product >> 16);  // an arithmetic shift rounds toward minus infinity
    return 0;
}
