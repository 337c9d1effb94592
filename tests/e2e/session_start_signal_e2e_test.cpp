// A SIGTERM that reaches the player while the libraries it links with start ends the player
// in order: it exits by itself, having started nothing, rather than being killed by the
// signal's default action. The libraries that only some runs use are not among those the
// loader maps before the player starts: the display's and the sound's come with a window,
// the printers' only with printing. A broken pipe does not end the player.
#include "e2e_support.h"

#include "support/test_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace test_support;
using namespace e2e;

namespace {

// A library whose constructor sends the process SIGTERM. Preloaded, it runs among the
// constructors of the libraries the player links with, before the player's own.
const char* signalling_library = R"(#include <signal.h>
__attribute__((constructor)) static void terminate_while_the_libraries_start(void) { raise(SIGTERM); }
)";

// What the player has mapped, and its status, once it reached its message loop, where
// it stops itself (QUILLORA_TRACE_STOP); then it is ended.
std::string mapped_at_loop, status_at_loop;

std::string whole_file(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void read_maps_then_end(int pid) {
    wait_for_event(pid, [&] { return stopped(pid); });
    mapped_at_loop = whole_file("/proc/" + std::to_string(pid) + "/maps");
    status_at_loop = whole_file("/proc/" + std::to_string(pid) + "/status");
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
}

// Whether the status's mask of ignored signals holds SIGPIPE.
bool ignores_sigpipe(const std::string& status) {
    const size_t at = status.find("SigIgn:");
    if (at == std::string::npos) return false;
    return (std::stoull(status.substr(at + 7), nullptr, 16) >> (SIGPIPE - 1) & 1) != 0;
}

} // namespace

TEST(PlayerSessionStart, OnlyAWindowLoadsTheDisplaysLibrariesAndNoStartLoadsThePrintersOnes) {
    xvfb::XServer x_server;
    if (!start_x_server(&x_server)) return;
    const std::string dir = temp_dir("e2e-host-libraries");
    const std::string piece = make_piece(dir + "/intro.qpp");
    write_file(dir + "/script.txt", "wait 60000\n");
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=shell",
                                          "QUILLORA_TRACE_STOP=[shell] message loop", "DISPLAY=" + x_server.display(),
                                          "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool display_libraries;
    } cases[] = {{"headless", {player_path(), "--headless", "--script", dir + "/script.txt", piece}, false},
                 {"windowed", {player_path(), piece}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mapped_at_loop.clear();
        RunResult r = run_program(c.args, env, run_bound_ms, read_maps_then_end);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_NE(mapped_at_loop.find("/libc.so"), std::string::npos) << mapped_at_loop;
        EXPECT_EQ(mapped_at_loop.find("/libSDL2-2.0.so") != std::string::npos, c.display_libraries) << mapped_at_loop;
        EXPECT_EQ(mapped_at_loop.find("/libX11.so") != std::string::npos, c.display_libraries) << mapped_at_loop;
        for (const char* printing : {"/libcairo.so", "/libcups.so"})
            EXPECT_EQ(mapped_at_loop.find(printing), std::string::npos) << printing << "\n" << mapped_at_loop;
        // A write to a connection whose other end has gone fails rather than ends the player.
        EXPECT_TRUE(ignores_sigpipe(status_at_loop)) << status_at_loop;
    }
}

TEST(PlayerSessionStart, SigtermWhileTheLibrariesStartEndsThePlayerInOrder) {
    const std::string dir = temp_dir("e2e-sigterm-libraries");
    write_file(dir + "/signal.c", signalling_library);
    RunResult built = run_program(
        {QUILLORA_C_COMPILER, "-shared", "-fPIC", "-o", dir + "/libsignal.so", dir + "/signal.c"}, {});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    const std::string drive_c = dir + "/drive_c";
    const std::string piece = make_piece(dir + "/intro.qpp");
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {{"windowed", {player_path(), piece}},
                          {"headless", {player_path(), "--headless", piece}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preloaded library comes ahead of the sanitizers' runtime in the list of
        // libraries, which the runtime would otherwise refuse.
        RunResult r = run_program(c.args, {"QUILLORA_DRIVE_C=" + drive_c, "QUILLORA_TRACE=shell",
                                           "LD_PRELOAD=" + dir + "/libsignal.so", "SDL_VIDEODRIVER=dummy",
                                           "SDL_AUDIODRIVER=dummy",
                                           "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
        EXPECT_EQ(r.exit_code, 0) << "ended by the signal's default action: " << (r.exit_code == 128 + 15) << "\n"
                                  << r.err;
        EXPECT_EQ(r.err.find("[shell] startup"), std::string::npos) << r.err;
        EXPECT_EQ(session_count(drive_c), -1) << r.err;
    }
}
