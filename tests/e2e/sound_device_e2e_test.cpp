// A player in a window and its sound device: on a system whose device cannot be opened,
// one line of the player's own says so, and nothing of what the sound library prints
// while it looks; where it opens, the device gets the mix a headless run writes.
#include "e2e_support.h"

#include "base/bytes.h"

#include "support/test_support.h"
#include "xvfb/xserver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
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

// The 16-bit stereo frames of a sound output from `from` on.
std::vector<uint32_t> frames_of(const std::string& bytes, size_t from) {
    std::vector<uint32_t> frames;
    for (size_t at = from; at + 4 <= bytes.size(); at += 4)
        frames.push_back(get_le32(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
    return frames;
}

// The sounds of an output: the runs of frames from a sounding one to the last before 256
// silent ones (a sound's own silent frames are fewer).
std::vector<std::vector<uint32_t>> sounds_in(const std::vector<uint32_t>& frames) {
    std::vector<std::vector<uint32_t>> sounds;
    for (size_t i = 0; i < frames.size();) {
        if (frames[i] == 0) {
            ++i;
            continue;
        }
        size_t end = i, silent = 0;
        for (size_t j = i; j < frames.size() && silent < 256; ++j) {
            silent = frames[j] ? 0 : silent + 1;
            if (frames[j]) end = j + 1;
        }
        sounds.emplace_back(frames.begin() + static_cast<ptrdiff_t>(i), frames.begin() + static_cast<ptrdiff_t>(end));
        i = end;
    }
    return sounds;
}

// Processors kept busy while a test runs.
class Load {
  public:
    explicit Load(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i)
            busy_.emplace_back([this] {
                uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005u + 1442695040888963407u;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~Load() {
        stop_ = true;
        for (std::thread& t : busy_) t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> busy_;
};

TEST(SoundDevice, SoundsStartedAtAnyMomentUnderLoadPlayWholeAndBackToBackInAWindow) {
    xvfb::XServer xserver;
    if (!start_x_server(&xserver)) return;
    const std::string dir = temp_dir("e2e-sound-whole");
    // Four 22,050 Hz sounds stored MACE compressed, each of its own length after a wait of
    // its own, while the device stays open: each plays from its first frame to its last,
    // the frame after its last source frame included, exactly as in a headless run.
    std::mt19937 random(std::random_device{}());
    const auto piece_of = [&](int run) {
        std::string icons;
        for (int i = 0; i < 4; ++i) {
            const int wait = std::uniform_int_distribution<int>(50, 300)(random);
            const int ms = std::uniform_int_distribution<int>(150, 450)(random);
            icons += R"({"type": "wait", "title": "Before", "options": {"time": ")" + std::to_string(wait / 1000.0) +
                     R"("}}, {"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": )" +
                     std::to_string(ms) + R"(, "rate": 22050}, "encoding": "mace3"}}, )";
        }
        return make_piece(dir + "/mace" + std::to_string(run) + ".qpp", R"({"root": {"type": "map", "children": [)" + icons +
                                                                          R"({"type": "wait", "title": "Rest", "options": {"key": true}}]}})");
    };
    const Load load(std::max(2u, std::thread::hardware_concurrency() / 2));
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string piece = piece_of(run);
        const std::string wav = dir + "/out" + std::to_string(run) + ".wav", raw = dir + "/device" + std::to_string(run) + ".raw";
        const RunResult headless = run_script(dir, "wait 4000\nquit\n", {"--wave-out", wav, piece},
                                              {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "kernel");
        ASSERT_EQ(headless.exit_code, 0) << headless.err;
        const std::vector<std::vector<uint32_t>> expected = sounds_in(frames_of(read_file(wav), 44));
        ASSERT_EQ(expected.size(), 4u);
        const RunResult windowed = run_program({player_path(), piece},
                                               {"DISPLAY=" + xserver.display(), "QUILLORA_DRIVE_C=" + dir + "/drive_c",
                                                "QUILLORA_TRACE=kernel", "SDL_AUDIODRIVER=disk",
                                                "SDL_DISKAUDIOFILE=" + raw, "ASAN_OPTIONS=detect_leaks=0"},
                                               run_bound_ms, terminate_at_the_rest);
        ASSERT_EQ(windowed.exit_code, 0) << windowed.err;
        // The device plays silence between the sounds, as little as the rest of a period
        // when the next follows at once: each sound is found at its first sounding frame.
        const std::vector<uint32_t> played = frames_of(read_file(raw), 0);
        size_t at = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            while (at < played.size() && played[at] == 0) ++at;
            size_t same = 0;
            while (same < expected[i].size() && at + same < played.size() && played[at + same] == expected[i][same]) ++same;
            EXPECT_EQ(same, expected[i].size()) << "sound " << i << " of " << expected[i].size() << " frames, at frame "
                                                << at << " of the device's output";
            at += same;
        }
        while (at < played.size() && played[at] == 0) ++at;
        EXPECT_EQ(at, played.size()) << "the device played more";
    }
}

// The player's threads at a moment of its run, counted by the function run_program calls,
// which then ends the session.
size_t threads_counted = 0;

size_t thread_count(int pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code failed;
    const auto first = std::filesystem::directory_iterator(tasks, failed);
    return failed ? 0 : static_cast<size_t>(std::distance(first, std::filesystem::directory_iterator()));
}

void count_threads_once_the_trace_holds(int pid, const char* line) {
    wait_for_trace(pid, line);
    threads_counted = thread_count(pid);
    kill(pid, SIGTERM);
}

// A player that played a sound through ALSA (its null device, which needs no sound card)
// stops the audio once it is unused: the sound library's threads, one of which wakes ten
// times a second, end, and the player keeps as many threads as one that never played.
TEST(SoundDevice, AWindowedPlayerStopsTheAudioOnceItsSoundIsOver) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    xvfb::XServer xserver;
    std::string error;
    ASSERT_TRUE(xserver.start("1280x1024x24", &error)) << error;
    const std::string dir = temp_dir("e2e-sound-stopped");
    const std::string silent = make_piece(dir + "/silent.qpp", R"({"root": {"type": "map", "children": [
        {"type": "wait", "title": "Rest", "options": {"key": true}}]}})");
    const std::string beep = make_piece(dir + "/beep.qpp", R"({"root": {"type": "map", "children": [
        {"type": "sound", "title": "Beep", "sound": {"tone": {"hz": 880, "ms": 200, "rate": 22050}}},
        {"type": "wait", "title": "Rest", "options": {"key": true}}]}})");
    const std::vector<std::string> env = {"DISPLAY=" + xserver.display(), "QUILLORA_DRIVE_C=" + dir + "/drive_c",
                                          "QUILLORA_TRACE=kernel,win", "SDL_AUDIODRIVER=alsa", "AUDIODEV=null",
                                          "ASAN_OPTIONS=detect_leaks=0"};
    const RunResult never = run_program({player_path(), silent}, env, run_bound_ms,
                                        [](int pid) { count_threads_once_the_trace_holds(pid, " Wait \"Rest\""); });
    ASSERT_EQ(never.exit_code, 0) << never.err;
    const size_t without_sound = threads_counted;
    const RunResult played = run_program({player_path(), beep}, env, run_bound_ms, [](int pid) {
        count_threads_once_the_trace_holds(pid, "[win] audio stopped");
    });
    ASSERT_EQ(played.exit_code, 0) << played.err;
    EXPECT_NE(played.err.find(" Wait \"Rest\""), std::string::npos) << played.err;
    EXPECT_EQ(played.err.find("no sound device"), std::string::npos) << played.err;
    EXPECT_GT(without_sound, 0u);
    EXPECT_EQ(threads_counted, without_sound) << played.err;
}

} // namespace
