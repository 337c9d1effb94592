// Helpers of the whole-player tests: pieces made by the builder, scripts and traces.
#pragma once

#include "builder/piece.h"
#include "builder/recfile.h"
#include "builder/world.h"
#include "base/fs.h"
#include "base/fsp.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "platform/kernel/drives.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {

// Starts an X server of the test's own (Xvfb) with one screen of the geometry given, for a
// player in a real window, with `window_manager` a window manager on it (openbox). False
// when the test cannot go on, which the test is then told: Xvfb is not installed (it is
// skipped), or the server did not start, a new one neither (it fails).
inline bool start_x_server(xvfb::XServer* server, const std::string& screen = "1280x1024x24",
                           bool window_manager = false) {
    bool started = false;
    [&] {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
        std::string error;
        started = server->start(screen, &error, window_manager);
        ASSERT_TRUE(started) << error;
    }();
    return started;
}

// True once the process catches SIGTERM (its SigCgt mask in /proc says so): a signal sent
// before that would kill it outright, which on a loaded machine can take seconds.
inline bool catches_sigterm(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// True while a program that run_program started runs: one that ended stays a zombie until
// it is waited for.
inline bool still_running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z';
}

// True while the program is stopped (by a signal of its own, QUILLORA_TRACE_STOP).
inline bool stopped(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && text.compare(name_end, 3, ") T") == 0;
}

// The bytes of a growing file from `from` up to its size when asked (a player that traces
// fast can write faster than a reader that reads to the end ever gets there).
inline std::string file_part(const std::string& path, size_t from) {
    std::error_code failed;
    const auto size = static_cast<size_t>(std::filesystem::file_size(path, failed));
    std::string text;
    if (failed || size <= from) return text;
    std::ifstream in(path, std::ios::binary);
    text.resize(size - from);
    if (!in.seekg(static_cast<std::streamoff>(from)) || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
        text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

// The trace so far of a program that run_program started: its standard error is a file,
// open as its descriptor 2.
inline std::string trace_so_far(int pid) { return file_part("/proc/" + std::to_string(pid) + "/fd/2", 0); }

// The trace of a running program that run_program started, read as it grows: a program
// that traces fast (a loop that never waits writes a few lines a turn) is not read again
// from its start at every look, which would take longer the longer it ran.
class TraceFollower {
  public:
    // From the trace's start, or with `from_now` from where it stands.
    explicit TraceFollower(int pid, bool from_now = false) : path_("/proc/" + std::to_string(pid) + "/fd/2") {
        std::error_code failed;
        if (from_now) start_ = read_ = static_cast<size_t>(std::filesystem::file_size(path_, failed));
        if (failed) start_ = read_ = 0;
    }

    // What the program wrote since the last call (since the follower's start, at the first).
    std::string more() {
        std::string text = file_part(path_, read_);
        read_ += text.size();
        return text;
    }

    // Whether `line` was written: at the first call since the follower's start, at later
    // ones since the last (a line read half at the last call included).
    bool holds(const std::string& line) {
        const std::string text = seen_tail_ + more();
        const bool found = text.find(line) != std::string::npos;
        const size_t keep = std::min(text.size(), line.empty() ? size_t{0} : line.size() - 1);
        seen_tail_ = text.substr(text.size() - keep);
        return found;
    }

    // The bytes read since the follower's start.
    size_t followed() const { return read_ - start_; }

  private:
    std::string path_;
    size_t start_ = 0, read_ = 0;
    std::string seen_tail_;
};

// Waits for an event of a running program however slow the machine is: until `ready`
// holds, or the program ended. The only bound is one no load comes near (ten minutes),
// so that a program that hangs without the event still ends the test.
template <class Ready> bool wait_for_event(int pid, Ready ready) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (still_running(pid) && std::chrono::steady_clock::now() < give_up) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return ready();
}

// Waits until a file is there, for a program that writes it whole under another name and
// then renames it; the bound is as above.
inline bool wait_for_file(const std::string& path) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::filesystem::exists(path);
}

// Waits until the program catches SIGTERM and its trace holds `line`.
inline bool wait_for_trace(int pid, const std::string& line) {
    TraceFollower trace(pid);
    bool found = false;
    return wait_for_event(pid, [&] {
        found = found || trace.holds(line);
        return found && catches_sigterm(pid);
    });
}

// A script that takes screenshot i, DIR/shotI.png, at each virtual time (ms from the start).
inline std::string timed_screenshots(const std::string& dir, const std::vector<int>& times) {
    std::string script;
    int now = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        script += "wait " + std::to_string(times[i] - now) + "\nscreenshot " + dir + "/shot" + std::to_string(i) + ".png\n";
        now = times[i];
    }
    return script;
}

// The screenshots that script took, in order; one missing fails the test (with the run's
// stderr) and stands as an empty image.
inline std::vector<test_support::Image> read_timed_screenshots(const std::string& dir, size_t count, const std::string& err) {
    std::vector<test_support::Image> shots;
    for (size_t i = 0; i < count; ++i) {
        test_support::Image image;
        EXPECT_TRUE(test_support::read_png(dir + "/shot" + std::to_string(i) + ".png", &image)) << err;
        shots.push_back(image);
    }
    return shots;
}

// A small piece that keeps user records: a map with one display.
inline const char* const records_piece = R"({"root": {"type": "map", "title": "Intro",
    "selectors": [{"selector": 33555208, "value": 1}], "children": [{"type": "display", "title": "Welcome"}]}})";

// A small piece: a map with one display.
inline const char* simple_piece = R"({"root": {"type": "map", "title": "Intro", "children": [
    {"type": "display", "title": "Welcome"}]}})";

inline std::vector<builder::Record> piece_records(const std::string& json) {
    builder::PieceDescription d;
    std::string error;
    std::vector<builder::Record> records;
    EXPECT_TRUE(builder::parse_description(json, &d, &error)) << error;
    EXPECT_TRUE(builder::build_world_records(d, &records, &error)) << error;
    return records;
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the piece (or library) a description describes; answers its path.
inline std::string make_piece(const std::string& path, const std::string& json = simple_piece) {
    builder::PieceDescription d;
    std::string error;
    std::vector<uint8_t> file;
    EXPECT_TRUE(builder::parse_description(json, &d, &error)) << error;
    EXPECT_TRUE(builder::build_world_file(d, &file, &error)) << error;
    write_bytes(path, file);
    return path;
}

// The bytes of a file (none when it cannot be read).
inline std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The user records file of the piece intro.qpp in a folder, in either case; "" when there
// is none.
inline std::string records_file(const std::string& folder) {
    for (const char* name : {"/intro.rec", "/INTRO.REC"})
        if (std::filesystem::exists(folder + name)) return folder + name;
    return "";
}

// A text with its quotes and backslashes escaped, to stand inside a JSON string.
inline std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out;
}

// How often `what` occurs in the text, overlapping occurrences included.
inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A selector of a description: its number (as hexadecimal text) and value.
inline std::string selector(const char* number, int value) {
    return std::string(R"({"selector": ")") + number + R"(", "value": )" + std::to_string(value) + "}";
}

// The root's selectors that most pieces of these tests share.
inline const char* const root_selectors =
    R"("selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}])";

// A Wait icon that waits for a key.
inline const char* const key_wait =
    R"({"type": "wait", "title": "Wait", "selectors": [{"selector": "0x02000640", "value": 1}]})";

// Colours that pieces paint and screenshots are searched for: red, and the small square
// that marks the stage's origin.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kMarker = 0x804020;

// The lines of one trace channel, without their "[channel] " prefix.
inline std::vector<std::string> trace_lines(const std::string& err, const std::string& channel) {
    std::vector<std::string> out;
    std::string prefix = "[" + channel + "] ";
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        start = end + 1;
    }
    return out;
}

inline size_t count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& l : lines) n += l == text;
    return n;
}

// Ten places to cut a library of `size` bytes at (its first bytes kept): within its ELF
// header, its program headers, its segments and tables, and a byte short of its end.
inline std::vector<size_t> library_cuts(size_t size) {
    std::vector<size_t> cuts{40, 300, 3000};
    for (size_t part = 1; part <= 6; ++part) cuts.push_back(size * part / 7);
    cuts.push_back(size - 1);
    return cuts;
}

// Index of the first line equal to text, or -1.
inline long index_of(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) return static_cast<long>(i);
    return -1;
}

// The user records file of the piece intro.qpp under a drive C: folder.
inline std::string user_records_file(const std::string& drive_c) {
    const std::string dir = drive_c + "/WINDOWS/Q3W_DATA/";
    return std::filesystem::exists(dir + "INTRO.REC") ? dir + "INTRO.REC" : dir + "intro.rec";
}

// Module 2's session count in the user records file, read with the player's own record
// manager; -1 when the file or the block cannot be read.
inline int session_count(const std::string& drive_c) {
    setenv("QUILLORA_DRIVE_C", drive_c.c_str(), 1);
    win::drives_reset();
    EXPECT_TRUE(fsp_manager_create());
    EXPECT_TRUE(fs_init());
    EXPECT_TRUE(rm_init());
    int sessions = -1;
    Fsp spec = nullptr;
    if (fsp_new_from_path("C:\\WINDOWS\\Q3W_DATA\\intro.rec", &spec) == 0 &&
        rm_open_file(spec, EXREC_SLOT, 0, ver_header_callback, VER_MAGIC_RECORDS, 0) == 0) {
        uint8_t block[EXPERM_BLOCK_SIZE];
        if (fg_get_block(rm_id(EXREC_SLOT, 1), 2, block, sizeof block) == static_cast<uint32_t>(EXPERM_BLOCK_SIZE)) {
            SessionStats stats{};
            experm_decode(block, &stats);
            sessions = stats.sessions;
        }
        EXPECT_EQ(rm_close_file(EXREC_SLOT), 0);
    }
    fsp_free(spec);
    rm_close_all();
    fs_shutdown();
    fsp_manager_destroy();
    unsetenv("QUILLORA_DRIVE_C");
    win::drives_reset();
    return sessions;
}

// Runs the player headless with a script in `dir` and the shell trace on.
inline test_support::RunResult run_script(const std::string& dir, const std::string& script,
                                          std::vector<std::string> extra_args = {}, std::vector<std::string> env = {},
                                          const std::string& channels = "shell") {
    std::string path = dir + "/script.txt";
    test_support::write_file(path, script);
    std::vector<std::string> args{test_support::player_path(), "--headless", "--script", path};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    env.push_back("QUILLORA_TRACE=" + channels);
    return test_support::run_program(args, env);
}

} // namespace e2e
