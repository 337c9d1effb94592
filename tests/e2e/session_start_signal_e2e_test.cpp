// A SIGTERM that reaches the player while the libraries it links with start (the display's,
// the sound's and the codecs' libraries run their constructors before any code of the
// player's own start-up) ends the player in order: it exits by itself, having started
// nothing, rather than being killed by the signal's default action.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace test_support;
using namespace e2e;

namespace {

// A library whose constructor sends the process SIGTERM. Preloaded, it runs among the
// constructors of the libraries the player links with, before the player's own.
const char* signalling_library = R"(#include <signal.h>
__attribute__((constructor)) static void terminate_while_the_libraries_start(void) { raise(SIGTERM); }
)";

} // namespace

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
