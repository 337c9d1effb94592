// The whole player, run headless with scripts (and once in a real window under Xvfb).
#include "e2e_support.h"
#include "support/test_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace test_support;
using namespace e2e;

namespace {

TEST(PlayerShell, StartsShowsTheScreenAndShutsDownOnceInOrder) {
    std::string dir = temp_dir("e2e-start");
    std::string piece = make_piece(dir + "/intro.qpp");
    RunResult r = run_script(dir, "wait 100\nscreenshot " + dir + "/out.png\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image img;
    ASSERT_TRUE(read_png(dir + "/out.png", &img));
    EXPECT_EQ(img.width, 1024);
    EXPECT_EQ(img.height, 768);
    EXPECT_EQ(img.at(20, 20), 0x008080u);  // the desktop, outside the centred window
    std::vector<std::string> t = trace_lines(r.err, "shell");
    long p1 = index_of(t, "startup phase 1"), p2 = index_of(t, "startup phase 2"), p3 = index_of(t, "startup phase 3");
    long loop = index_of(t, "message loop"), down = index_of(t, "shutdown");
    ASSERT_GE(p1, 0);
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    EXPECT_LT(p3, loop);
    EXPECT_LT(loop, down);
    EXPECT_EQ(count(t, "shutdown"), 1u);
    EXPECT_EQ(count(t, "shutdown done"), 1u);
}

TEST(PlayerShell, TheEndOfTheScriptClosesThePlayer) {
    std::string dir = temp_dir("e2e-end");
    std::string piece = make_piece(dir + "/intro.qpp");
    RunResult r = run_script(dir, "# nothing but a wait\nwait 10\n",
                             {"--screenshot", dir + "/exit.png", "--screen", "640x480x8", piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Image img;
    ASSERT_TRUE(read_png(dir + "/exit.png", &img));
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 480);
    EXPECT_EQ(img.at(10, 10), 0x008080u);
}

TEST(PlayerShell, ScriptErrorsNameTheLine) {
    std::string dir = temp_dir("e2e-error");
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"wait 10\nclick 10\n", "line 2: click takes X Y"},
        {"key Ctrl+Nothing\n", "line 1: unknown key"},
        {"\n\nfly 1 2\n", "line 3: unknown command 'fly'"},
        {"wait -5\n", "line 1: wait takes"},
        {"wait 3000000000\n", "line 1: wait takes a number of milliseconds from 0 to 2147483647"},
    };
    for (const Case& c : cases) {
        RunResult r = run_script(dir, c.script);
        EXPECT_NE(r.exit_code, 0) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// A file of the run's output that cannot be written fails the run with a line that says
// which and why: the reason the system gave when the write failed, though the run did
// much after it (the wave output is written as a sound plays, long before the end) and
// made drive C:.
TEST(PlayerShell, AnOutputFileThatCannotBeWrittenFailsTheRunAndSaysWhy) {
    const std::string dir = temp_dir("e2e-shot");
    const std::string piece = make_piece(dir + "/intro.qpp");
    const std::string tone = make_piece(dir + "/tone.qpp", R"({"root": {"type": "map", "children": [
        {"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": 500, "rate": 22050}}},
        {"type": "wait", "title": "Rest", "options": {"key": true}}]}})");
    const std::string missing = dir + "/no/such/folder";
    const struct {
        const char* name;
        std::string script;
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {"script screenshot", "screenshot " + missing + "/x.png\n", {piece},
         "quillora-player: script line 1: cannot write the screenshot " + missing + "/x.png: no such file or directory\n"},
        {"screenshot at the end", "wait 100\n", {"--screenshot", missing + "/x.png", piece},
         "quillora-player: cannot write the screenshot " + missing + "/x.png: no such file or directory\n"},
        {"wave output", "wait 1500\n", {"--wave-out", missing + "/out.wav", tone},
         "quillora-player: cannot write the wave output " + missing + "/out.wav: no such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir + "/drive_c");
        const std::vector<std::string>& options = c.options;
        const RunResult r = run_script(dir, c.script, options, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::is_directory(dir + "/drive_c/WINDOWS")) << "the run made drive C:";
    }
}

TEST(PlayerShell, AFatalErrorShutsDownOnceAndExitsNonZero) {
    struct Case {
        const char* step;
        const char* report;
        bool log;
    } cases[] = {
        {"settings file", "main2_w, 207", false},
        {"main window", "main2_w, 222", true},
        {"loaded-record table", "main2_w, 222", false},
    };
    for (const Case& c : cases) {
        std::string dir = temp_dir("e2e-fatal");
        std::string drive_c = dir + "/drive_c";
        std::filesystem::create_directories(drive_c + "/WINDOWS");
        write_file(drive_c + "/WINDOWS/Q35W.INI", std::string("[Debug]\r\nShowErrors=") + (c.log ? "Yes" : "no") + "\r\n");
        // The report waits in its message box until Enter closes it.
        RunResult r = run_script(dir, "wait 10\nscreenshot " + dir + "/report.png\nkey Enter\n", {},
                                 {std::string("QUILLORA_FAIL_STEP=") + c.step, "QUILLORA_DRIVE_C=" + drive_c});
        EXPECT_NE(r.exit_code, 0) << c.step;
        EXPECT_NE(r.err.find(std::string("Internal Error: ") + c.report), std::string::npos) << r.err;
        std::vector<std::string> t = trace_lines(r.err, "shell");
        EXPECT_EQ(count(t, "shutdown"), 1u) << c.step;
        EXPECT_EQ(count(t, "shutdown done"), 1u) << c.step;
        EXPECT_EQ(count(t, "message loop"), 0u);
        Image report;
        ASSERT_TRUE(read_png(dir + "/report.png", &report));
        EXPECT_NE(report.at(report.width / 2, report.height / 2), 0x008080u) << "no message box in the middle";
        std::string log = read_file(drive_c + "/WINDOWS/Q3W.LOG");
        if (c.log) EXPECT_NE(log.find(std::string("+++ Internal Error: ") + c.report), std::string::npos) << log;
        else EXPECT_TRUE(log.empty()) << log;
    }
}

TEST(PlayerShell, UnknownOptionsAreRefused) {
    RunResult r = run_program({player_path(), "--fly"}, {});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("unknown option --fly"), std::string::npos);
}

// The signal goes out once the start-up is over: the message loop runs, or the box that a
// failed open shows is up (a signal during the start-up would end it before the piece opens).
void terminate_after_start(int pid) {
    // Until the player catches the signal its descriptor 2 may still be the test's own.
    wait_for_event(pid, [pid] {
        if (!catches_sigterm(pid)) return false;
        const std::string trace = trace_so_far(pid);
        return trace.find("[shell] message loop\n") != std::string::npos ||
               trace.find("[shell] message 15") != std::string::npos;
    });
    kill(pid, SIGTERM);
}

// A real window under an X server of the test's own (Xvfb): the player opens it, and
// ends its session on SIGTERM with the shut-down run once.
class PlayerWindow : public ::testing::Test {
  protected:
    // A server that cannot be had skips or fails the test before its body runs.
    void SetUp() override { start_x_server(&xserver); }
    // The player in a window, given SIGTERM a while after it starts (by `end`, when
    // given); `more_env` adds to or overrides its environment.
    RunResult run_in_window(const std::string& dir, const std::string& piece, std::vector<std::string> more_env = {},
                            void (*end)(int pid) = terminate_after_start) {
        std::string screen = "DISPLAY=" + xserver.display();
        // The display libraries keep memory of their own to the end of the process; the
        // player's own leaks are checked by every headless run.
        std::vector<std::string> env = {screen, "QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=shell,win",
                                        "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), more_env.begin(), more_env.end());
        return run_program({player_path(), "--screenshot", dir + "/window.png", piece}, env, run_bound_ms, end);
    }
    xvfb::XServer xserver;
};

TEST_F(PlayerWindow, OpensAnSdlWindowAndEndsTheSessionOnSigterm) {
    std::string dir = temp_dir("e2e-window");
    std::string piece = make_piece(dir + "/intro.qpp");
    RunResult r = run_in_window(dir, piece);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[win] session ends"), std::string::npos) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_EQ(count(t, "shutdown"), 1u);
    // The virtual screen is the desktop's; the piece's window stands on its desktop.
    Image img;
    ASSERT_TRUE(read_png(dir + "/window.png", &img));
    EXPECT_EQ(img.width, 1280);
    EXPECT_EQ(img.height, 1024);
    EXPECT_EQ(img.at(20, 20), 0x008080u);
}

TEST_F(PlayerWindow, SigtermWhileTheCannotBeOpenedBoxIsUpEndsTheBoxThenThePlayer) {
    // An empty file and a damaged one: the opener's message box is up when the signal
    // comes. The box ends, the opener unwinds, and only then does the session end.
    for (const char* bytes : {"", "WPCR not a piece at all"}) {
        SCOPED_TRACE(std::string("piece bytes: ") + bytes);
        std::string dir = temp_dir("e2e-window-box");
        std::string piece = dir + "/broken.qpp";
        write_file(piece, bytes);
        RunResult r = run_in_window(dir, piece);
        EXPECT_EQ(r.exit_code, 3) << r.err;  // the piece did not open
        EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
        std::vector<std::string> t = trace_lines(r.err, "shell");
        size_t box = r.err.find("[shell] message 15");
        size_t ends = r.err.find("[win] session ends");
        ASSERT_NE(box, std::string::npos) << r.err;
        ASSERT_NE(ends, std::string::npos) << r.err;
        EXPECT_LT(box, ends);
        EXPECT_EQ(count(t, "shutdown"), 1u) << r.err;
        EXPECT_EQ(count(t, "shutdown done"), 1u) << r.err;
    }
}

// Once the message loop runs, the signal goes out when the piece has entered its last
// icon (or when the wait's bound gives up on it, and the test fails).
void terminate_after_the_last_icon(int pid) {
    wait_for_trace(pid, "[shell] message loop\n");
    wait_for_event(pid, [pid] { return trace_so_far(pid).find("Wait \"Last\"") != std::string::npos; });
    kill(pid, SIGTERM);
}

// With nothing coming from the window system (no window manager, no user), the piece runs
// on from icon to icon by itself: the loop's wake that falls due during a long step brings
// it back to the engine.
TEST_F(PlayerWindow, APieceRunsOnByItselfWhenNothingComesFromTheWindowSystem) {
    std::string dir = temp_dir("e2e-window-run-on");
    std::string shapes;
    for (int i = 0; i < 200; ++i)
        shapes += std::string(i ? "," : "") + R"({"fill_color": "#)" + (i % 2 ? "FF0000" : "0000FF") + R"("}, {"oval": [)" +
                  std::to_string(i % 20 * 30) + ", " + std::to_string(i / 20 * 40) + ", " + std::to_string(i % 20 * 30 + 200) +
                  ", " + std::to_string(i / 20 * 40 + 200) + "]}";
    std::string piece = make_piece(dir + "/intro.qpp", R"({"root": {"type": "map", "children": [
        {"type": "display", "title": "Shapes", "graphics": {"elements": [)" + shapes + R"(]}},
        {"type": "display", "title": "Second"},
        {"type": "wait", "title": "Last", "options": {"key": true}}]}})");
    RunResult r = run_in_window(dir, piece, {"QUILLORA_TRACE=shell,win,kernel"}, terminate_after_the_last_icon);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> t = trace_lines(r.err, "kernel");
    EXPECT_GE(index_of(t, "enter 7 Display \"Shapes\""), 0) << r.err;
    EXPECT_GE(index_of(t, "enter 9 Wait \"Last\""), 0) << r.err;
}

// The file of SDL's disk audio driver. It writes in real time from the moment the
// device opens: the player gets its signal once it catches it and the file holds a
// second (the sound and the silence after it), however long that takes to come.
std::string device_file;
void terminate_after_a_second_of_sound(int pid) {
    wait_for_event(pid, [pid] {
        std::error_code missing;
        const uintmax_t size = std::filesystem::file_size(device_file, missing);
        return catches_sigterm(pid) && !missing && size >= 176400u;
    });
    kill(pid, SIGTERM);
}

// A Sound icon in a window plays through SDL's audio device (44,100 frames a second of
// 16-bit stereo), here its disk driver.
TEST_F(PlayerWindow, ASoundInAWindowReachesTheAudioDevice) {
    std::string dir = temp_dir("e2e-window-sound");
    std::string piece = make_piece(dir + "/tone.qpp", R"({"root": {"type": "map", "children": [
        {"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": 300, "rate": 22050}}},
        {"type": "wait", "title": "Rest", "options": {"key": true}}]}})");
    device_file = dir + "/device.raw";
    RunResult r = run_in_window(dir, piece, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device_file},
                                terminate_after_a_second_of_sound);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string bytes = read_file(device_file);
    ASSERT_GE(bytes.size(), 4u * 13230) << "the device got less than the sound";
    size_t sounding = 0, crossings = 0, uneven = 0;
    int16_t before = 0;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const auto left = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
        const auto right = static_cast<int16_t>(static_cast<uint8_t>(bytes[at + 2]) | static_cast<uint8_t>(bytes[at + 3]) << 8);
        uneven += left != right;
        if (left == 0) continue;
        ++sounding;
        if (before != 0 && (left < 0) != (before < 0)) ++crossings;
        before = left;
    }
    EXPECT_EQ(uneven, 0u) << "a mono sound plays on both sides";
    // 300 ms of sound (13,230 frames), crossing zero twice in each of its 132 periods.
    EXPECT_NEAR(static_cast<double>(sounding), 13230.0, 700.0);
    EXPECT_NEAR(static_cast<double>(crossings), 264.0, 15.0);
}

} // namespace
