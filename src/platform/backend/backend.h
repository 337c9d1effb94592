// A backend shows the virtual screen and supplies input and time. The message queue
// calls it when it would otherwise wait.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace win::backend {

class Backend {
  public:
    virtual ~Backend() = default;
    // Milliseconds since the backend started (the tick count).
    virtual uint32_t now() = 0;
    // Called when the message queue is empty: waits until input arrives (handed to the
    // queue through user/input.h) or the tick count reaches `deadline`. Answers false
    // when nothing can ever arrive (no deadline and no further input), in which case the
    // caller ends the program.
    virtual bool wait(std::optional<uint32_t> deadline) = 0;
    // Pulls pending input into the queue without waiting.
    virtual void poll() = 0;
    // The program is busy computing and asks whether input waits (GetInputState): input
    // that a backend gives only while the program waits is given now.
    virtual void busy() { poll(); }
    // Shows the virtual screen when it changed.
    virtual void present() = 0;
    // The desktop's clipboard text (UTF-8; empty when it holds no text), or nothing when
    // the backend has no desktop: the clipboard then stays inside the process.
    virtual std::optional<std::string> desktop_clipboard() { return std::nullopt; }
    // Puts text (UTF-8) on the desktop's clipboard, where the backend has one.
    virtual void set_desktop_clipboard(const std::string& utf8) { (void)utf8; }
    // The program is ending with `exit_code`; a backend may write its last outputs.
    virtual void finish(int exit_code) { (void)exit_code; }
};

// The backend in use. Until one is installed, a manual backend stands in: its clock
// moves only when a wait has a deadline (used by unit tests).
Backend& current();
void install(std::unique_ptr<Backend> backend);
// Advances the manual backend's clock (tests).
void advance_manual_clock(uint32_t ms);

} // namespace win::backend
