// Movies kept in files, played headless by the player's own movie driver (qmovie.xmo
// beside the player). The movies are made by quillora-moviegen: frame n is filled with
// colour n mod 8, so a screenshot at a chosen virtual time tells which frame was shown.
#include "desktop_window.h"
#include "e2e_support.h"
#include "frame_colours.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

void make_movie(const std::string& path, int frames, int rate) {
    const RunResult r = run_program({std::string(QUILLORA_BINARY_DIR) + "/quillora-moviegen", path, std::to_string(frames),
                                     std::to_string(rate), "64", "48"},
                                    {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// A marker at the stage's origin, the Movie icon "Clip" at (100, 100) playing the file,
// then the icons given and a Wait that only a key ends; the piece's variables are given as
// the items of its list.
std::string xmo_piece(const std::string& file, const std::string& options, const std::string& after = "",
                  const std::string& variables = "") {
    return R"({"variables": [)" + variables +
           R"(], "root": {"type": "map", "title": "Intro", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [
        {"type": "display", "title": "Marker", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#804020"}, {"rect": [0, 0, 10, 10]}]}},
        {"type": "movie", "title": "Clip", "options": {"offset": [100, 100], )" +
           options + R"(}, "external_movie": {"file": ")" + file + R"("}}, )" + after + R"(
        {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
}

struct MovieRun {
    std::vector<Image> shots;
    std::vector<int16_t> wave;  // left, right, left, right ...
    std::string err;
};

// Runs the piece with the movie made by `make` (given the file's path) on drive C and
// takes a screenshot at each virtual time.
MovieRun run_made_movie(const std::string& name, const std::string& file, const std::function<void(const std::string&)>& make,
                        const std::string& options, const std::vector<int>& times, const std::string& after = "",
                        const std::string& variables = "") {
    const std::string dir = temp_dir(name);
    std::filesystem::create_directories(dir + "/drive_c");
    make(dir + "/drive_c/" + file);
    const std::string script = timed_screenshots(dir, times);
    MovieRun run;
    const RunResult r =
        run_script(dir, script, {"--wave-out", dir + "/out.wav", make_piece(dir + "/intro.qpp", xmo_piece("C:\\\\" + file, options, after, variables))},
                   {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "engine");
    const std::string wave = read_file(dir + "/out.wav");
    for (size_t at = 44; at + 2 <= wave.size(); at += 2)
        run.wave.push_back(static_cast<int16_t>(static_cast<uint8_t>(wave[at]) | (static_cast<uint8_t>(wave[at + 1]) << 8)));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    run.err = r.err;
    run.shots = read_timed_screenshots(dir, times.size(), r.err);
    return run;
}

// The same with a movie of quillora-moviegen.
MovieRun run_movie(const std::string& name, const std::string& file, int frames, int rate, const std::string& options,
                   const std::vector<int>& times, const std::string& after = "", const std::string& variables = "") {
    return run_made_movie(name, file, [&](const std::string& path) { make_movie(path, frames, rate); }, options, times, after,
                          variables);
}

// The colour of the movie's middle in each screenshot, found from the marker.
std::vector<int> colours_seen(const MovieRun& run) {
    std::vector<int> out;
    for (const Image& image : run.shots) {
        if (image.width == 0) {
            out.push_back(-1);
            continue;
        }
        int x0 = -1, y0 = -1;
        image.find(kMarker, &x0, &y0);
        out.push_back(x0 < 0 ? -1 : nearest_colour(image.at(x0 + 132, y0 + 124)));
    }
    return out;
}

TEST(ExternalMovieEndToEnd, EachKindOfFileShowsTheFrameDueAtItsRate) {
    struct Case {
        const char* file;
        int rate;
    } cases[] = {{"clip.avi", 10}, {"clip.mov", 10}, {"clip.mpg", 25},  {"clip.mp4", 10},
                 {"clip.m4v", 10}, {"clip.mkv", 10}, {"clip.webm", 10}, {"CLIP.MPEG", 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int step = 3000 / c.rate;  // three frames
        const std::vector<int> times{400, 400 + step, 400 + 2 * step};
        const MovieRun run = run_movie(std::string("e2e-xmo-") + c.file, c.file, 40, c.rate,
                                       R"("rate": )" + std::to_string(c.rate) + R"(, "concurrency": "perpetual")", times);
        const std::vector<int> seen = colours_seen(run);
        ASSERT_EQ(seen.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            // The movie starts as the run begins, within a frame of the time 0.
            const int due = times[i] * c.rate / 1000;
            EXPECT_TRUE(seen[i] == due % 8 || seen[i] == (due + 7) % 8) << "at " << times[i] << " ms colour " << seen[i]
                                                                       << " for frame " << due << "\n" << run.err;
        }
        EXPECT_EQ((seen[1] - seen[0] + 8) % 8, 3);
        EXPECT_EQ((seen[2] - seen[1] + 8) % 8, 3);
    }
}

} // namespace

namespace {

// Sign changes of the left channel in [from, to) ms.
int crossings(const std::vector<int16_t>& wave, int from, int to) {
    int n = 0;
    for (size_t i = static_cast<size_t>(from * 44.1) + 1; i < static_cast<size_t>(to * 44.1) && 2 * i < wave.size(); ++i)
        if ((wave[2 * i] >= 0) != (wave[2 * i - 2] >= 0)) ++n;
    return n;
}

long first_sound(const std::vector<int16_t>& wave) {
    for (size_t i = 0; 2 * i < wave.size(); ++i)
        if (wave[2 * i] || wave[2 * i + 1]) return static_cast<long>(i);
    return -1;
}

TEST(ExternalMovieEndToEnd, TheSoundPlaysWithThePictureUntilTheMovieIsErased) {
    const char* erase = R"({"type": "wait", "title": "Later", "options": {"time": 1.5}},
        {"type": "erase", "title": "Off", "options": {"icons": ["Clip"]}},)";
    struct Case {
        const char* file;
        int rate;
    } cases[] = {{"clip.avi", 10}, {"clip.mpg", 25}, {"clip.mp4", 10}, {"clip.mkv", 10}, {"clip.webm", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const MovieRun run = run_movie(std::string("e2e-xmo-sound-") + c.file, c.file, 60, c.rate,
                                       R"("rate": )" + std::to_string(c.rate) + R"(, "concurrency": "perpetual", "audio": 1)",
                                       {1000, 2500}, erase);
        const long start = first_sound(run.wave);
        ASSERT_GE(start, 0) << "no sound\n" << run.err;
        EXPECT_LE(start, static_cast<long>(44.1 * 1000 / c.rate)) << "the tone starts within a frame of the first picture";
        // A 1 kHz tone changes sign twice a millisecond.
        const int n = crossings(run.wave, 500, 1000);
        EXPECT_GE(n, 990);
        EXPECT_LE(n, 1010);
        long last = -1;
        for (size_t i = 0; 2 * i < run.wave.size(); ++i)
            if (run.wave[2 * i] || run.wave[2 * i + 1]) last = static_cast<long>(i);
        EXPECT_GE(last, static_cast<long>(44.1 * 1400)) << "the sound plays on until the erase";
        EXPECT_LE(last, static_cast<long>(44.1 * 1600)) << "the erase at 1.5 s stops the sound";
    }
}


TEST(ExternalMovieEndToEnd, ASoundIconReachedWhileTheMoviesSoundPlaysStartsWhenReached) {
    // A second into the movie a Sound icon plays a slow tone; it starts at the same moment
    // whether the movie's sound plays under it or not.
    const char* after = R"({"type": "wait", "title": "Later", "options": {"time": 1}},
        {"type": "sound", "title": "Slow", "sound": {"tone": {"hz": 10, "ms": 300, "rate": 44100}},
         "options": {"concurrency": "concurrent"}},)";
    long started[2] = {-1, -1};
    for (const int audio : {0, 1}) {
        SCOPED_TRACE(audio ? "over the movie's sound" : "alone");
        const MovieRun run = run_movie("e2e-xmo-sound-icon-" + std::to_string(audio), "clip.avi", 60, 10,
                                       R"("rate": 10, "concurrency": "perpetual", "audio": )" + std::to_string(audio),
                                       {1500}, after);
        // The slow tone is past a fifth of its height 3.5 ms in: alone the left side is then
        // above 3,617; over the movie's tone of 16,383 at most, above 20,000 within the
        // millisecond after.
        const int above = audio ? 20000 : 3617;
        for (size_t i = static_cast<size_t>(44.1 * 900); 2 * i < run.wave.size() && started[audio] < 0; ++i)
            if (run.wave[2 * i] > above) started[audio] = static_cast<long>(i);
        ASSERT_GE(started[audio], 0) << "no slow tone\n" << run.err;
    }
    EXPECT_NEAR(started[1], started[0], 44.1 * 10) << started[0] / 44.1 << " ms alone, " << started[1] / 44.1
                                                   << " ms over the movie's sound";
}

} // namespace

namespace {

TEST(ExternalMovieEndToEnd, ARangeIsPlayedAsOftenAsAskedBeforeThePieceGoesOn) {
    const char* after = R"({"type": "display", "title": "After", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#0000FF"}, {"rect": [300, 300, 320, 320]}]}},)";
    // Frames 5 to 10 (4 to 9 counted from 0) twice at 10 frames a second.
    const MovieRun run = run_movie("e2e-xmo-range", "clip.avi", 40, 10,
                                   R"("rate": 10, "play": "times", "times": 2, "start": 5, "end": 10)", {200, 800, 2000}, after);
    const std::vector<int> seen = colours_seen(run);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0] == 5 || seen[0] == 6) << seen[0] << "\n" << run.err;
    EXPECT_TRUE(seen[1] >= 4 && seen[1] <= 7) << "the second pass: " << seen[1];
    EXPECT_EQ(seen[2], 9 % 8) << "the range's last frame stays";
    const auto after_shown = [&](size_t i) {
        for (int y = 0; y < run.shots[i].height; ++y)
            for (int x = 0; x < run.shots[i].width; ++x)
                if (run.shots[i].at(x, y) == 0x0000FF && x > 0 && run.shots[i].at(x - 1, y) != 0x0000FF &&
                    y + 19 < run.shots[i].height && run.shots[i].at(x + 19, y + 19) == 0x0000FF)
                    return true;
        return false;
    };
    EXPECT_FALSE(after_shown(1)) << "the piece waits for the movie";
    EXPECT_TRUE(after_shown(2)) << "and goes on when it is done";
}

} // namespace

namespace {

// The frame a colour stands for, taken as the one nearest to the frame expected.
bool shows_frame(int colour, int frame) { return colour == frame % 8 || colour == (frame + 7) % 8; }

TEST(ExternalMovieEndToEnd, MediaPauseHoldsThePictureAndTheSoundUntilItResumes) {
    const char* pause = R"json({"type": "wait", "title": "Play a while", "options": {"time": 1}},
        {"type": "calc", "title": "Pause", "calc": "MediaPause(IconID@\"Clip\", 1)"},
        {"type": "wait", "title": "Paused a while", "options": {"time": 1}},
        {"type": "calc", "title": "Resume", "calc": "MediaPause(IconID@\"Clip\", 0)"},)json";
    const MovieRun run = run_movie("e2e-xmo-pause", "clip.avi", 60, 10,
                                   R"("rate": 10, "concurrency": "perpetual", "audio": 1)", {800, 1300, 1800, 2500}, pause);
    const std::vector<int> seen = colours_seen(run);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(shows_frame(seen[0], 8)) << seen[0] << "\n" << run.err;
    EXPECT_TRUE(shows_frame(seen[1], 10)) << "paused at 1 s: " << seen[1];
    EXPECT_EQ(seen[2], seen[1]) << "the picture holds while paused";
    EXPECT_TRUE(shows_frame(seen[3], 15)) << "it goes on from the frame it held: " << seen[3];
    // The tone plays, stops for the pause and plays again.
    EXPECT_GE(crossings(run.wave, 500, 900), 790);
    EXPECT_EQ(crossings(run.wave, 1100, 1900), 0);
    EXPECT_GE(crossings(run.wave, 2100, 2400), 590);
}

TEST(ExternalMovieEndToEnd, ARateChangedWhileTheMoviePlaysTakesEffectFromTheFrameShown) {
    const char* faster = R"({"type": "wait", "title": "Play a while", "options": {"time": 1}},
        {"type": "calc", "title": "Faster", "calc": "speed := 20"},)";
    // Frames 1 to 30 (0 to 29 counted from 0) once.
    const MovieRun run = run_movie("e2e-xmo-rate", "clip.avi", 80, 10,
                                   R"("rate": "speed", "concurrency": "perpetual", "play": "times", "times": 1, "end": 30)",
                                   {400, 600, 1500, 1700, 2500}, faster, R"({"name": "speed", "value": 10})");
    const std::vector<int> seen = colours_seen(run);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(shows_frame(seen[0], 4)) << seen[0] << "\n" << run.err;
    EXPECT_EQ((seen[1] - seen[0] + 8) % 8, 2) << "10 frames a second";
    EXPECT_TRUE(shows_frame(seen[2], 20)) << "from frame 10 at 1 s, 20 frames a second: " << seen[2];
    EXPECT_EQ((seen[3] - seen[2] + 8) % 8, 4) << "20 frames a second";
    EXPECT_EQ(seen[4], 29 % 8) << "the range still ends the movie";
}

} // namespace

namespace {

// `frames` frames of 160 x 120 at 25 a second made by the ffmpeg command with the codec
// options given: frame n filled with colour n mod 8 (as quillora-moviegen fills them) and
// noise, which makes the pictures take as many bytes as a real movie's, and a 1 kHz tone
// beside them.
void make_with_ffmpeg(const std::string& path, int frames, const std::vector<std::string>& codecs) {
    // Colour k has red for 1, 4, 5, 7, green for 2, 4, 6, 7, blue for 3, 5, 6, 7.
    const auto side = [](const char* ks) {
        std::string e = "255*(";
        for (const char* k = ks; *k; ++k) e += std::string(k == ks ? "" : "+") + "eq(mod(N\\,8)\\," + *k + ")";
        return e + ")";
    };
    const std::string picture = "color=c=black:s=160x120:r=25:d=" + std::to_string(frames / 25.0) + ",format=rgb24,geq=r='" +
                                side("1457") + "':g='" + side("2467") + "':b='" + side("3567") + "',noise=alls=30:allf=t";
    std::vector<std::string> command{"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture,
                                     "-f", "lavfi", "-i", "sine=f=1000:sample_rate=44100:d=" + std::to_string(frames / 25.0)};
    command.insert(command.end(), codecs.begin(), codecs.end());
    command.push_back(path);
    const RunResult r = run_program(command, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// The moments, in ms from the start of the stream, at which the codec libraries present
// the pictures of a movie's video stream, in the order shown (ffprobe's reading).
std::vector<double> presentation_times(const std::string& path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const auto probe = [&](const char* entries, const std::string& out) {
        const RunResult r = run_program({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries,
                                         "-of", "csv=p=0", "-o", out, path},
                                        {});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<double> values;
        std::istringstream lines(read_file(out));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) values.push_back(std::strtod(line.c_str(), nullptr) * 1000.0);
        return values;
    };
    const std::vector<double> start = probe("stream=start_time", dir + "/start.txt");
    std::vector<double> times = probe("frame=best_effort_timestamp_time", dir + "/times.txt");
    EXPECT_EQ(start.size(), 1u);
    for (double& t : times) t -= start.empty() ? 0 : start[0];
    return times;
}

TEST(ExternalMovieEndToEnd, TheFrameShownAtEachMomentIsTheOneTheFilePresentsThen) {
    // Screenshots every 10 ms for the first 0.2 s of a movie of 25 frames a second, then
    // every 70 ms up to 1.2 s: from the moment it plays, the frame shown at movie time t is the last one the codec libraries
    // present at or before t from the stream's start (the first one before that).
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> codecs;  // empty: quillora-moviegen's
    };
    const Case cases[] = {
        {"MPEG-1 with B-frames, starting at 0.54 s", "clip.mpg", {"-c:v", "mpeg1video", "-bf", "2", "-c:a", "mp2"}},
        {"MPEG-1 without B-frames", "plain.mpg", {"-c:v", "mpeg1video", "-bf", "0", "-c:a", "mp2"}},
        {"AVI with B-frames", "clip.avi", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "pcm_s16le"}},
        {"MOV with B-frames", "clip.mov", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "pcm_s16le"}},
        {"MOV starting at 1.5 s", "late.mov", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "pcm_s16le", "-output_ts_offset", "1.5"}},
        {"MP4 of H.264 with B-frames and AAC", "clip.mp4", {"-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac"}},
        {"M4V of MPEG-4 with B-frames", "clip.m4v", {"-c:v", "mpeg4", "-bf", "2", "-c:a", "aac", "-f", "mp4"}},
        {"MKV of H.264 with B-frames", "clip.mkv", {"-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"}},
        {"WEBM of VP9 and Opus", "clip.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"}},
        {"WEBM of VP8 and Vorbis", "vp8.webm", {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libvorbis"}},
        {"the generator's MPEG-1", "gen.mpg", {}},
        {"the generator's AVI", "gen.avi", {}},
        {"the generator's MOV", "gen.mov", {}},
    };
    std::vector<int> times;
    for (int t = 10; t <= 1200; t += t < 200 ? 10 : 70) times.push_back(t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> presented;
        const auto make = [&](const std::string& path) {
            if (c.codecs.empty()) make_movie(path, 50, 25);
            else make_with_ffmpeg(path, 50, c.codecs);
            presented = presentation_times(path);
        };
        const MovieRun run = run_made_movie(std::string("e2e-xmo-time-") + c.file, c.file, make,
                                            R"("rate": 25, "concurrency": "perpetual", "audio": 1)", times);
        ASSERT_GE(presented.size(), 40u);
        const std::vector<int> seen = colours_seen(run);
        ASSERT_EQ(seen.size(), times.size());
        std::string seen_text;
        for (size_t i = 0; i < seen.size(); ++i) seen_text += std::to_string(times[i]) + ":" + std::to_string(seen[i]) + " ";
        // The movie plays from some moment `start` of the run, at the latest when it is
        // first seen, and that moment explains every shot from then on.
        size_t first = 0;
        while (first < seen.size() && seen[first] < 0) ++first;
        ASSERT_LT(first, seen.size()) << seen_text;
        const auto due = [&](double t) {
            size_t k = 0;
            while (k + 1 < presented.size() && presented[k + 1] <= t + 1e-6) ++k;
            return static_cast<int>(k % 8);
        };
        int start = 0;
        bool explained = false;
        for (; start <= times[first] && !explained; ++start) {
            explained = true;
            for (size_t i = first; i < seen.size() && explained; ++i) explained = seen[i] == due(times[i] - start);
        }
        EXPECT_TRUE(explained) << seen_text << "\n" << run.err;
        // The tone plays from the first picture on.
        const long sound = first_sound(run.wave);
        ASSERT_GE(sound, 0) << "no sound";
        EXPECT_LE(std::abs(sound / 44.1 - (start - 1)), 40.0) << sound / 44.1 << " ms";
    }
}

} // namespace

namespace {

// Shots in the middle of the second frame of the first pass through four frames played
// at `rate` a second, of the second frame of the second pass, of the third frame of the
// third pass, and of the second frame of the fourth pass.
std::vector<int> pass_times(int rate) {
    const int frame = 1000 / rate, pass = 4 * frame;
    return {frame + frame / 2, pass + frame + frame / 2, 2 * pass + 2 * frame + frame / 2, 3 * pass + frame + frame / 2};
}

TEST(ExternalMovieEndToEnd, ARangeRepeatsItsTimesOrWithoutEnd) {
    const char* after = R"({"type": "display", "title": "After", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#0000FF"}, {"rect": [300, 300, 320, 320]}]}},)";
    struct Case {
        const char* file;
        int rate;
    } cases[] = {{"clip.avi", 10}, {"clip.mov", 10}, {"clip.mpg", 25}};
    // Frames 5 to 8 (4 to 7 counted from 0) of a movie of 40 at the rate of the file given
    // as the icon's, or the whole of a movie of 4 at the file's rate (the icon gives none).
    struct Range {
        const char* name;
        int frames, first;
        bool rate;
        const char* options;
    } ranges[] = {{"frames 5 to 8", 40, 4, true, R"("start": 5, "end": 8)"}, {"the whole movie at its own rate", 4, 0, false, ""}};
    struct Mode {
        const char* name;
        const char* options;
        std::vector<int> due;  // the frame of the range due at each shot, -1 where its last holds
    } modes[] = {{"three times", R"(, "play": "times", "times": "n")", {1, 1, 2, -1}}, {"without end", "", {1, 1, 2, 1}}};
    for (const Case& c : cases)
        for (const Range& r : ranges)
            for (const Mode& m : modes) {
                SCOPED_TRACE(std::string(c.file) + ", " + r.name + ", " + m.name);
                std::string options = R"("concurrency": "wait")";
                if (*r.options) options += std::string(", ") + r.options;
                if (r.rate) options += R"(, "rate": )" + std::to_string(c.rate);
                options += m.options;
                const std::vector<int> times = pass_times(c.rate);
                const MovieRun run = run_movie("e2e-xmo-repeat-" + std::to_string(r.frames) + (*m.options ? "-times-" : "-endless-") + c.file,
                                               c.file, r.frames, c.rate, options, times, after, R"({"name": "n", "value": 3})");
                const std::vector<int> seen = colours_seen(run);
                ASSERT_EQ(seen.size(), times.size());
                for (size_t i = 0; i < times.size(); ++i) {
                    // A pass starts again when the last one has ended: within a frame of when
                    // it is due.
                    if (m.due[i] < 0) EXPECT_EQ(seen[i], r.first + 3) << "at " << times[i] << " ms\n" << run.err;
                    else
                        EXPECT_TRUE(shows_frame(seen[i], r.first + m.due[i]))
                            << "at " << times[i] << " ms colour " << seen[i] << "\n" << run.err;
                }
            }
}

// A damaged movie: the header of an AVI file and an index that says it is 4 GB long, which
// sends the reading back to the index itself when a seek past 4 GB is taken modulo 4 GB.
std::string damaged_movie() {
    return read_file(std::string(QUILLORA_SOURCE_DIR) + "/fuzz/corpus/fuzz_qvideo/index_past_4g.avi");
}

TEST(ExternalMovieEndToEnd, ADamagedMovieIsRefusedWithItsMessageAndSigtermEndsThePlayerThen) {
    const std::string dir = temp_dir("e2e-xmo-damaged");
    std::filesystem::create_directories(dir + "/drive_c");
    write_file(dir + "/drive_c/damaged.avi", damaged_movie());
    const std::string made = make_piece(dir + "/intro.qpp", xmo_piece("C:\\\\damaged.avi", R"("rate": 10)"));
    const std::vector<std::string> env{"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=engine,shell,win"};
    const std::vector<std::string> args{player_path(), "--headless", "--script", dir + "/script.txt", made};
    // The bound of each run only guards against a hang.
    constexpr int bound_ms = 60000;
    {
        SCOPED_TRACE("headless, to the end of the script");
        write_file(dir + "/script.txt", "wait 500\nkey Enter\nwait 500\nquit\n");
        const RunResult r = run_program(args, env, bound_ms);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("The movie file \"" + dir + "/drive_c/damaged.avi\" is damaged or cannot be read."),
                  std::string::npos)
            << r.err;
    }
    {
        SCOPED_TRACE("SIGTERM once the movie was refused");
        write_file(dir + "/script.txt", "wait 60000\n");
        // The player stops itself as it refuses the movie, and the signal is pending when it
        // goes on: a headless script's wait passes at once, so a signal sent from outside
        // could come after the script had ended.
        std::vector<std::string> stop_env = env;
        stop_env.push_back("QUILLORA_TRACE_STOP=[engine] movie 8: the movie driver cannot read damaged.avi");
        const RunResult r = run_program(args, stop_env, bound_ms, [](int pid) {
            wait_for_event(pid, [&] { return stopped(pid); });
            kill(pid, SIGTERM);
            kill(pid, SIGCONT);
        });
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("[win] session ends"), std::string::npos) << r.err;
        EXPECT_EQ(count(trace_lines(r.err, "shell"), "shutdown done"), 1u) << r.err;
    }
}

} // namespace

namespace {

// The bytes of a movie of 20 frames that the moviegen makes as `file` in `dir`.
std::string made_movie(const std::string& dir, const std::string& file) {
    make_movie(dir + "/" + file, 20, 10);
    return read_file(dir + "/" + file);
}

} // namespace

// A movie that no driver takes is told by its name, as before; a file that the driver of
// its kind cannot read, damaged or empty, is told as such by its path.
TEST(ExternalMovieEndToEnd, AMovieThatCannotBeOpenedIsToldAsWhatKeepsItFromOpening) {
    const std::string dir = temp_dir("e2e-xmo-unreadable");
    const std::string drive_c = dir + "/drive_c";
    std::filesystem::create_directories(drive_c);
    const std::string made = dir + "/made";
    std::filesystem::create_directories(made);
    const std::string mp4 = made_movie(made, "clip.mp4"), mov = made_movie(made, "clip.mov"),
                      mkv = made_movie(made, "clip.mkv"), webm = made_movie(made, "clip.webm"),
                      avi = made_movie(made, "clip.avi");
    const auto overwritten = [](std::string bytes) {
        std::fill(bytes.begin() + static_cast<long>(bytes.size() / 3), bytes.end(), '\xFF');
        return bytes;
    };
    struct Case {
        const char* file;
        std::string bytes;
        bool no_driver;
    } cases[] = {
        {"CUT.MP4", mp4.substr(0, mp4.size() / 2), false},
        {"EMPTY.M4V", "", false},
        {"OVER.MOV", overwritten(mov), false},
        {"HEAD.MKV", mkv.substr(0, 40), false},
        {"TEXT.WEBM", "not a movie at all", false},
        {"CLIP.XYZ", avi, true},
        {"GOOD.WEBM", webm, false},
    };
    std::string icons, script;
    for (const Case& c : cases) {
        write_file(drive_c + "/" + c.file, c.bytes);
        icons += std::string(R"({"type": "movie", "title": ")") + c.file + R"(", "options": {"offset": [100, 100]},
            "external_movie": {"file": "C:\\)" + c.file + R"("}}, )";
        script += "wait 300\nkey Enter\n";
    }
    const std::string json = R"({"root": {"type": "map", "title": "Intro", "children": [)" + icons +
                             R"({"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
    const RunResult r = run_script(dir, script + "wait 300\nquit\n", {make_piece(dir + "/intro.qpp", json)},
                                   {"QUILLORA_DRIVE_C=" + drive_c}, "engine,shell");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> told;
    for (const std::string& line : trace_lines(r.err, "shell"))
        if (line.rfind("message 10", 0) == 0) told.push_back(line);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (std::string(c.file) == "GOOD.WEBM") continue;
        expected.push_back(c.no_driver ? std::string("message 101: Unable to locate external movie driver for: ") + c.file
                                       : "message 102: The movie file \"" + drive_c + "/" + c.file +
                                             "\" is damaged or cannot be read.");
    }
    EXPECT_EQ(told, expected) << r.err;
}

namespace {

// Damaged movies: the AVI whose reading went round in circles for ever (its seek back
// stepped back by nothing), an MP4 cut in half, and a WebM whose bytes from the first
// third on are overwritten.
struct DamagedMovie {
    const char* file;
    std::string (*bytes)(const std::string& dir);
};
const DamagedMovie damaged_movies[] = {
    {"CLIP.AVI", [](const std::string&) { return read_file(std::string(QUILLORA_SOURCE_DIR) + "/fuzz/corpus/fuzz_qvideo/decode_loop.avi"); }},
    {"CLIP.MP4", [](const std::string& dir) {
         const std::string whole = made_movie(dir, "whole.mp4");
         return whole.substr(0, whole.size() / 2);
     }},
    {"CLIP.WEBM", [](const std::string& dir) {
         std::string bytes = made_movie(dir, "whole.webm");
         std::fill(bytes.begin() + static_cast<long>(bytes.size() / 3), bytes.end(), '\xFF');
         return bytes;
     }},
};

// The folder of a run with the damaged movie on its drive C and the piece that shows it
// (the Movie icon is icon 8); the piece's path.
std::string damaged_movie_piece(const std::string& dir, const DamagedMovie& movie) {
    std::filesystem::create_directories(dir + "/drive_c");
    write_file(dir + "/drive_c/" + movie.file, movie.bytes(dir));
    return make_piece(dir + "/intro.qpp", xmo_piece(std::string("C:\\\\") + movie.file, R"("rate": 10)"));
}

// The player stopped itself as its movie driver began to read the file: the signal is
// pending when it goes on, so the session ends while the driver reads.
void terminate_while_the_driver_reads(int pid) {
    wait_for_event(pid, [&] { return stopped(pid); });
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
}

void expect_ended_in_order(const RunResult& r, bool by_the_session_end) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[win] session ends") != std::string::npos, by_the_session_end) << r.err;
    EXPECT_EQ(count(trace_lines(r.err, "shell"), "shutdown done"), 1u) << r.err;
}

// For each damaged movie, in a folder of its own: the player, headless with a script that
// waits or in a window, in the environment `env` gives for the folder (and the trace line
// to stop at), is sent SIGTERM as its driver begins to read the movie, and ends in order;
// then `ctrl_q` runs it (given the folder and the piece) to be quit with Ctrl+Q, and it
// quits.
void each_damaged_movie_ends(const std::string& name, bool headless,
                             const std::function<std::vector<std::string>(const std::string&, const std::string&)>& env,
                             const std::function<RunResult(const std::string&, const std::string&)>& ctrl_q) {
    for (const DamagedMovie& movie : damaged_movies) {
        SCOPED_TRACE(movie.file);
        const std::string dir = temp_dir(name);
        const std::string piece = damaged_movie_piece(dir, movie);
        std::vector<std::string> args{player_path(), piece};
        if (headless) args.insert(args.begin() + 1, {"--headless", "--script", dir + "/script.txt"});
        write_file(dir + "/script.txt", "wait 60000\n");
        const RunResult ended = run_program(args, env(dir, std::string("[engine] movie 8: the movie driver reads ") + movie.file),
                                            run_bound_ms, terminate_while_the_driver_reads);
        {
            SCOPED_TRACE("SIGTERM as the driver reads");
            expect_ended_in_order(ended, true);
        }
        SCOPED_TRACE("Ctrl+Q");
        expect_ended_in_order(ctrl_q(dir, piece), false);
    }
}

} // namespace

// Each damaged movie, headless: SIGTERM as the driver begins to read it ends the player in
// order; and Ctrl+Q typed once the piece has told it cannot read the movie (Enter closes
// the message) or has shown it quits.
TEST(ExternalMovieEndToEnd, ADamagedMovieEndsAtSigtermAndAtCtrlQ) {
    const auto env = [](const std::string& dir, const std::string& stop) {
        std::vector<std::string> all{"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=engine,shell,win"};
        if (!stop.empty()) all.push_back("QUILLORA_TRACE_STOP=" + stop);
        return all;
    };
    each_damaged_movie_ends("e2e-xmo-damaged-end", true, env,
                            [&](const std::string& dir, const std::string& piece) {
                                write_file(dir + "/script.txt", "wait 500\nkey Enter\nkey Ctrl+Q\nwait 60000\n");
                                const RunResult r = run_program(
                                    {player_path(), "--headless", "--script", dir + "/script.txt", piece}, env(dir, ""));
                                EXPECT_EQ(count(trace_lines(r.err, "shell"), "about box, closing"), 1u) << r.err;
                                return r;
                            });
}

namespace {

class MovieWindow : public Desktop {
  public:
    // What a command run against the test's display prints.
    std::string on_display(const std::string& command) const { return x(command); }

  protected:
    std::vector<std::string> movie_env(const std::string& dir, const std::string& stop) const {
        std::vector<std::string> all = env(dir);
        for (std::string& v : all)
            if (v.rfind("QUILLORA_TRACE=", 0) == 0) v += ",engine";
        if (!stop.empty()) all.push_back("QUILLORA_TRACE_STOP=" + stop);
        return all;
    }
};

// The window of the test's X server that a player of the tests types into.
const MovieWindow* typing_into = nullptr;

// As the driver begins to read the movie, Enter and Ctrl+Q are typed into the player's
// window, shown and focused; the player must then quit by itself.
void type_enter_and_ctrl_q(int pid) {
    wait_for_trace(pid, "[engine] movie 8: the movie driver reads ");
    std::string window;
    wait_for_event(pid, [&] {
        std::istringstream ids(typing_into->on_display("xdotool search --onlyvisible --pid " + std::to_string(pid)));
        return static_cast<bool>(ids >> window);
    });
    typing_into->on_display("xdotool windowfocus --sync " + window);
    typing_into->on_display("xdotool key --window " + window + " Return ctrl+q");
    wait_for_event(pid, [] { return false; });
}

} // namespace

// The same in a window: SIGTERM as the driver begins to read, and Enter and Ctrl+Q typed
// into the window then.
TEST_F(MovieWindow, ADamagedMovieEndsAtSigtermAndAtCtrlQ) {
    typing_into = this;
    const auto env = [this](const std::string& dir, const std::string& stop) { return movie_env(dir, stop); };
    each_damaged_movie_ends("e2e-xmo-damaged-window", false, env, [&](const std::string& dir, const std::string& piece) {
        return run_program({player_path(), piece}, env(dir, ""), run_bound_ms, type_enter_and_ctrl_q);
    });
}
