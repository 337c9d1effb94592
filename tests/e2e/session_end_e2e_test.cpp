// Ending the player at any moment: SIGTERM during start-up and while the piece opens, a
// calculation that never ends stopped by SIGTERM and by the keys and commands that close
// the window, and SIGTERM while the "cannot be opened" message box is up ends the player
// cleanly, and so does a player in a window whose X server goes away. Each time the
// shut-down runs once and the user records file is committed.
#include "e2e_support.h"
#include "xvfb/xserver.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace test_support;
using namespace e2e;

namespace {

// Keeps user records; its calculation counts for ever.
const char* runaway_piece = R"({"variables": [{"name": "n", "value": 0}],
  "root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}], "children": [
    {"type": "calc", "title": "Spin", "calc": ["repeat while 1 > 0", "  n := n + 1", "end repeat"]},
    {"type": "display", "title": "Never"}]}})";

// The engine takes its first step at the first message; the Shift tap gives it one.
// The long wait keeps the script from ending (and closing the window) on its own.
const char* start_script = "key shift\nwait 60000\n";

bool sanitizer_report(const std::string& err) {
    return err.find("AddressSanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos ||
           err.find("LeakSanitizer") != std::string::npos;
}

int signal_delay_ms = 0;

// The signal goes out the delay after the message loop began: a signal during the start-up
// would end it before the piece opens.
void terminate_later(int pid) {
    wait_for_trace(pid, "[shell] message loop\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(signal_delay_ms));
    kill(pid, SIGTERM);
}

void expect_orderly_end(const RunResult& r, const std::string& drive_c) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_EQ(count(t, "shutdown"), 1u) << r.err;
    EXPECT_EQ(count(t, "shutdown done"), 1u) << r.err;
    EXPECT_EQ(session_count(drive_c), 1) << "the user records were not committed\n" << r.err;
}

TEST(PlayerSessionEnd, SigtermEndsARunawayCalculationAtAnyMoment) {
    // Right after start-up (the piece opening, the calculation starting) and while the
    // calculation has been spinning for a while.
    for (int delay : {0, 150, 600}) {
        SCOPED_TRACE("SIGTERM after " + std::to_string(delay) + " ms");
        const std::string dir = temp_dir("e2e-sigterm-" + std::to_string(delay));
        const std::string drive_c = dir + "/drive_c";
        const std::string piece = make_piece(dir + "/intro.qpp", runaway_piece);
        write_file(dir + "/script.txt", start_script);
        signal_delay_ms = delay;
        RunResult r = run_program({player_path(), "--headless", "--script", dir + "/script.txt", piece},
                                  {"QUILLORA_DRIVE_C=" + drive_c, "QUILLORA_TRACE=shell,win"}, run_bound_ms, terminate_later);
        EXPECT_NE(r.err.find("[win] session ends"), std::string::npos) << r.err;
        expect_orderly_end(r, drive_c);
    }
}

// Keeps user records; shows a display and waits for the script.
// The trace line after which the signal is sent, and how much trace was written by the
// time it was.
std::string signal_after_line;
size_t trace_at_signal = 0;

// The player stops itself right after writing signal_after_line (QUILLORA_TRACE_STOP);
// the signal goes to the stopped player and is pending when it goes on, so it arrives at
// exactly that moment however slowly a loaded machine runs either side.
void terminate_after_line(int pid) {
    wait_for_event(pid, [&] { return stopped(pid); });
    trace_at_signal = trace_so_far(pid).size();
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
}

// Runs a piece in a fresh folder with its own drive C; the signal goes out after
// signal_after_line. Headless, with a script that keeps the player waiting; with an X
// server, in a window, where nothing but the signal ends the run (a headless player that
// waits in its loop or on a question runs its script's waits out at once, and the
// script's end would close it).
RunResult run_signalled_after_line(const std::string& name, const std::string& piece_json, std::string* drive_c,
                                   const xvfb::XServer* window = nullptr) {
    const std::string dir = temp_dir(name);
    *drive_c = dir + "/drive_c";
    const std::string piece = make_piece(dir + "/intro.qpp", piece_json);
    std::string stop_line = signal_after_line;
    if (!stop_line.empty() && stop_line.back() == '\n') stop_line.pop_back();
    std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + *drive_c, "QUILLORA_TRACE=shell,win",
                                    "QUILLORA_TRACE_STOP=" + stop_line};
    if (window) {
        // The display libraries keep memory of their own to the end of the process; the
        // player's own leaks are checked by the headless runs.
        env.insert(env.end(), {"DISPLAY=" + window->display(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
        return run_program({player_path(), piece}, env, run_bound_ms, terminate_after_line);
    }
    write_file(dir + "/script.txt", "wait 60000\n");
    return run_program({player_path(), "--headless", "--script", dir + "/script.txt", piece}, env, run_bound_ms,
                       terminate_after_line);
}

// Keeps user records and links to a library that is not there, so opening it asks where
// the library is.
const char* with_missing_library = R"({"root": {"type": "map", "title": "Intro",
  "selectors": [{"selector": 33555208, "value": 1}], "children": [
    {"type": "display", "title": "Welcome", "link": {"library": "shapes", "node": 7, "name": "Shared"}}]},
  "libraries": [{"name": "shapes", "file": "/nowhere/missing.qpl"}]})";

TEST(PlayerSessionEnd, ClosingTheWindowWhileThePieceOpensQuitsOnceItIsOpenAndKeepsTheRun) {
    // The question where the library is stays up while the script waits, then the window
    // is closed: by the script's quit (as the desktop closes it) or by the script's end.
    // The window stays under the open, the question is cancelled, and the piece opens
    // and quits, its run saved, as on any other quit.
    const struct {
        const char* what;
        const char* script;
    } cases[] = {{"the quit", "wait 1000\nquit\nwait 60000\n"}, {"the script's end", "wait 1000\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = temp_dir("e2e-close-while-opening");
        const std::string drive_c = dir + "/drive_c";
        const std::string piece = make_piece(dir + "/intro.qpp", with_missing_library);
        RunResult r = run_script(dir, c.script, {piece}, {"QUILLORA_DRIVE_C=" + drive_c});
        std::vector<std::string> t = trace_lines(r.err, "shell");
        const long asked = index_of(t, "asked: Where is library missing.qpl:");
        const long closed = index_of(t, "open piece: closed while it opens, quit once it is open");
        EXPECT_GE(asked, 0) << r.err;
        EXPECT_GT(closed, asked) << r.err;
        EXPECT_GT(index_of(t, "open piece: done"), closed) << r.err;
        EXPECT_GT(index_of(t, "close piece"), index_of(t, "open piece: done")) << r.err;
        expect_orderly_end(r, drive_c);
    }
}

TEST(PlayerSessionEnd, SigtermDuringStartUpAndWhileThePieceOpensEndsThePlayerInOrder) {
    struct Case {
        const char* after;  // the trace line after which the signal is sent
        std::string piece;
        bool in_start_up;   // the start-up stops at its next step, before the piece opens
    };
    const Case cases[] = {
        {"[shell] startup phase 2\n", records_piece, true},
        {"[shell] startup phase 3: stock-font cache\n", records_piece, true},
        {"[shell] startup phase 3: engine program start\n", records_piece, true},
        {"[shell] open piece intro.qpp\n", records_piece, false},
        {"[shell] open piece: libraries\n", records_piece, false},
        {"[shell] open piece: start the run\n", records_piece, false},
        {"[shell] asked: ", with_missing_library, false},
    };
    // The signals while the piece opens go to a player in a window, which nothing else ends.
    xvfb::XServer x_server;
    if (!start_x_server(&x_server)) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("SIGTERM after ") + c.after);
        signal_after_line = c.after;
        std::string drive_c;
        if (c.in_start_up) {
            // The start-up looks at the signal before each of its steps and before the piece
            // opens: it ends there, and nothing is opened.
            RunResult r = run_signalled_after_line("e2e-sigterm-start-up", c.piece, &drive_c);
            std::vector<std::string> t = trace_lines(r.err, "shell");
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
            EXPECT_EQ(count(t, "startup: the session ends"), 1u) << r.err;
            EXPECT_EQ(count(t, "shutdown"), 1u) << r.err;
            EXPECT_EQ(count(t, "shutdown done"), 1u) << r.err;
            EXPECT_EQ(r.err.find("[shell] open piece"), std::string::npos) << r.err;
            // Nothing was opened, so the user records were neither made nor changed.
            EXPECT_EQ(session_count(drive_c), -1) << r.err;
            continue;
        }
        // The signal arrives while the piece opens, before the message loop: the piece
        // opens to the end and the session then ends in order.
        RunResult r = run_signalled_after_line("e2e-sigterm-start", c.piece, &drive_c, &x_server);
        EXPECT_NE(r.err.find("[win] session ends"), std::string::npos) << r.err;
        expect_orderly_end(r, drive_c);
        EXPECT_GE(index_of(trace_lines(r.err, "shell"), "open piece: done"), 0) << r.err;
        EXPECT_GE(r.err.find("[shell] message loop\n"), trace_at_signal) << r.err;
    }
}

// A display server that takes the connection and never answers: the display's start-up
// waits in the display's libraries for as long as the player lives.
int silent_display = -1;

void terminate_once_connected(int pid) {
    pollfd p{silent_display, POLLIN, 0};
    int connection = poll(&p, 1, 60000) == 1 ? accept(silent_display, nullptr, nullptr) : -1;
    kill(pid, SIGTERM);
    // The connection stays open until the player has gone (or a hang guard passes).
    if (connection >= 0) {
        char buffer[256];
        pollfd c{connection, POLLIN, 0};
        while (poll(&c, 1, 20000) == 1 && read(connection, buffer, sizeof buffer) > 0) {
        }
        close(connection);
    }
}

TEST(PlayerSessionEnd, SigtermWhileTheDisplayStartsEndsThePlayerAtOnce) {
    silent_display = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent_display, 0);
    int display = -1;
    for (int n = 40; n < 100 && display < 0; ++n) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(6000 + n));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(silent_display, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) display = n;
    }
    ASSERT_GE(display, 0);
    ASSERT_EQ(listen(silent_display, 4), 0);
    const std::string dir = temp_dir("e2e-sigterm-display");
    const std::string drive_c = dir + "/drive_c";
    const std::string piece = make_piece(dir + "/intro.qpp", records_piece);
    RunResult r = run_program({player_path(), piece},
                              {"QUILLORA_DRIVE_C=" + drive_c, "QUILLORA_TRACE=shell,win",
                               "DISPLAY=127.0.0.1:" + std::to_string(display), "SDL_VIDEODRIVER=x11",
                               "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
                              20000, terminate_once_connected);
    close(silent_display);
    // Ended by itself, at once: not killed at the run's limit, not by the signal's default
    // action, and before any step of the start-up or the piece.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
    EXPECT_EQ(r.err.find("[shell] startup"), std::string::npos) << r.err;
    EXPECT_EQ(session_count(drive_c), -1) << r.err;
}

TEST(PlayerSessionEnd, KeysAndTheCloseCommandEndARunawayCalculation) {
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"Ctrl+Q", "key shift\nwait 300\nkey Ctrl+Q\nwait 60000\n"},
        {"Alt+F4", "key shift\nwait 300\nkey Alt+F4\nwait 60000\n"},
        {"the close message", "key shift\nwait 300\nquit\nwait 60000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = temp_dir("e2e-runaway-keys");
        const std::string drive_c = dir + "/drive_c";
        const std::string piece = make_piece(dir + "/intro.qpp", runaway_piece);
        // A calculation the keys did not stop would run into the processor-time guard,
        // which ends the player with a failure code.
        RunResult r = run_script(dir, c.script, {piece}, {"QUILLORA_DRIVE_C=" + drive_c});
        expect_orderly_end(r, drive_c);
    }
}

TEST(PlayerSessionEnd, TheSessionsEndClosesTheWindowWithoutTheClosingAboutBox) {
    // The quit the user asks for keeps the About box of its closing mode; the end of the
    // session closes at once.
    {
        const std::string dir = temp_dir("e2e-quit-about");
        const std::string drive_c = dir + "/drive_c";
        const std::string piece = make_piece(dir + "/intro.qpp", records_piece);
        RunResult r = run_script(dir, "wait 300\nquit\nwait 60000\n", {piece}, {"QUILLORA_DRIVE_C=" + drive_c});
        expect_orderly_end(r, drive_c);
        EXPECT_EQ(count(trace_lines(r.err, "shell"), "about box, closing"), 1u) << r.err;
    }
    // The signal goes to a player in a window, which waits in its loop however late it
    // comes.
    xvfb::XServer x_server;
    if (!start_x_server(&x_server)) return;
    signal_after_line = "[shell] message loop\n";
    std::string drive_c;
    RunResult r = run_signalled_after_line("e2e-sigterm-about", records_piece, &drive_c, &x_server);
    EXPECT_NE(r.err.find("[win] session ends"), std::string::npos) << r.err;
    expect_orderly_end(r, drive_c);
    EXPECT_EQ(count(trace_lines(r.err, "shell"), "about box, closing"), 0u) << r.err;
}

// The X server a player in a window shows on, killed once the player presented its first
// picture; and whether SIGTERM follows at once.
xvfb::XServer* lost_server = nullptr;
bool terminate_after_loss = false;

void kill_the_display(int pid) {
    wait_for_trace(pid, "[win] present");
    lost_server->stop(SIGKILL);
    if (terminate_after_loss) kill(pid, SIGTERM);
}

TEST(PlayerSessionEnd, APlayerWhoseDisplayGoesAwayEndsInOrder) {
    // The player finds the connection broken by itself, or the desktop's shut-down comes
    // right after: either way it says so and ends as the session's end ends it.
    for (bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "SIGTERM after the loss" : "the loss alone");
        xvfb::XServer x_server;
        if (!start_x_server(&x_server)) return;
        const std::string dir = temp_dir("e2e-display-lost");
        const std::string drive_c = dir + "/drive_c";
        const std::string piece = make_piece(dir + "/intro.qpp", records_piece);
        lost_server = &x_server;
        terminate_after_loss = terminated;
        RunResult r = run_program({player_path(), piece},
                                  {"QUILLORA_DRIVE_C=" + drive_c, "QUILLORA_TRACE=shell,win", "DISPLAY=" + x_server.display(),
                                   "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
                                  run_bound_ms, kill_the_display);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("quillora-player: the connection to the display " + x_server.display() + " was lost\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("X connection to"), std::string::npos) << "the window system's library ended it\n" << r.err;
        EXPECT_FALSE(sanitizer_report(r.err)) << r.err;
        std::vector<std::string> t = trace_lines(r.err, "shell");
        EXPECT_EQ(count(t, "shutdown"), 1u) << r.err;
        EXPECT_EQ(count(t, "shutdown done"), 1u) << r.err;
        EXPECT_EQ(session_count(drive_c), 1) << "the user records were not committed\n" << r.err;
    }
}

} // namespace
