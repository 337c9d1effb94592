#include "platform/backend/headless/headless.h"

#include "platform/kernel/drives.h"
#include "platform/platform.h"

#include "platform/screen.h"
#include "platform/trace.h"
#include "platform/user/input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/time.h>
#include <ctime>
#include <unistd.h>

namespace win::headless {

namespace {

// How long the program may keep running on its own once the script has ended and its
// main window was told to close, in virtual milliseconds.
constexpr uint32_t after_script_limit = 60000;

// The virtual clock stands still while the program does not wait, so a program that
// never waits would outlast the limit above for ever: it may also spend only so many
// seconds of processor time without the clock or the script moving on
// (QUILLORA_HEADLESS_CPU_SECONDS changes the limit).
constexpr long default_cpu_limit = 60;
long cpu_limit = default_cpu_limit;
char cpu_limit_text[160];
size_t cpu_limit_length = 0;

void cpu_limit_reached(int) {
    // Only what is safe in a signal handler: the text was made beforehand.
    ssize_t written = write(2, cpu_limit_text, cpu_limit_length);
    (void)written;
    platform_forced_end_cleanup();
    _exit(2);
}

void set_cpu_guard(long seconds) {
    itimerval t{};
    t.it_value.tv_sec = seconds;
    setitimer(ITIMER_PROF, &t, nullptr);
}

void install_cpu_guard() {
    cpu_limit = default_cpu_limit;
    if (const char* v = std::getenv("QUILLORA_HEADLESS_CPU_SECONDS")) {
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        if (end != v && *end == 0 && n > 0 && n <= 86400) cpu_limit = n;
    }
    int n = std::snprintf(cpu_limit_text, sizeof cpu_limit_text,
                          "quillora-player: the run used %ld seconds of processor time without waiting for input "
                          "or time; ending\n",
                          cpu_limit);
    cpu_limit_length = n > 0 ? std::min(static_cast<size_t>(n), sizeof cpu_limit_text - 1) : 0;
    struct sigaction action{};
    action.sa_handler = cpu_limit_reached;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    set_cpu_guard(cpu_limit);
}

bool failed = false;

void put16(FILE* f, uint16_t v) {
    std::fputc(v & 0xFF, f);
    std::fputc(v >> 8, f);
}
void put32(FILE* f, uint32_t v) {
    put16(f, static_cast<uint16_t>(v));
    put16(f, static_cast<uint16_t>(v >> 16));
}

constexpr long wave_header_bytes = 44;

void write_wave_header(FILE* f, const backend::AudioFormat& format, uint32_t bytes) {
    const uint32_t pad = bytes % 2;  // chunks take an even number of bytes
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes + pad);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, static_cast<uint16_t>(format.channels));
    put32(f, static_cast<uint32_t>(format.rate));
    put32(f, static_cast<uint32_t>(format.rate * format.frame_bytes()));
    put16(f, static_cast<uint16_t>(format.frame_bytes()));
    put16(f, static_cast<uint16_t>(format.bits));
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
}

// The wave output: frame n of the file is what played n / rate seconds into the run. Only
// the frames that have not yet played stay in memory, since a replace may still take them
// back; those before them are written to the file (or, without one, counted) as the
// output grows, so that a long run holds no more than the sound queued ahead.
class WaveOutput {
  public:
    explicit WaveOutput(std::string path) : path_(std::move(path)) {}
    ~WaveOutput() {
        if (file_) std::fclose(file_);
    }

    std::optional<backend::AudioFormat> format;

    uint64_t size() const { return written_ + held_.size(); }
    size_t peak_held() const { return peak_; }

    void append(const uint8_t* data, size_t bytes) {
        held_.insert(held_.end(), data, data + bytes);
        peak_ = std::max(peak_, held_.size());
    }
    // Takes back the last bytes appended.
    void drop(size_t bytes) { held_.resize(held_.size() - std::min(bytes, held_.size())); }
    // Writes out all but the last `keep` bytes: nothing takes them back any more.
    void settle(size_t keep) {
        if (held_.size() <= keep) return;
        const size_t n = held_.size() - keep;
        put(held_.data(), n);
        held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(n));
    }
    // Makes the output reach the virtual time `clock` with silence, after all it holds.
    void silence_until(uint32_t clock) {
        settle(0);
        const backend::AudioFormat f = *format;
        const uint64_t due = uint64_t{clock} * static_cast<uint64_t>(f.rate) / 1000 * static_cast<uint64_t>(f.frame_bytes());
        const std::vector<uint8_t> silence(std::min<uint64_t>(due > written_ ? due - written_ : 0, 65536), f.bits == 8 ? 0x80 : 0);
        while (written_ < due) put(silence.data(), static_cast<size_t>(std::min<uint64_t>(due - written_, silence.size())));
    }
    // Writes what is held and the header with the output's length: false when the file
    // could not be written, the reason in error().
    bool finish() {
        settle(0);
        if (path_.empty()) return true;
        if (!file_ && !failed_) open_file();
        if (failed_) return false;
        const uint32_t bytes = static_cast<uint32_t>(written_);
        if (bytes % 2) std::fputc(0, file_);
        bool ok = std::fseek(file_, 0, SEEK_SET) == 0;
        if (ok) write_wave_header(file_, *format, bytes);
        ok = ok && !std::ferror(file_);
        if (!ok) error_ = errno;
        if (std::fclose(file_) != 0 && ok) {
            ok = false;
            error_ = errno;
        }
        file_ = nullptr;
        failed_ = !ok;
        return ok;
    }
    // The errno of the first failure, taken when it happened: what the run did after it
    // (making drive C:, say) may have set errno since.
    int error() const { return error_; }

  private:
    void open_file() {
        file_ = std::fopen(path_.c_str(), "wb");
        failed_ = !file_ || std::fseek(file_, wave_header_bytes, SEEK_SET) != 0;
        if (failed_) error_ = errno;
    }
    void put(const uint8_t* data, size_t bytes) {
        written_ += bytes;
        if (path_.empty()) return;
        if (!file_ && !failed_) open_file();
        if (file_ && !failed_ && std::fwrite(data, 1, bytes, file_) != bytes) {
            failed_ = true;
            error_ = errno;
        }
    }

    std::string path_;
    FILE* file_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
    uint64_t written_ = 0;
    std::vector<uint8_t> held_;
    size_t peak_ = 0;
};

// What the backend shares with its sound streams, which may outlive it: the virtual
// clock and the wave output. The first stream opened sets the format of the output; one
// stream plays at a time.
struct Shared {
    explicit Shared(std::string wave_out) : wave(std::move(wave_out)) {}
    uint32_t clock = 0;
    WaveOutput wave;
    bool streaming = false;
};

// A stream into the wave output. Its frames play at the stream's rate on the virtual
// clock from the moment they are queued, or from the end of those queued before them.
class WaveStream : public backend::AudioStream {
  public:
    WaveStream(std::shared_ptr<Shared> shared, const backend::AudioFormat& format)
        : shared_(std::move(shared)), format_(format) {
        shared_->streaming = true;
    }
    ~WaveStream() override { shared_->streaming = false; }

    bool queue(const uint8_t* data, size_t bytes) override {
        size_t frame = static_cast<size_t>(format_.frame_bytes());
        if (bytes % frame != 0) return false;
        // Frames queued at the moment of a replace go on from the frame it stopped at.
        const bool continues = replaced_ && replaced_at_ == shared_->clock;
        if (played() == queued_ && !continues) {
            run_start_ = shared_->clock;
            run_first_ = queued_;
            // The output is silent while nothing plays.
            shared_->wave.silence_until(shared_->clock);
        }
        shared_->wave.append(data, bytes);
        queued_ += bytes / frame;
        // What has played is the output for good.
        shared_->wave.settle(static_cast<size_t>(queued_ - played()) * frame);
        return true;
    }

    uint64_t played() override {
        uint64_t elapsed = static_cast<uint32_t>(shared_->clock - run_start_);
        return std::min(queued_, run_first_ + elapsed * static_cast<uint64_t>(format_.rate) / 1000);
    }

    void replace(uint64_t first, const uint8_t* data, size_t bytes) override {
        const size_t frame = static_cast<size_t>(format_.frame_bytes());
        if (bytes % frame != 0) return;
        // The stream's frames are the end of the wave output: those from `first` on that
        // have not played are dropped.
        const uint64_t from = std::max(first, played());
        const uint64_t dropped = queued_ > from ? queued_ - from : 0;
        queued_ -= dropped;
        shared_->wave.drop(static_cast<size_t>(dropped) * frame);
        // Only a stream that was playing goes on; one that had run dry starts afresh.
        replaced_ = dropped > 0;
        replaced_at_ = shared_->clock;
        const size_t skip = static_cast<size_t>(std::min<uint64_t>(bytes, (from - first) * frame));
        if (bytes > skip) queue(data + skip, bytes - skip);
    }

  private:
    std::shared_ptr<Shared> shared_;
    backend::AudioFormat format_;
    uint64_t queued_ = 0;
    // The frames queued while the stream was idle start playing at once: the first of
    // them and the time it started.
    uint64_t run_first_ = 0;
    uint32_t run_start_ = 0;
    // A replace that cut the stream short, and its virtual time.
    bool replaced_ = false;
    uint32_t replaced_at_ = 0;
};

class HeadlessBackend : public backend::Backend {
  public:
    HeadlessBackend(std::vector<Action> actions, std::string wave_out, RealClock real_clock)
        : actions_(std::move(actions)), wave_out_(wave_out), shared_(std::make_shared<Shared>(std::move(wave_out))),
          real_clock_(real_clock), asked_(real_clock()) {}
    ~HeadlessBackend() override { set_cpu_guard(0); }

    uint32_t now() override { return shared_->clock; }

    bool wait(std::optional<uint32_t> deadline) override {
        asked_ = real_clock_();
        busy_left_ = {};
        const uint32_t clock_before = shared_->clock;
        const size_t next_before = next_;
        const bool more = wait_for(deadline);
        // Time passed or the script moved on: the processor time counts afresh.
        if (shared_->clock != clock_before || next_ != next_before) set_cpu_guard(cpu_limit);
        return more;
    }

    void poll() override {}

    // While the program is busy computing, the script's time passes as the computation
    // runs: the virtual clock moves on by the time of the busy clock (the processor time
    // the program ran) since the program last waited or asked, and the script's input
    // falls due as in a wait. Busy time does not count as waiting, so the processor-time
    // guard keeps running.
    //
    // Every input due by the time reached is handed on, that due at the present moment
    // included: the program takes none of it before it asks again, and input due at once
    // (two keys without a wait between) must not wait for the next whole millisecond of
    // busy time, which a fast or a slow machine would reach at different calls. The
    // part of a millisecond that has run is kept for the next call, so many short busy
    // stretches add up to the time they took.
    void busy() override {
        const auto now = real_clock_();
        busy_left_ += now - asked_;
        asked_ = now;
        const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(busy_left_);
        busy_left_ -= ran;
        const uint32_t until = shared_->clock + static_cast<uint32_t>(ran.count());
        for (;;) {
            const size_t next_before = next_;
            const bool closed_before = closed_;
            (void)wait_for(until, true);
            if (next_ == next_before && closed_ == closed_before) return;
        }
    }
    void present() override {}

    std::unique_ptr<backend::AudioStream> open_audio(const backend::AudioFormat& format) override {
        if (!format.valid() || shared_->streaming || (shared_->wave.format && *shared_->wave.format != format)) return nullptr;
        shared_->wave.format = format;
        return std::make_unique<WaveStream>(shared_, format);
    }

    int finish(int exit_code) override {
        set_cpu_guard(0);
        if (wave_out_.empty()) return exit_code;
        // Without a stream the output keeps the format of the player's mixer. It is silent
        // while nothing plays, up to the end of the run.
        WaveOutput& wave = shared_->wave;
        if (!wave.format) wave.format = backend::AudioFormat{44100, 2, 16};
        wave.silence_until(shared_->clock);
        platform_trace("wave output: %llu bytes, at most %zu held in memory", static_cast<unsigned long long>(wave.size()),
                       wave.peak_held());
        if (!wave.finish()) {
            std::fprintf(stderr, "quillora-player: cannot write the wave output %s: %s\n", wave_out_.c_str(),
                         errno_text(wave.error()).c_str());
            failed = true;
        }
        return exit_code;
    }

  private:
    // Runs the script until the deadline or the next input handed on. A wait returns at
    // its deadline before the input due then, which its caller takes at its next wait;
    // `at_deadline` hands that input on as well.
    bool wait_for(std::optional<uint32_t> deadline, bool at_deadline = false) {
        for (;;) {
            if (deadline && static_cast<int32_t>(*deadline - shared_->clock) < (at_deadline ? 0 : 1)) return true;
            if (waiting_) {
                if (deadline && static_cast<int32_t>(*deadline - target_) < 0) {
                    shared_->clock = *deadline;
                    return true;
                }
                shared_->clock = target_;
                waiting_ = false;
                continue;
            }
            if (next_ >= actions_.size()) {
                if (!closed_) {
                    platform_trace("script ended: closing the main window");
                    close();
                    return true;
                }
                if (!deadline || static_cast<int32_t>(*deadline - closed_at_) > static_cast<int32_t>(after_script_limit))
                    return false;
                shared_->clock = *deadline;
                return true;
            }
            const Action& a = actions_[next_++];
            switch (a.kind) {
            case Action::wait:
                target_ = shared_->clock + static_cast<uint32_t>(a.value);
                waiting_ = true;
                continue;
            case Action::screenshot:
                if (errno = 0; !screen_write_presented_png(a.text)) {
                    std::fprintf(stderr, "quillora-player: script line %d: cannot write the screenshot %s: %s\n", a.line,
                                 a.text.c_str(), errno_text(errno).c_str());
                    failed = true;
                }
                platform_trace("screenshot %s at %u ms", a.text.c_str(), shared_->clock);
                continue;
            case Action::quit: close(); return true;
            case Action::move: input::mouse_move(a.x, a.y); return true;
            case Action::button: input::mouse_button(a.value, a.down); return true;
            case Action::key: input::key(a.value, a.down); return true;
            case Action::character: input::character(static_cast<unsigned char>(a.value)); return true;
            case Action::focus: input::focus(a.down); return true;
            }
        }
    }

    void close() {
        input::close_main();
        if (!closed_) closed_at_ = shared_->clock;
        closed_ = true;
    }

    std::vector<Action> actions_;
    std::string wave_out_;
    std::shared_ptr<Shared> shared_;
    size_t next_ = 0;
    uint32_t target_ = 0;
    bool waiting_ = false;
    bool closed_ = false;
    uint32_t closed_at_ = 0;
    RealClock real_clock_;
    // When the program last waited or asked for input, in the busy clock's time.
    std::chrono::steady_clock::time_point asked_;
    // Busy time that has not yet moved the virtual clock: under a millisecond.
    std::chrono::steady_clock::duration busy_left_{};
};

} // namespace

std::chrono::steady_clock::time_point processor_time() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

std::unique_ptr<backend::Backend> make_backend(std::vector<Action> actions, std::string wave_out,
                                               RealClock real_clock) {
    failed = false;
    install_cpu_guard();
    return std::make_unique<HeadlessBackend>(std::move(actions), std::move(wave_out), real_clock);
}

bool script_failed() { return failed; }

} // namespace win::headless
