// A player in a window on a system whose sound device cannot be opened: one line of the
// player's own says so, and nothing of what the sound library prints while it looks.
#include "e2e_support.h"

#include "support/test_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Once the piece waits after its sound, the session ends.
void terminate_at_the_rest(int pid) {
    wait_for_event(pid, [pid] {
        return catches_sigterm(pid) && trace_so_far(pid).find("[kernel] enter 9 Wait \"Rest\"") != std::string::npos;
    });
    kill(pid, SIGTERM);
}

TEST(NoSoundDevice, AWindowedPlayerSaysSoInOneLineOfItsOwn) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    xvfb::XServer xserver;
    std::string error;
    ASSERT_TRUE(xserver.start("1280x1024x24", &error)) << error;
    const std::string dir = temp_dir("e2e-no-sound-device");
    // Two sounds: the device is looked for at each, and the line comes once.
    const std::string piece = make_piece(dir + "/tone.qpp", R"({"root": {"type": "map", "children": [
        {"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": 200, "rate": 22050}}},
        {"type": "sound", "title": "Again", "sound": {"tone": {"hz": 882, "ms": 200, "rate": 22050}}},
        {"type": "wait", "title": "Rest", "options": {"key": true}}]}})");
    // The sound library's device of a name no system has: it cannot be opened, and the
    // library complains about it on stderr.
    const RunResult r = run_program({player_path(), piece},
                                    {"DISPLAY=" + xserver.display(), "QUILLORA_DRIVE_C=" + dir + "/drive_c",
                                     "QUILLORA_TRACE=kernel", "SDL_AUDIODRIVER=alsa", "AUDIODEV=quillora-no-such-device",
                                     "ASAN_OPTIONS=detect_leaks=0"},
                                    run_bound_ms, terminate_at_the_rest);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "quillora-player: no sound device could be opened"), 1u) << r.err;
    EXPECT_EQ(occurrences(r.err, "ALSA lib"), 0u) << r.err;
    EXPECT_NE(r.err.find("[kernel] enter 9 Wait \"Rest\""), std::string::npos) << r.err;
}

} // namespace
