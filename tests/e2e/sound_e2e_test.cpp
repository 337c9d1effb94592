// Sound icons played by the whole player, headless: what they play is read back from the
// wave output, whose frame n is what played n / 44.1 ms into the run (44,100 frames a
// second of 16-bit stereo).
#include "e2e/e2e_support.h"
#include "e2e/stage_shot.h"
#include "base/bytes.h"
#include "media/mace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace e2e;
using test_support::Image;
using test_support::read_file;
using test_support::read_png;
using test_support::RunResult;
using test_support::temp_dir;

namespace {

constexpr double FRAMES_PER_MS = 44.1;

const char* red = R"({"type": "display", "title": "Red", "graphics": {"elements": [
    {"pen": false}, {"fill_color": "#FF0000"}, {"rect": [0, 0, 100, 100]}]}})";

std::string sound_piece_of(const std::string& icons, const std::string& variables = "[]") {
    return R"({"variables": )" + variables + R"(, "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)" +
           std::string(stage_display) + ", " + icons + "]}}";
}

// A Sound icon of a tone with options (a JSON object's members, may be empty).
std::string sound_icon(const std::string& title, const std::string& tone, const std::string& options = "",
                       const std::string& encoding = "pcm") {
    return R"({"type": "sound", "title": ")" + title + R"(", "sound": {"tone": )" + tone + R"(, "encoding": ")" + encoding +
           R"("}, "options": {)" + options + "}}";
}

struct SoundRun {
    RunResult result;
    std::vector<int16_t> wave;  // left, right, left, right ...
    std::string dir;
    size_t frames() const { return wave.size() / 2; }
    // The first and last frames that are not silent; -1 when all are.
    long first_sound() const {
        for (size_t i = 0; i < frames(); ++i)
            if (wave[2 * i] || wave[2 * i + 1]) return static_cast<long>(i);
        return -1;
    }
    long last_sound() const {
        for (size_t i = frames(); i-- > 0;)
            if (wave[2 * i] || wave[2 * i + 1]) return static_cast<long>(i);
        return -1;
    }
};

// Runs the piece headless with the script; `settings` is the text of the settings file.
SoundRun run_sound_piece(const std::string& name, const std::string& json, const std::string& script,
              std::vector<std::string> extra = {}, const std::string& settings = "") {
    SoundRun run;
    run.dir = temp_dir(name);
    if (!settings.empty()) test_support::write_file(run.dir + "/drive_c/WINDOWS/Q35W.INI", settings);
    const std::string piece = make_piece(run.dir + "/piece.qpp", json);
    extra.insert(extra.end(), {"--wave-out", run.dir + "/out.wav", piece});
    std::string text = script;
    for (size_t at; (at = text.find("DIR/")) != std::string::npos;) text.replace(at, 4, run.dir + "/");
    run.result = run_script(run.dir, text, extra, {"QUILLORA_DRIVE_C=" + run.dir + "/drive_c"}, "kernel");
    const std::string file = read_file(run.dir + "/out.wav");
    for (size_t at = 44; at + 2 <= file.size(); at += 2)
        run.wave.push_back(static_cast<int16_t>(get_le16(reinterpret_cast<const uint8_t*>(file.data()) + at)));
    return run;
}

// The sample bytes of the first Sound icon of a description, as the builder stored them.
std::vector<uint8_t> stored_samples(const std::string& json) {
    builder::PieceDescription d;
    std::string error;
    EXPECT_TRUE(builder::parse_description(json, &d, &error)) << error;
    std::vector<uint8_t> out;
    for (const auto& icon : d.root->children)
        if (!icon->chunk_records.empty()) {
            for (size_t i = 1; i < icon->chunk_records.size(); ++i)
                out.insert(out.end(), icon->chunk_records[i].begin(), icon->chunk_records[i].end());
            break;
        }
    return out;
}

bool red_shown(const std::string& png) {
    Image image;
    if (!read_png(png, &image)) return false;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) == 0xFF0000) return true;
    return false;
}

} // namespace

TEST(SoundEndToEnd, AWaitingSoundDelaysTheNextIconAndAConcurrentOneDoesNot) {
    struct Case {
        const char* concurrency;
        bool red_at_500;
    } cases[] = {{"wait", false}, {"concurrent", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.concurrency);
        const std::string icons = sound_icon("Tone", R"({"hz": 441, "ms": 1000, "rate": 22050})",
                                             std::string(R"("concurrency": ")") + c.concurrency + "\"") + ", " + red;
        SoundRun run = run_sound_piece(std::string("e2e-sound-") + c.concurrency, sound_piece_of(icons),
                            "wait 500\nscreenshot DIR/a.png\nwait 1000\nscreenshot DIR/b.png\nquit\n");
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_EQ(red_shown(run.dir + "/a.png"), c.red_at_500);
        EXPECT_TRUE(red_shown(run.dir + "/b.png"));
        // A second of sound, wherever it began.
        const long first = run.first_sound(), last = run.last_sound();
        ASSERT_GE(first, 0);
        EXPECT_NEAR(static_cast<double>(last - first), 44100.0, 10.0);
    }
}

TEST(SoundEndToEnd, ASoundStartsAtTheVirtualTimeItsIconIsEntered) {
    const std::string wait = R"({"type": "wait", "title": "Pause", "options": {"time": 1}})";
    SoundRun run = run_sound_piece("e2e-sound-start", sound_piece_of(wait + ", " + sound_icon("Tone", R"({"hz": 441, "ms": 300, "rate": 44100})")),
                        "wait 2000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const double at_ms = run.first_sound() / FRAMES_PER_MS;
    EXPECT_GE(at_ms, 1000.0);
    EXPECT_LT(at_ms, 1100.0);
}

TEST(SoundEndToEnd, A44100HzStereoSoundPlaysBitExactAndRepeatsItsTimes) {
    // 1014 frames: no multiple of a buffer, so each pass wraps inside one.
    const std::string json = sound_piece_of(sound_icon("Tone", R"({"hz": 700, "ms": 23, "rate": 44100, "channels": 2})",
                                                 R"("play": "times", "times": 3)"));
    SoundRun run = run_sound_piece("e2e-sound-exact", json, "wait 1000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const std::vector<uint8_t> samples = stored_samples(json);
    const size_t frames = samples.size() / 4;
    ASSERT_GT(frames, 1000u);
    // The tone's first sample is 0: the sound begins one frame before the first sound.
    const long first = run.first_sound() - 1;
    ASSERT_GE(first, 0);
    ASSERT_GE(run.frames(), static_cast<size_t>(first) + 3 * frames);
    for (size_t pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < frames; ++i)
            for (int side = 0; side < 2; ++side)
                ASSERT_EQ(run.wave[2 * (first + pass * frames + i) + side],
                          static_cast<int16_t>(get_le16(samples.data() + 4 * i + 2 * side)))
                    << "pass " << pass << " frame " << i;
    for (size_t i = first + 3 * frames; i < run.frames(); ++i) ASSERT_EQ(run.wave[2 * i], 0) << i;
}

TEST(SoundEndToEnd, ALongStereoSoundPlaysItsSamplesWithoutAGapAtEveryBufferSize) {
    // A second of 44.1 kHz stereo fills many buffers: they play one after another, the
    // first ones written together as much as those written as others played.
    const char* settings[] = {"", "[SoundBuffers]\nbuffer.count=8\nbuffer.size=4096\n",
                              "[SoundBuffers]\nbuffer.count=32\nbuffer.size=1024\n",
                              "[SoundBuffers]\nbuffer.count=4\nbuffer.size=12000\n"};
    const std::string json = sound_piece_of(sound_icon("Tone", R"({"hz": 441, "ms": 1000, "rate": 44100, "channels": 2})"));
    const std::vector<uint8_t> samples = stored_samples(json);
    const size_t frames = samples.size() / 4;
    ASSERT_GE(frames, 44000u);
    for (const char* ini : settings) {
        SCOPED_TRACE(ini);
        SoundRun run = run_sound_piece("e2e-sound-no-gap", json, "wait 2000\nquit\n", {}, ini);
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        // The tone's first sample is 0: the sound begins one frame before the first sound.
        const long first = run.first_sound() - 1;
        ASSERT_GE(first, 0);
        ASSERT_GE(run.frames(), static_cast<size_t>(first) + frames);
        size_t wrong = 0, first_wrong = frames;
        for (size_t i = 0; i < frames; ++i)
            for (int side = 0; side < 2; ++side)
                if (run.wave[2 * (first + i) + side] != static_cast<int16_t>(get_le16(samples.data() + 4 * i + 2 * side))) {
                    ++wrong;
                    first_wrong = std::min(first_wrong, i);
                }
        EXPECT_EQ(wrong, 0u) << "from frame " << first_wrong;
    }
}

TEST(SoundEndToEnd, ASoundAbove44100HzPlaysTheBlendOfItsSamplesAtEveryStreamFrame) {
    // Stream frame n of the output lies at source frame n x rate / 44100 of the sound: it
    // is the frame before plus that part of the way to the frame after (32 bits of
    // fraction to the step, 16 to the blend, rounded down), across every buffer's end.
    for (const int rate : {48000, 56000, 64000, 96000, 128000}) {
        SCOPED_TRACE(rate);
        const std::string json = sound_piece_of(sound_icon(
            "Tone", R"({"hz": 997, "ms": 700, "rate": )" + std::to_string(rate) + R"(, "channels": 2})"));
        SoundRun run = run_sound_piece("e2e-sound-blend-" + std::to_string(rate), json, "wait 1500\nquit\n");
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        const std::vector<uint8_t> samples = stored_samples(json);
        const size_t frames = samples.size() / 4;
        ASSERT_GT(frames, static_cast<size_t>(rate) / 2);
        const auto sample = [&](size_t i, int side) { return static_cast<int16_t>(get_le16(samples.data() + 4 * i + 2 * side)); };
        // The tone's first sample is 0 and its second is not: the sound begins one frame
        // before the first sound.
        const long first = run.first_sound() - 1;
        ASSERT_GE(first, 0);
        const uint64_t step = (static_cast<uint64_t>(rate) << 32) / 44100;
        size_t wrong = 0, first_wrong = 0, checked = 0;
        for (uint64_t n = 0;; ++n) {
            const uint64_t at = n * step;
            const size_t i = static_cast<size_t>(at >> 32);
            if (i + 1 >= frames) break;
            const double part = static_cast<double>((at >> 16) & 0xFFFF) / 65536.0;
            ASSERT_LT(2 * (first + n) + 1, run.wave.size());
            for (int side = 0; side < 2; ++side) {
                const int due = sample(i, side) + static_cast<int>(std::floor((sample(i + 1, side) - sample(i, side)) * part));
                if (run.wave[2 * (first + n) + side] != due && wrong++ == 0) first_wrong = static_cast<size_t>(n);
            }
            ++checked;
        }
        EXPECT_GT(checked, static_cast<size_t>(44100 * 6 / 10));
        EXPECT_EQ(wrong, 0u) << "from stream frame " << first_wrong;
    }
}

TEST(SoundEndToEnd, TheWaveOutputHoldsNoMoreInMemoryForManySoundsThanForOne) {
    // A 300 ms tone played once, and forty times over: the wave file grows with the sound,
    // what the output keeps in memory meanwhile does not.
    const auto held = [](int times) {
        const std::string json = sound_piece_of(sound_icon("Tone", R"({"hz": 441, "ms": 300, "rate": 22050})",
                                                     R"("play": "times", "times": )" + std::to_string(times)));
        const std::string dir = temp_dir("e2e-sound-held-" + std::to_string(times));
        const std::string piece = make_piece(dir + "/piece.qpp", json);
        const RunResult r = run_script(dir, "wait " + std::to_string(300 * times + 500) + "\nquit\n",
                                       {"--wave-out", dir + "/out.wav", piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "win");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        unsigned long long bytes = 0, most = 0;
        for (const std::string& line : trace_lines(r.err, "win"))
            std::sscanf(line.c_str(), "wave output: %llu bytes, at most %llu held in memory", &bytes, &most);
        EXPECT_EQ(bytes + 44, read_file(dir + "/out.wav").size()) << r.err;
        EXPECT_GE(bytes, static_cast<unsigned long long>(176.4 * 300 * times));
        return most;
    };
    // The stream is fed a tenth of a second ahead: no more than what has not played of it
    // is held, however long the run's sound.
    const unsigned long long bound = 44100 * 4 / 5;
    const unsigned long long once = held(1), often = held(40);
    EXPECT_GT(once, 0u);
    EXPECT_LE(once, bound);
    EXPECT_LE(often, bound);
}

TEST(SoundEndToEnd, AMaceSoundPlaysWhatTheDecoderMakesOfIt) {
    for (const char* encoding : {"mace3", "mace6"}) {
        SCOPED_TRACE(encoding);
        const std::string json = sound_piece_of(sound_icon("Tone", R"({"hz": 300, "ms": 200, "rate": 44100, "bits": 8})", "", encoding));
        SoundRun run = run_sound_piece(std::string("e2e-sound-") + encoding, json, "wait 1000\nquit\n");
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        const std::vector<uint8_t> stored = stored_samples(json);
        ASSERT_EQ(mace_load_tables(), 0);
        const bool three = encoding[4] == '3';
        std::vector<uint8_t> decoded(stored.size() * (three ? 3 : 6));
        if (three) mace_decode_3to1(stored.data(), decoded.data(), static_cast<int32_t>(stored.size() / 2), nullptr, nullptr, 1, 1);
        else mace_decode_6to1(stored.data(), decoded.data(), static_cast<int32_t>(stored.size()), nullptr, nullptr, 1, 1);
        // The decoded samples begin where the wave output first differs from silence.
        long first = -1;
        for (size_t i = 0; i < decoded.size() && first < 0; ++i)
            if (decoded[i] != 128) first = run.first_sound() - static_cast<long>(i);
        ASSERT_GE(first, 0);
        for (size_t i = 0; i < decoded.size(); ++i) {
            const int16_t expected = static_cast<int16_t>((decoded[i] - 128) * 256);
            ASSERT_EQ(run.wave[2 * (first + i)], expected) << i;
            ASSERT_EQ(run.wave[2 * (first + i) + 1], expected) << i;
        }
        // A tone's round trip stays near it.
        double error = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            const double tone = 127 * 0.5 * std::sin(2 * M_PI * 300 * static_cast<double>(i) / 44100);
            error += std::abs((decoded[i] - 128) - tone);
        }
        EXPECT_LT(error / static_cast<double>(decoded.size()), 12.0);
    }
}

TEST(SoundEndToEnd, AnUntilSoundStopsWhenACalculationMakesItsConditionTrue) {
    const std::string icons = sound_icon("Tone", R"({"hz": 441, "ms": 5000, "rate": 22050})",
                                         R"("play": "until", "until": "stop = 1", "concurrency": "concurrent")") +
                              R"(, {"type": "wait", "title": "Pause", "options": {"time": "0.5"}},
                                  {"type": "calc", "title": "Stop", "calc": "stop := 1"})";
    SoundRun run = run_sound_piece("e2e-sound-until", sound_piece_of(icons, R"([{"name": "stop", "value": 0}])"), "wait 3000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const double length_ms = (run.last_sound() - run.first_sound()) / FRAMES_PER_MS;
    EXPECT_GE(length_ms, 450.0);
    // The stop takes back what the output had handed on ahead: the sound ends at once.
    EXPECT_LT(length_ms, 550.0);
}

TEST(SoundEndToEnd, APerpetualSoundStartsWhenItsConditionBecomesTrue) {
    const std::string icons = sound_icon("Tone", R"({"hz": 441, "ms": 300, "rate": 22050})",
                                         R"("concurrency": "perpetual", "condition": "go = 1")") +
                              R"(, {"type": "wait", "title": "Pause", "options": {"time": 1}},
                                  {"type": "calc", "title": "Go", "calc": "go := 1"})";
    SoundRun run = run_sound_piece("e2e-sound-perpetual", sound_piece_of(icons, R"([{"name": "go", "value": 0}])"), "wait 3000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const double start_ms = run.first_sound() / FRAMES_PER_MS;
    EXPECT_GE(start_ms, 1000.0);
    EXPECT_LT(start_ms, 1200.0);
    EXPECT_NEAR((run.last_sound() - run.first_sound()) / FRAMES_PER_MS, 300.0, 5.0);
}

TEST(SoundEndToEnd, ARateOf200PlaysTwiceAsFastAlsoOnADeviceWithoutRates) {
    struct Case {
        const char* name;
        std::vector<std::string> switches;
    } cases[] = {{"rates", {}}, {"fallback", {"--fixed-playback-rate"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = sound_piece_of(
            R"({"type": "sound", "title": "Tone", "sound": {"tone": {"hz": 441, "ms": 1000, "rate": 22050}, "rate_code": 4},
                "options": {"rate": 200}})");
        SoundRun run = run_sound_piece(std::string("e2e-sound-rate-") + c.name, json, "wait 2000\nquit\n", c.switches);
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_NEAR((run.last_sound() - run.first_sound()) / FRAMES_PER_MS, 500.0, 5.0);
    }
}

TEST(SoundEndToEnd, ASoundThatWaitsForThePreviousOneFollowsIt) {
    const std::string icons =
        sound_icon("First", R"({"hz": 441, "ms": 600, "rate": 22050})", R"("concurrency": "concurrent")") + ", " +
        R"({"type": "sound", "title": "Second", "sound": {"tone": {"hz": 882, "ms": 400, "rate": 22050}},
            "options": {"wait_previous": true, "concurrency": "concurrent"}, "calc": "after := SoundPlaying + 1"}, )" +
        red;
    SoundRun run = run_sound_piece("e2e-sound-previous", sound_piece_of(icons, R"([{"name": "after", "value": 0}])"),
                        "wait 300\nscreenshot DIR/a.png\nwait 1500\nscreenshot DIR/b.png\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    // The icons after it wait with it; the second sound plays when the first has ended.
    EXPECT_FALSE(red_shown(run.dir + "/a.png"));
    EXPECT_TRUE(red_shown(run.dir + "/b.png"));
    EXPECT_NEAR((run.last_sound() - run.first_sound()) / FRAMES_PER_MS, 1000.0, 120.0);
}

TEST(SoundEndToEnd, WithoutADeviceTheErrorIsShownOnceAndThenSuppressed) {
    const std::string icons = sound_icon("One", R"({"ms": 100})") + ", " + sound_icon("Two", R"({"ms": 100})");
    SoundRun run = run_sound_piece("e2e-sound-no-device", sound_piece_of(icons), "wait 200\nkey Tab\nkey Enter\nwait 500\nquit\n", {"--no-sound-device"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const std::string& err = run.result.err;
    const std::string text = "A problem was encountered while trying to play the sound in icon \"One\".  The internal sound "
                             "driver reports the following error:  \"no device driver is present\".";
    EXPECT_NE(err.find(text), std::string::npos) << err;
    EXPECT_EQ(err.find("in icon \"Two\""), std::string::npos) << err;
    // The wave output keeps its format, 44,100 frames a second of 16-bit stereo, silent
    // for the whole run.
    const std::string file = read_file(run.dir + "/out.wav");
    ASSERT_GE(file.size(), 44u);
    const auto* header = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_EQ(get_le16(header + 22), 2);
    EXPECT_EQ(get_le32(header + 24), 44100u);
    EXPECT_EQ(get_le16(header + 34), 16);
    EXPECT_GE(run.frames(), static_cast<size_t>(44.1 * 700));
    EXPECT_LT(run.first_sound(), 0);
}

TEST(SoundEndToEnd, NoTimesAndAHeaderOfAnotherVersionPlayNothingAndDoNotWait) {
    // Times 0 plays nothing; a header of version 2 (a raw record named by the chunk list)
    // is reported and skipped. Neither keeps the next icon waiting.
    std::string hex = "02 00 00 40 00 00 10 00 00 00";
    for (int i = 10; i < 48; ++i) hex += " 00";
    const std::string icons = sound_icon("None", R"({"ms": 500})", R"("play": "times", "times": 0)") +
                              R"(, {"type": "sound", "title": "Old", "group": [{"tag": 35, "u32": [2, 0, 3000]}]}, )" + red;
    const std::string json = R"({"records": [{"number": 3000, "hex": ")" + hex + R"("}], )" + sound_piece_of(icons).substr(1);
    SoundRun run = run_sound_piece("e2e-sound-nothing", json, "wait 300\nscreenshot DIR/a.png\nkey Enter\nwait 300\nscreenshot DIR/b.png\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    const std::string text = "The internal sound driver reports the following error:  \"bad sound driver interface version\".";
    const size_t at = run.result.err.find(text);
    EXPECT_NE(at, std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find(text, at + 1), std::string::npos) << "reported more than once";
    EXPECT_TRUE(red_shown(run.dir + "/b.png"));
    // Only the message box's beep plays.
    EXPECT_LT((run.last_sound() - run.first_sound()) / FRAMES_PER_MS, 150.0);
}

namespace {

// A state sound as a button group holds it, in hex: the sound-data header, then 100 ms of
// an 8-bit square wave at 22,050 Hz.
std::string state_sound_hex() {
    constexpr int32_t bytes = 2205;
    std::vector<uint8_t> block(48, 0);
    put_le16(block.data(), 3);
    put_le32(block.data() + 2, 16384);
    put_le32(block.data() + 6, bytes);
    block[20] = 1;  // PCM
    block[24] = 1;  // mono
    block[25] = block[26] = 8;
    block[27] = 4;  // 22,050 Hz
    for (int32_t i = 0; i < bytes; ++i) block.push_back((i / 25) % 2 ? 0xC0 : 0x40);
    std::string hex;
    char two[3];
    for (uint8_t b : block) {
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex;
}

} // namespace

TEST(SoundEndToEnd, AButtonPlaysTheSoundOfTheStateAPressPutsItIn) {
    // Button 40, a Windows 95 push button whose Down state has a sound of its own.
    const std::string json = R"({"variables": [{"name": "n", "value": 0}], "buttons": {"version": 4, "buttons": [{"number": 40, "flags": "0x02", "graphic": 3,
        "width": 100, "height": 30, "sounds": [{"state": "down", "hex": ")" + state_sound_hex() + R"("}],
        "states": [{"state": "up", "flags": "0x22"}, {"state": "down", "flags": "0x1A"}]}]},
      "root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [)" +
                             std::string(stage_display) + R"(,
        {"type": "interaction", "title": "Q", "children": [
          {"type": "calc", "title": "Press", "response": 7, "calc": "n := 1",
           "options": {"style": 40, "area": [100, 100, 200, 130]}}]}]}})";
    SoundRun look = run_sound_piece("e2e-button-sound-look", json, "wait 300\nscreenshot DIR/shown.png\nquit\n");
    ASSERT_EQ(look.result.exit_code, 0) << look.result.err;
    EXPECT_EQ(look.first_sound(), -1) << "nothing sounds before a press";
    const Shot shown = read_shot(look.dir + "/shown.png");
    ASSERT_GE(shown.x, 0);
    const std::string click = std::to_string(shown.x + 150) + " " + std::to_string(shown.y + 115);
    SoundRun run = run_sound_piece("e2e-button-sound", json, "wait 300\nclick " + click + "\nwait 500\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    // The press sounds, not before it; its 100 ms at 22,050 Hz fill 4410 frames.
    const long first = run.first_sound();
    ASSERT_GE(first, 0) << run.result.err;
    EXPECT_GE(first, static_cast<long>(299 * FRAMES_PER_MS));
    EXPECT_NEAR(run.last_sound() - first, 4410, 100);
}
