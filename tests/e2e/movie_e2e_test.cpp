// Frame movies end to end: pieces whose Movie icons hold movies of one colour per frame,
// run headless; screenshots at chosen virtual times show which frame is on the screen.
#include "e2e_support.h"

#include "base/bytes.h"
#include "expr/ev_value.h"
#include "store/fg.h"
#include "store/rm.h"
#include "store/ver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

// Frame k of the test movies is filled with this colour.
uint32_t colour_of(int k) { return (static_cast<uint32_t>(20 * k + 10) << 16) | (static_cast<uint32_t>(200 - 10 * k) << 8) | 0x60; }
// The frame a colour shows, -1 for none.
int frame_of(uint32_t c) {
    for (int k = 0; k < 12; ++k)
        if (colour_of(k) == c) return k;
    return -1;
}

std::string hex(uint32_t c) {
    char s[16];
    std::snprintf(s, sizeof s, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
    return s;
}

// `count` frames of 40 x 30 pixels, frame k in colour k.
std::string frames(int count) {
    std::string out = "[";
    for (int k = 0; k < count; ++k) out += std::string(k ? ", " : "") + R"({"size": [40, 30], "fill": ")" + hex(colour_of(k)) + "\"}";
    return out + "]";
}

// A 640 x 480 stage with a red marker at its origin, then the icons given, then a Wait
// that only a key ends.
std::string stage(const std::string& icons, const std::string& root_extra = "", const std::string& variables = "",
                  const std::string& selectors = "") {
    return R"({)" + variables + R"("root": {"type": "map", "title": "Intro", )" + root_extra +
           R"("selectors": [)" + selectors + R"({"selector": "0x020004F0", "value": 3}], "children": [
        {"type": "display", "title": "Marker", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#FF0000"}, {"rect": [0, 0, 10, 10]}]}}, )" +
           icons + R"({"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
}

// A Movie icon titled "Clip" at (100, 100) with the options and the movie given.
std::string movie(const std::string& options, const std::string& movie_json) {
    return R"({"type": "movie", "title": "Clip", "options": {"offset": [100, 100])" + (options.empty() ? "" : ", " + options) +
           R"(}, "movie": )" + movie_json + "}, ";
}

// A display that shows a blue square at (300, 300) once the kernel reaches it.
const char* after = R"({"type": "display", "title": "After", "graphics": {"elements": [
    {"pen": false}, {"fill_color": "#0000FF"}, {"rect": [300, 300, 320, 320]}]}}, )";

struct Shots {
    std::vector<Image> images;
    int x = -1, y = -1;  // the stage's origin on the screen
    std::string err;
    uint32_t at(size_t i, int sx, int sy) const { return images[i].at(x + sx, y + sy); }
    int frame(size_t i) const { return frame_of(at(i, 120, 115)); }
    bool after_shown(size_t i) const { return at(i, 310, 310) == 0x0000FF; }
};

// Runs the piece and takes a screenshot at each virtual time (ms from the start).
Shots run_movie_shots(const std::string& name, const std::string& json, const std::vector<int>& times,
                std::vector<std::string> args = {}, const std::string& drive = "") {
    const std::string dir = temp_dir(name);
    args.push_back(make_piece(dir + "/intro.qpp", json));
    const std::string script = timed_screenshots(dir, times);
    RunResult r = run_script(dir, script, args, {"QUILLORA_DRIVE_C=" + (drive.empty() ? dir + "/drive_c" : drive)},
                             "shell,media,engine");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Shots s;
    s.err = r.err;
    s.images = read_timed_screenshots(dir, times.size(), r.err);
    if (s.images.empty() || s.images[0].width == 0) return s;
    const Image& first = s.images[0];
    for (int y = 0; y < first.height && s.x < 0; ++y)
        for (int x = 0; x < first.width; ++x)
            if (first.at(x, y) == 0xFF0000) {
                s.x = x;
                s.y = y;
                break;
            }
    EXPECT_GE(s.x, 0) << "no marker on the screen\n" << r.err;
    return s;
}

std::vector<int> frames_seen(const Shots& s) {
    std::vector<int> out;
    for (size_t i = 0; i < s.images.size(); ++i) out.push_back(s.frame(i));
    return out;
}

TEST(MovieEndToEnd, AWaitedMovieShowsItsFramesAtItsRateAndThenLetsThePieceGoOn) {
    // Ten frames at 10 frames a second: one pass takes a second.
    Shots s = run_movie_shots("e2e-movie-wait", stage(movie(R"("play": "times", "rate": 10, "draw_mode": "copy")", R"({"frames": )" + frames(10) + "}") + after),
                        {250, 550, 850, 1500, 2500});
    if (s.x < 0) return;
    const std::vector<int> seen = frames_seen(s);
    ASSERT_GE(seen[0], 0) << s.err;
    EXPECT_EQ(seen[1] - seen[0], 3) << "300 ms later";
    EXPECT_EQ(seen[2] - seen[1], 3);
    EXPECT_FALSE(s.after_shown(2)) << "the kernel waits for the movie";
    EXPECT_EQ(seen[3], 9) << "the last frame stays";
    EXPECT_EQ(seen[4], 9);
    EXPECT_TRUE(s.after_shown(3)) << "the piece goes on once the movie is done";
}

TEST(MovieEndToEnd, APerpetualMovieLetsThePieceGoOnAndRepeatsWithoutEnd) {
    Shots s = run_movie_shots("e2e-movie-perpetual",
                        stage(movie(R"("rate": 10, "draw_mode": "copy", "concurrency": "perpetual")",
                                    R"({"frames": )" + frames(10) + "}") +
                              after),
                        {250, 1250, 2250});
    if (s.x < 0) return;
    const std::vector<int> seen = frames_seen(s);
    EXPECT_TRUE(s.after_shown(0));
    ASSERT_GE(seen[0], 0) << s.err;
    EXPECT_EQ(seen[1], seen[0]) << "a pass later the same frame: " << seen[1];
    EXPECT_EQ(seen[2], seen[0]);
}

TEST(MovieEndToEnd, PlaySettingsDecideTheFramesAndTheEnd) {
    const std::string ten = R"({"frames": )" + frames(10) + "}";
    const std::string twelve = R"({"frames": )" + frames(12) + "}";
    struct Case {
        const char* what;
        std::string options;
        std::string movie;
        std::vector<int> times;
        // The frames seen at the times (-2: any frame), and whether the display after the
        // movie is shown then.
        std::vector<int> frames;
        std::vector<bool> after_shown;
        int step;  // when not 0: the frames seen advance by this much between the first two times
    } cases[] = {
        {"twice", R"("play": "times", "times": 2, "rate": 10)", ten, {250, 1500, 2500}, {-2, -2, 9}, {false, false, true}, 0},
        {"backwards", R"("play": "times", "rate": -10)", ten, {250, 550, 1500}, {-2, -2, 0}, {false, false, true}, -3},
        // Frame by frame, 5000 ms over the last frame index 9: a frame every 555 ms.
        {"every frame", R"("play": "every_frame", "rate": 2, "concurrency": "perpetual")", ten, {250, 1400, 3100}, {0, 2, 5}, {true, true, true}, 0},
        {"start equal to the end", R"("play": "times", "rate": 10, "start": 3, "end": 3)", ten, {250}, {2}, {true}, 0},
        {"from 3 to 6", R"("play": "times", "rate": 10, "start": 3, "end": 6)", ten, {150, 1000}, {-2, 5}, {false, true}, 0},
        // 240 frames at most a second: twenty passes of twelve frames take a second.
        {"a rate above 240", R"("play": "times", "times": 20, "rate": 480)", twelve, {700, 1300}, {-2, 11}, {false, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shots s = run_movie_shots("e2e-movie-settings", stage(movie(R"("draw_mode": "copy", )" + c.options, c.movie) + after), c.times);
        if (s.x < 0) continue;
        const std::vector<int> seen = frames_seen(s);
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_GE(seen[i], 0) << "at " << c.times[i] << "\n" << s.err;
            if (c.frames[i] != -2) {
                EXPECT_EQ(seen[i], c.frames[i]) << "at " << c.times[i];
            }
            EXPECT_EQ(s.after_shown(i), c.after_shown[i]) << "at " << c.times[i];
        }
        // Counted round the ten frames, as a movie that repeats goes round them.
        if (c.step) {
            EXPECT_EQ(((seen[1] - seen[0]) % 10 + 10) % 10, (c.step % 10 + 10) % 10) << seen[0] << " then " << seen[1];
        }
    }
}

TEST(MovieEndToEnd, AMovieAsFastAsItGoesShowsEveryFrameInTurn) {
    // Frame by frame at the fastest rate the movie goes on one frame at each run of the
    // motion task. Ten frames round: were it stepped twice a run, it would only ever
    // show the even frames.
    std::vector<int> times;
    for (int i = 0; i < 16; ++i) times.push_back(300 + 13 * i);
    Shots s = run_movie_shots("e2e-movie-fastest",
                              stage(movie(R"("play": "every_frame", "fastest": true, "draw_mode": "copy", "concurrency": "perpetual")",
                                          R"({"frames": )" + frames(10) + "}")),
                              times);
    if (s.x < 0) return;
    const std::vector<int> seen = frames_seen(s);
    for (int f : seen) ASSERT_GE(f, 0) << s.err;
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int f) { return f % 2 == 1; }))
        << testing::PrintToString(seen);
}

TEST(MovieEndToEnd, AnUntilConditionStopsTheMovieOnItsFrame) {
    const std::string icons = movie(R"("draw_mode": "copy", "play": "until", "until": "stop = 1", "rate": 10, "concurrency": "perpetual")",
                                    R"({"frames": )" + frames(10) + "}") +
                              R"({"type": "wait", "title": "Pause", "options": {"time": 0.5}},
                                 {"type": "calc", "title": "Stop", "calc": "stop := 1"}, )";
    Shots s = run_movie_shots("e2e-movie-until", stage(icons, "", R"("variables": [{"name": "stop", "value": 0}], )"), {250, 1000, 1700});
    if (s.x < 0) return;
    const std::vector<int> seen = frames_seen(s);
    ASSERT_GE(seen[1], 0) << s.err;
    EXPECT_EQ(seen[2], seen[1]) << "stopped";
    EXPECT_NE(seen[1], seen[0]) << "it played until then";
}

TEST(MovieEndToEnd, ACalculationChangesThePerpetualMoviesRate) {
    const std::string icons = movie(R"("draw_mode": "copy", "rate": "speed", "concurrency": "perpetual")", R"({"frames": )" + frames(10) + "}") +
                              R"({"type": "wait", "title": "Pause", "options": {"time": 1}},
                                 {"type": "calc", "title": "Faster", "calc": "speed := 20"}, )";
    Shots s = run_movie_shots("e2e-movie-rate", stage(icons, "", R"("variables": [{"name": "speed", "value": 10}], )"),
                        {250, 550, 1650, 1800});
    if (s.x < 0) return;
    const std::vector<int> seen = frames_seen(s);
    for (int f : seen) ASSERT_GE(f, 0) << s.err;
    EXPECT_EQ((seen[1] - seen[0] + 10) % 10, 3) << "10 frames a second";
    EXPECT_EQ((seen[3] - seen[2] + 10) % 10, 3) << "20 frames a second";
}

// The shown pixels of each draw mode over a grey display: the frame's left half is the
// transparent colour (or the key colour), its right half blue.
TEST(MovieEndToEnd, DrawModesCombineTheFramesWithTheScreen) {
    const char* backdrop = R"({"type": "display", "title": "Grey", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#808080"}, {"rect": [80, 80, 180, 160]}]}}, )";
    auto halves = [](const char* left) {
        return std::string(R"({"frames": [{"size": [40, 30], "fill": "#3050A0", "rects": [[0, 0, 20, 30, ")") + left + R"("]]}])";
    };
    struct Case {
        const char* what;
        std::string options;
        std::string movie;
        uint32_t left, right;
    } cases[] = {
        {"copy", R"("draw_mode": "copy")", halves("#FFFFFF") + "}", 0xFFFFFF, 0x3050A0},
        {"the mask of the image's colours", R"("draw_mode": "mask")", halves("#FFFFFF") + "}", 0x808080, 0x3050A0},
        {"the mask bits", R"("draw_mode": "mask_bits")", halves("#00FF00") + R"(, "mask": "#00FF00"})", 0x808080, 0x3050A0},
        {"black transparent", R"("draw_mode": "mask", "black_transparent": true)", halves("#000000") + "}", 0x808080, 0x3050A0},
        {"destination XNOR source", R"("draw_mode": "xnor")", halves("#FFFFFF") + "}", 0x808080, 0x4F2FDF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shots s = run_movie_shots("e2e-movie-draw", stage(std::string(backdrop) + movie(c.options + R"(, "start": 1, "end": 1)", c.movie)), {300});
        if (s.x < 0) continue;
        EXPECT_EQ(s.at(0, 110, 115), c.left) << s.err;
        EXPECT_EQ(s.at(0, 130, 115), c.right);
        EXPECT_EQ(s.at(0, 90, 115), 0x808080u) << "beside the movie";
    }
}

// On a 256-colour screen the movie's colours are matched to the palette, through its
// stored index tables when their checksum is the palette's: the pixels are the same.
TEST(MovieEndToEnd, StoredIndexTablesGiveThePixelsTheNearestColoursGive) {
    std::string palette = "[";
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = i == 255  ? 0xFFFFFF
                           : i == 1  ? 0xFF0000
                           : i >= 10 && i < 20 ? colour_of(i - 10)
                                               : static_cast<uint32_t>(i) * 0x010101;
        palette += std::string(i ? ", " : "") + "\"" + hex(c) + "\"";
    }
    palette += "]";
    const std::string root = R"("options": {"palette": )" + palette + R"(, "whole_palette": true}, )";
    auto piece = [&](const std::string& tables) {
        return stage(movie(R"("draw_mode": "copy", "play": "times", "rate": 10)", R"({"frames": )" + frames(10) + tables + "}"), root);
    };
    const std::vector<std::string> screen = {"--screen", "640x480x8"};
    Shots plain = run_movie_shots("e2e-movie-8bit", piece(""), {350}, screen);
    if (plain.x < 0) return;
    // The checksum of the palette in force, as the movie's trace names it.
    const std::vector<std::string> lines = trace_lines(plain.err, "media");
    ASSERT_FALSE(lines.empty()) << plain.err;
    const size_t at = lines[0].rfind("palette ");
    ASSERT_NE(at, std::string::npos) << lines[0];
    const std::string checksum = lines[0].substr(at + 8);
    Shots tabled = run_movie_shots("e2e-movie-8bit-tables",
                             piece(R"(, "index_tables": {"checksum": )" + checksum + R"(, "palette": )" + palette + "}"), {350}, screen);
    if (tabled.x < 0) return;
    const std::vector<std::string> tabled_lines = trace_lines(tabled.err, "media");
    ASSERT_FALSE(tabled_lines.empty());
    EXPECT_NE(tabled_lines[0].find("checksum " + checksum + ", palette " + checksum), std::string::npos) << tabled_lines[0];
    for (int y = 100; y < 130; y += 7)
        for (int x = 100; x < 140; x += 9) EXPECT_EQ(tabled.at(0, x, y), plain.at(0, x, y)) << x << ", " << y;
    EXPECT_GE(plain.frame(0), 0) << "the colours are in the palette";
}

// The first `count` user variables as the user records file of the piece in the drive
// holds them.
std::vector<Value> stored_user_values(const std::string& drive_c, int count) {
    std::vector<Value> out;
    const std::string path = user_records_file(drive_c);
    std::vector<uint8_t> image = file_bytes(path);
    if (image.empty() || !rm_init()) return out;
    const int slot = RM_USER_RECORDS_SLOT;
    if (rm_open_memory(&image, slot, 0, ver_header_callback, VER_MAGIC_RECORDS, 0) != 0) return out;
    uint8_t block[12] = {};
    if (fg_get_block(rm_id(slot, 1), 9, block, sizeof block) == 12) {
        const RecordId values = rm_id(slot, get_le16(block));
        const int32_t size = rm_record_size(values);
        if (MemHandle h = size >= count * VALUE_STORED_SIZE ? rm_load_record(values) : nullptr) {
            if (const auto* p = static_cast<const uint8_t*>(win::GlobalLock(h))) {
                for (int k = 0; k < count; ++k) {
                    Value v;
                    ev_load_value(&v, p + VALUE_STORED_SIZE * k);
                    out.push_back(v);
                }
                win::GlobalUnlock(h);
            }
            rm_release_record(values, 0);
        }
    }
    rm_close_all();
    return out;
}

// Keeps user records and resumes (option 0x02000308 of node 1).
const char* resuming = R"({"selector": 33555208, "value": 1}, )";

TEST(MovieEndToEnd, CalculationsReadThePositionLengthAndPlayingOfMovies) {
    const std::string icons = movie(R"("draw_mode": "copy", "rate": 10, "concurrency": "perpetual")", R"({"frames": )" + frames(10) + "}") +
                              R"({"type": "wait", "title": "Pause", "options": {"time": 0.35}},
                                 {"type": "calc", "title": "Read", "calc": ["pos := MediaPosition@\"Clip\"",
                                   "playing := MediaPlaying@\"Clip\"", "any := MoviePlaying", "length := MediaLength@\"Clip\""]}, )";
    const std::string dir = temp_dir("e2e-movie-values");
    const std::string drive = dir + "/drive_c";
    const std::string vars = R"("variables": [{"name": "pos", "value": 0}, {"name": "playing", "value": 0},
        {"name": "any", "value": 0}, {"name": "length", "value": 0}], )";
    Shots s = run_movie_shots("e2e-movie-values-run", stage(icons, "", vars, resuming), {1000}, {}, drive);
    if (s.x < 0) return;
    std::vector<Value> v = stored_user_values(drive, 4);
    ASSERT_EQ(v.size(), 4u) << s.err;
    for (const Value& value : v) EXPECT_EQ(value.type, VT_INTEGER);
    EXPECT_GE(v[0].u.integer, 3) << "about a third of a second in";
    EXPECT_LE(v[0].u.integer, 6);
    EXPECT_EQ(v[1].u.integer, 1);
    EXPECT_EQ(v[2].u.integer, 1);
    EXPECT_EQ(v[3].u.integer, 10);
}

TEST(MovieEndToEnd, AMovieQuitMidwayPlaysOnWhenThePieceResumes) {
    const std::string dir = temp_dir("e2e-movie-resume");
    const std::string drive = dir + "/drive_c";
    // Ten frames at two a second: five seconds.
    const std::string json = stage(movie(R"("draw_mode": "copy", "play": "times", "rate": 2)", R"({"frames": )" + frames(10) + "}") + after, "", "", resuming);
    const std::string piece = make_piece(dir + "/intro.qpp", json);
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + drive};
    RunResult first = run_script(dir, "wait 1600\nscreenshot " + dir + "/a.png\nquit\n", {piece}, env, "shell,engine");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    RunResult second = run_script(dir, "wait 200\nscreenshot " + dir + "/b.png\nwait 6000\nscreenshot " + dir + "/c.png\n",
                                  {piece}, env, "shell,engine");
    ASSERT_EQ(second.exit_code, 0) << second.err;
    Image a, b, c;
    ASSERT_TRUE(read_png(dir + "/a.png", &a) && read_png(dir + "/b.png", &b) && read_png(dir + "/c.png", &c)) << second.err;
    int x = -1, y = -1;
    for (int yy = 0; yy < a.height && x < 0; ++yy)
        for (int xx = 0; xx < a.width; ++xx)
            if (a.at(xx, yy) == 0xFF0000) {
                x = xx;
                y = yy;
                break;
            }
    ASSERT_GE(x, 0);
    const int at_quit = frame_of(a.at(x + 120, y + 115)), resumed = frame_of(b.at(x + 120, y + 115));
    ASSERT_GE(at_quit, 1) << first.err;
    EXPECT_GE(resumed, at_quit) << second.err;
    EXPECT_LE(resumed, at_quit + 1);
    EXPECT_NE(b.at(x + 310, y + 310), 0x0000FFu) << "still waiting for the movie";
    EXPECT_EQ(frame_of(c.at(x + 120, y + 115)), 9);
    EXPECT_EQ(c.at(x + 310, y + 310), 0x0000FFu) << "done, the piece went on";
}

} // namespace
