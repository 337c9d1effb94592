// A player in a window and its sound device: on a system whose device cannot be opened,
// one line of the player's own says so, and nothing of what the sound library prints
// while it looks; where it opens, the device gets the mix a headless run writes.
#include "e2e_support.h"

#include "base/bytes.h"

#include "support/test_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Once the piece waits after its sounds, the session ends.
void terminate_at_the_rest(int pid) {
    wait_for_event(pid, [pid] {
        return catches_sigterm(pid) && trace_so_far(pid).find(" Wait \"Rest\"") != std::string::npos;
    });
    kill(pid, SIGTERM);
}

TEST(NoSoundDevice, AWindowedPlayerSaysSoInOneLineOfItsOwn) {
    xvfb::XServer xserver;
    if (!start_x_server(&xserver)) return;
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

// The frames of 16-bit stereo samples from `from` on, less the silent ones: the device
// plays silence where it had nothing queued, before, after or (on a machine too busy to
// feed it) within the sound.
std::vector<uint32_t> sounding_frames(const std::string& bytes, size_t from) {
    std::vector<uint32_t> frames;
    for (size_t at = from; at + 4 <= bytes.size(); at += 4)
        if (const uint32_t f = get_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + at)) frames.push_back(f);
    return frames;
}

TEST(SoundDevice, AWindowedPlayerHandsTheDeviceTheMixOfAHeadlessRun) {
    xvfb::XServer xserver;
    if (!start_x_server(&xserver)) return;
    const std::string dir = temp_dir("e2e-sound-device");
    // The Sound icon waits for its sound: the piece comes to its rest only once the device
    // took every frame and the player saw its blocks done. Two blocks of a rate the mixer
    // converts, so that the frames between them are interpolated across.
    const std::string piece = make_piece(dir + "/tone.qpp", R"({"root": {"type": "map", "children": [
        {"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": 500, "rate": 22050}}},
        {"type": "wait", "title": "Rest", "options": {"key": true}}]}})");
    const RunResult windowed = run_program({player_path(), piece},
                                           {"DISPLAY=" + xserver.display(), "QUILLORA_DRIVE_C=" + dir + "/drive_c",
                                            "QUILLORA_TRACE=kernel", "SDL_AUDIODRIVER=disk",
                                            "SDL_DISKAUDIOFILE=" + dir + "/device.raw", "ASAN_OPTIONS=detect_leaks=0"},
                                           run_bound_ms, terminate_at_the_rest);
    ASSERT_EQ(windowed.exit_code, 0) << windowed.err;
    const RunResult headless = run_script(dir, "wait 1500\nquit\n", {"--wave-out", dir + "/out.wav", piece},
                                          {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
    ASSERT_EQ(headless.exit_code, 0) << headless.err;
    const std::vector<uint32_t> expected = sounding_frames(read_file(dir + "/out.wav"), 44);
    EXPECT_GT(expected.size(), 44100u * 4 / 10);
    EXPECT_TRUE(sounding_frames(read_file(dir + "/device.raw"), 0) == expected) << windowed.err;
}

} // namespace
