// A backend shows the virtual screen, plays sound and supplies input and time. The
// message queue calls it when it would otherwise wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace win::backend {

// The format of a stream of sound: sample frames per second, channels (1 or 2) and bits
// per sample (8: unsigned, 16: signed little-endian), channels interleaved in a frame.
struct AudioFormat {
    int rate = 22050;
    int channels = 1;
    int bits = 16;

    int frame_bytes() const { return channels * bits / 8; }
    bool valid() const {
        return rate >= 1000 && rate <= 192000 && (channels == 1 || channels == 2) && (bits == 8 || bits == 16);
    }
    bool operator==(const AudioFormat&) const = default;
};

// A stream of sound that plays its samples in the order they are queued; destroying it
// stops and closes it.
class AudioStream {
  public:
    virtual ~AudioStream() = default;
    // Queues whole frames of the stream's format; false (nothing queued) when `bytes` is
    // not a whole number of frames or the device refuses them.
    virtual bool queue(const uint8_t* data, size_t bytes) = 0;
    // The frames played since the stream opened.
    virtual uint64_t played() = 0;
    // Puts `data` in place of the frames queued from frame `first` on (counted from the
    // stream's opening), in one step: the frames before it stay queued, and those of `data`
    // that played meanwhile are left out, so that the device never finds the frames
    // dropped and not yet queued again. With nothing queued from `first` on, `data` plays at
    // once.
    virtual void replace(uint64_t first, const uint8_t* data, size_t bytes) = 0;
    // True when the stream ends the backend's wait whenever the device took frames of it,
    // so the program need not wake on a timer to keep it fed.
    virtual bool wakes_for_more() const { return false; }
    // The frames the device takes at a time, 0 when it takes them as they play. A stream
    // that ran dry starts again only once a whole period waits, so that the first period
    // of a sound is never cut short by what was still to come of it.
    virtual uint64_t period() const { return 0; }
    // What is queued plays even when it is less than a period: nothing follows it for now.
    virtual void flush() {}
};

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
    // Opens a stream of sound; null when the format is not valid or the backend has no
    // sound output that takes it.
    virtual std::unique_ptr<AudioStream> open_audio(const AudioFormat& format) {
        (void)format;
        return nullptr;
    }
    // The program is ending with `exit_code`; a backend may write its last outputs.
    // Answers the code the program ends with.
    virtual int finish(int exit_code) { return exit_code; }
};

// A clock that moves only to the deadline of a wait, and no input or sound output: the
// backend that stands in until one is installed (used by unit tests, which may derive
// from it for a clock of their own).
class ManualBackend : public Backend {
  public:
    uint32_t now() override { return clock_; }
    bool wait(std::optional<uint32_t> deadline) override {
        if (!deadline) return false;
        if (static_cast<int32_t>(*deadline - clock_) > 0) clock_ = *deadline;
        return true;
    }
    void poll() override {}
    void present() override {}
    void advance(uint32_t ms) { clock_ += ms; }

  private:
    uint32_t clock_ = 0;
};

// The backend in use. Until one is installed, a manual backend stands in.
Backend& current();
void install(std::unique_ptr<Backend> backend);
// Advances the manual backend's clock (tests).
void advance_manual_clock(uint32_t ms);

} // namespace win::backend
