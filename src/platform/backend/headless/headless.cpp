#include "platform/backend/headless/headless.h"

#include "platform/screen.h"
#include "platform/trace.h"
#include "platform/user/input.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/time.h>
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
std::vector<int16_t> wave_samples;
int wave_rate = 22050;
int wave_channels = 1;

void put16(FILE* f, uint16_t v) {
    std::fputc(v & 0xFF, f);
    std::fputc(v >> 8, f);
}
void put32(FILE* f, uint32_t v) {
    put16(f, static_cast<uint16_t>(v));
    put16(f, static_cast<uint16_t>(v >> 16));
}

bool write_wave(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    uint32_t bytes = static_cast<uint32_t>(wave_samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, static_cast<uint16_t>(wave_channels));
    put32(f, static_cast<uint32_t>(wave_rate));
    put32(f, static_cast<uint32_t>(wave_rate * wave_channels * 2));
    put16(f, static_cast<uint16_t>(wave_channels * 2));
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (int16_t s : wave_samples) put16(f, static_cast<uint16_t>(s));
    return std::fclose(f) == 0;
}

class HeadlessBackend : public backend::Backend {
  public:
    HeadlessBackend(std::vector<Action> actions, std::string wave_out)
        : actions_(std::move(actions)), wave_out_(std::move(wave_out)) {}
    ~HeadlessBackend() override { set_cpu_guard(0); }

    uint32_t now() override { return clock_; }

    bool wait(std::optional<uint32_t> deadline) override {
        asked_ = std::chrono::steady_clock::now();
        const uint32_t clock_before = clock_;
        const size_t next_before = next_;
        const bool more = wait_for(deadline);
        // Time passed or the script moved on: the processor time counts afresh.
        if (clock_ != clock_before || next_ != next_before) set_cpu_guard(cpu_limit);
        return more;
    }

    void poll() override {}

    // While the program is busy computing, the script's time passes as the computation
    // really runs: the virtual clock moves on by the real time since the program last
    // waited or asked, and the script's input falls due as in a wait. Busy time does not
    // count as waiting, so the processor-time guard keeps running.
    void busy() override {
        auto now = std::chrono::steady_clock::now();
        auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(now - asked_).count();
        asked_ = now;
        (void)wait_for(clock_ + static_cast<uint32_t>(std::max<long long>(ran, 0)));
    }
    void present() override {}

    void finish(int) override {
        set_cpu_guard(0);
        if (!wave_out_.empty() && !write_wave(wave_out_)) {
            std::fprintf(stderr, "cannot write the wave output '%s'\n", wave_out_.c_str());
            failed = true;
        }
    }

  private:
    bool wait_for(std::optional<uint32_t> deadline) {
        for (;;) {
            if (deadline && static_cast<int32_t>(*deadline - clock_) <= 0) return true;
            if (waiting_) {
                if (deadline && static_cast<int32_t>(*deadline - target_) < 0) {
                    clock_ = *deadline;
                    return true;
                }
                clock_ = target_;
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
                clock_ = *deadline;
                return true;
            }
            const Action& a = actions_[next_++];
            switch (a.kind) {
            case Action::wait:
                target_ = clock_ + static_cast<uint32_t>(a.value);
                waiting_ = true;
                continue;
            case Action::screenshot:
                if (!screen_write_presented_png(a.text)) {
                    std::fprintf(stderr, "script line %d: cannot write screenshot '%s'\n", a.line, a.text.c_str());
                    failed = true;
                }
                platform_trace("screenshot %s at %u ms", a.text.c_str(), clock_);
                continue;
            case Action::quit: close(); return true;
            case Action::move: input::mouse_move(a.x, a.y); return true;
            case Action::button: input::mouse_button(a.value, a.down); return true;
            case Action::key: input::key(a.value, a.down); return true;
            case Action::character: input::character(static_cast<unsigned char>(a.value)); return true;
            }
        }
    }

    void close() {
        input::close_main();
        if (!closed_) closed_at_ = clock_;
        closed_ = true;
    }

    std::vector<Action> actions_;
    std::string wave_out_;
    size_t next_ = 0;
    uint32_t clock_ = 0;
    uint32_t target_ = 0;
    bool waiting_ = false;
    bool closed_ = false;
    uint32_t closed_at_ = 0;
    std::chrono::steady_clock::time_point asked_ = std::chrono::steady_clock::now();
};

} // namespace

std::unique_ptr<backend::Backend> make_backend(std::vector<Action> actions, std::string wave_out) {
    failed = false;
    install_cpu_guard();
    return std::make_unique<HeadlessBackend>(std::move(actions), std::move(wave_out));
}

bool script_failed() { return failed; }

void wave_append(const int16_t* samples, size_t count, int rate, int channels) {
    if (wave_samples.empty()) {
        wave_rate = rate;
        wave_channels = channels;
    }
    wave_samples.insert(wave_samples.end(), samples, samples + count);
}

} // namespace win::headless
