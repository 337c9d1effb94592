// The player in a real window under an X server of its own (Xvfb), for benchmarks of
// the processor time a running player takes: pieces from descriptions, and the share of
// one core the player used over a quiet stretch.
#pragma once

#include "builder/piece.h"
#include "builder/world.h"
#include "xvfb/xserver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace window_player {

// The first number of the file's line that starts with `key` (the file's first number
// when the key is empty); nothing when there is none.
inline std::optional<double> number_in(const std::filesystem::path& file, const char* key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::strlen(key), key) == 0) return std::strtod(line.c_str() + std::strlen(key), nullptr);
    return std::nullopt;
}

// What the threads of a running process report in /proc: the sum over its threads of
// the number that `file` of each one gives after `key` (number_in); nothing when there
// are none.
inline std::optional<double> sum_over_threads(pid_t pid, const char* file, const char* key) {
    std::error_code failed;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", failed);
    if (failed) return std::nullopt;
    double sum = 0;
    bool any = false;
    for (const auto& task : tasks)
        if (const std::optional<double> n = number_in(task.path() / file, key)) {
            sum += *n;
            any = true;
        }
    if (!any) return std::nullopt;
    return sum;
}

// How often a process's threads went to sleep and were woken again, all of them and its
// main thread alone: in all, or a second.
struct Wakeups {
    double all = 0;
    double main = 0;
};

// The times the threads of a running process went to sleep and were woken up again.
inline Wakeups woken_times(pid_t pid) {
    const char* const key = "voluntary_ctxt_switches:";
    Wakeups w;
    w.all = sum_over_threads(pid, "status", key).value_or(0);
    w.main = number_in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status", key).value_or(0);
    return w;
}

// Processor time of a running process, in seconds: the scheduler's nanoseconds of its
// threads, or else the clock ticks of its user and system time.
inline double process_seconds(pid_t pid) {
    if (const std::optional<double> ns = sum_over_threads(pid, "schedstat", "")) return *ns / 1e9;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char text[1024] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
    const char* p = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Waits until the process used hardly any processor over half a second (at most half a
// minute).
// Ends a side of a measurement and answers how it ended (its rusage in `usage` when
// given): asked with SIGTERM, and killed when it is still there ten seconds later (a
// program whose X server went away may wait for it for good).
inline void end_process(pid_t pid, rusage* usage = nullptr) {
    kill(pid, SIGTERM);
    rusage ignored{};
    rusage* into = usage ? usage : &ignored;
    for (int n = 0; n < 1000; ++n) {
        const pid_t ended = wait4(pid, nullptr, WNOHANG, into);
        if (ended == pid || ended < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    wait4(pid, nullptr, 0, into);
}

inline void settle(pid_t pid) {
    double before = process_seconds(pid);
    for (int n = 0; n < 60; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = process_seconds(pid);
        if (now - before <= 0.011) return;
        before = now;
    }
}

// Writes the piece of a description to a file of the name given in /tmp; answers its
// path, empty when it cannot be made.
inline std::string write_piece(const char* description, const std::string& name) {
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> file;
    if (!builder::parse_description(description, &d, &error) || !builder::build_world_file(d, &file, &error)) {
        std::fprintf(stderr, "cannot build the piece: %s\n", error.c_str());
        return "";
    }
    std::string path = "/tmp/quillora_" + name + "_" + std::to_string(getpid()) + ".qpp";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return out ? path : "";
}

// The quiet stretch over which a process is measured.
constexpr int MEASURED_SECONDS = 5;

// What the file holds (nothing when it cannot be read).
inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the player (`player`, the program's path) over the piece in a window under Xvfb,
// with the environment's additions, and answers the share of one core, in percent, that
// it used over five quiet seconds; nothing when it could not be measured (`*error` says
// why). The player's drive C is `piece`.drive_c, removed afterwards. With `measure_after`,
// the player's standard error goes to `piece`.err, and the quiet stretch begins only once
// that text is in it (at the latest after half a minute).
inline std::optional<double> core_percent(const char* player_program, const std::string& piece,
                                          const std::vector<std::pair<std::string, std::string>>& env,
                                          std::string* error, Wakeups* wakeups_per_second = nullptr,
                                          const char* measure_after = nullptr) {
    const std::string drive = piece + ".drive_c";
    const std::string err = piece + ".err";
    xvfb::XServer xserver;
    if (!xserver.start("", error)) return std::nullopt;
    const std::string display = xserver.display();
    pid_t player = fork();
    if (player == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QUILLORA_DRIVE_C", drive.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (measure_after && !std::freopen(err.c_str(), "w", stderr)) _exit(127);
        execl(player_program, "quillora-player", piece.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Let it start and open the piece (a busy machine makes that slow): the measurement
    // begins once half a second passes with hardly any processor time used, at the latest
    // after half a minute.
    settle(player);
    for (int n = 0; measure_after && n < 300 && read_all(err).find(measure_after) == std::string::npos; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto wakeups = [&] { return woken_times(player); };
    const Wakeups woken = wakeups();
    double before = process_seconds(player);
    std::this_thread::sleep_for(std::chrono::seconds(MEASURED_SECONDS));
    double after = process_seconds(player);
    if (wakeups_per_second) {
        const Wakeups now = wakeups();
        wakeups_per_second->all = (now.all - woken.all) / MEASURED_SECONDS;
        wakeups_per_second->main = (now.main - woken.main) / MEASURED_SECONDS;
    }
    int running = waitpid(player, nullptr, WNOHANG) == 0;
    end_process(player);
    std::error_code ignored;
    std::filesystem::remove_all(drive, ignored);
    if (measure_after) std::filesystem::remove(err, ignored);
    if (!running) {
        *error = "the player ended before the measurement";
        return std::nullopt;
    }
    return (after - before) / MEASURED_SECONDS * 100.0;
}

// The processor time, in microseconds, that one bare wake-up costs on this processor now:
// a process of its own sleeps on a pipe for `interval_ms` at a time, as a waiting player
// sleeps on its window system's connection, over the quiet stretch; nothing when it could
// not be measured.
inline std::optional<double> bare_wakeup_us(int interval_ms) {
    pid_t sleeper = fork();
    if (sleeper == 0) {
        int fds[2];
        if (pipe(fds) != 0) _exit(1);
        pollfd nothing{fds[0], POLLIN, 0};
        for (;;) ::poll(&nothing, 1, interval_ms);
    }
    if (sleeper < 0) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double woken = woken_times(sleeper).all;
    const double before = process_seconds(sleeper);
    std::this_thread::sleep_for(std::chrono::seconds(MEASURED_SECONDS));
    const double spent = process_seconds(sleeper) - before;
    const double times = woken_times(sleeper).all - woken;
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    if (times <= 0) return std::nullopt;
    return spent / times * 1e6;
}

} // namespace window_player
