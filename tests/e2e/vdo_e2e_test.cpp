// Video icons played headless by the player's own video driver (qvideo.vdr beside the
// player): its player device plays a movie made by quillora-moviegen (frame n filled with
// colour n mod 8), its overlay shows the picture where the presentation shows the key
// colour; and, with no devices configured, the one message and no video.
#include "e2e_support.h"
#include "frame_colours.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

constexpr uint32_t kKey = 0x00FF80;

// The Video icon "Clip": it plays from the start frame to frame 40 over the bounds of the
// display "Screen" and goes on, with the options given besides.
std::string video_icon(int start = 1, const std::string& options = "") {
    return R"({"type": "video", "title": "Clip", "options": {"speed": "normal", "start": )" + std::to_string(start) +
           R"(, "end": 40, "display": true, "concurrent": true, "overlay": {"icon": 20})" + options + "}},";
}

// A marker at the stage's origin and the display "Screen" (icon 20): a rectangle of the
// key colour over a red one. Then the video (the Video icon "Clip" by default), the icons
// given and a Wait that only a key ends. The piece's transparent colour (and its stage) is
// the key colour. The user's variables are kept in the records.
std::string video_piece(const std::string& after, const std::string& video) {
    return R"({"variables": [{"name": "r", "value": -1}, {"name": "f", "value": -1}],
        "root": {"type": "map", "title": "Intro",
        "selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}],
        "options": {"transparent_color": "#00FF80", "background_color": "#00FF80"}, "children": [
        {"type": "display", "title": "Marker", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#804020"}, {"rect": [0, 0, 10, 10]}]}},
        {"type": "display", "title": "Screen", "number": 20, "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#00FF80"}, {"rect": [100, 100, 260, 200]},
            {"fill_color": "#FF0000"}, {"rect": [100, 200, 260, 300]}]}}, )" +
           video + after + R"(
        {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
}

struct VideoRun {
    std::vector<Image> shots;
    std::vector<std::string> values;
    std::string err;
};

// Runs the piece with the movie as the player's disc and takes a screenshot at each time.
VideoRun run_video(const std::string& name, const std::string& after, const std::vector<int>& times,
                   const std::string& video = video_icon()) {
    const std::string dir = temp_dir(name);
    std::filesystem::create_directories(dir + "/drive_c/WINDOWS");
    const RunResult made = run_program(
        {std::string(QUILLORA_BINARY_DIR) + "/quillora-moviegen", dir + "/drive_c/clip.avi", "40", "2", "64", "48"}, {});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    write_file(dir + "/drive_c/WINDOWS/Q35W.INI",
               "[Video]\r\nPort=Com1\r\nPlayer=File Video Player\r\nOverlay=Screen Overlay\r\n"
               "PlayerDriver32=qvideo.vdr\r\nOverlayDriver32=qvideo.vdr\r\nPlayerFile=C:\\clip.avi\r\n");
    const std::string script = timed_screenshots(dir, times);
    VideoRun run;
    const RunResult r = run_script(dir, script, {make_piece(dir + "/intro.qpp", video_piece(after, video))},
                                   {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "media");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    run.err = r.err;
    run.shots = read_timed_screenshots(dir, times.size(), r.err);
    run.values = user_values(dir + "/drive_c", 2);
    return run;
}

struct Seen {
    uint32_t keyed;  // the middle of the key-coloured rectangle
    uint32_t red;    // the middle of the red one
};

std::vector<Seen> seen(const VideoRun& run) {
    std::vector<Seen> out;
    for (const Image& image : run.shots) {
        int x0 = -1, y0 = -1;
        image.find(kMarker, &x0, &y0);
        if (x0 < 0) {
            out.push_back({0xFFFFFFFF, 0xFFFFFFFF});
            continue;
        }
        out.push_back({image.at(x0 + 180, y0 + 150), image.at(x0 + 180, y0 + 250)});
    }
    return out;
}

TEST(VideoEndToEnd, TheOverlayShowsThePlayersFrameOnlyWhereTheKeyColourIs) {
    // At 2 frames a second, 1.25 s in shows frame 2 and 2.25 s frame 4.
    const VideoRun run = run_video("video-keyed", R"({"type": "calc", "title": "Ask", "calc": "r := VideoResponding"},)",
                                   {1250, 2250});
    const std::vector<Seen> s = seen(run);
    ASSERT_EQ(s.size(), 2u) << run.err;
    EXPECT_EQ(nearest_colour(s[0].keyed), 2) << std::hex << s[0].keyed;
    EXPECT_EQ(nearest_colour(s[1].keyed), 4) << std::hex << s[1].keyed;
    for (const Seen& one : s) EXPECT_EQ(one.red, kRed) << "the overlay shows only over the key colour";
    ASSERT_EQ(run.values.size(), 2u);
    EXPECT_EQ(run.values[0], "1");
}

TEST(VideoEndToEnd, AChromaKeyOfRedMovesThePictureToTheRedArea) {
    const VideoRun run = run_video(
        "video-red", R"({"type": "calc", "title": "Red", "calc": "VideoChromaKey(65535, 0, 0)\rf := VideoFrame"},)",
        {1250});
    const std::vector<Seen> s = seen(run);
    ASSERT_EQ(s.size(), 1u) << run.err;
    EXPECT_EQ(s[0].keyed, kKey) << std::hex << s[0].keyed;
    EXPECT_EQ(nearest_colour(s[0].red), 2) << std::hex << s[0].red;
    ASSERT_EQ(run.values.size(), 2u);
    EXPECT_EQ(run.values[1], "1") << "the start frame, just after the play began";
}

TEST(VideoEndToEnd, AVideoThatStopsWhenErasedStopsWhenTheDecisionThatHoldsItIsLeft) {
    // The video starts at frame 3 on the path of a Decision, which is left at once and
    // erases the path: the video asked to stop ends there, and its display goes off at the
    // end of play (black); the other plays on (colours 4 and 6 at 2 frames a second).
    for (const bool stops : {false, true}) {
        SCOPED_TRACE(stops);
        const std::string video = R"({"type": "decision", "title": "Once", "children": [
            {"type": "map", "title": "Path", "children": [)" +
                                  video_icon(3, stops ? R"(, "stop_on_erase": true)" : "") +
                                  R"( {"type": "map", "title": "End", "children": []}]}]},)";
        const VideoRun run = run_video(stops ? "video-stopped-by-erase" : "video-erased", "", {1250, 2250}, video);
        const std::vector<Seen> s = seen(run);
        ASSERT_EQ(s.size(), 2u) << run.err;
        EXPECT_EQ(nearest_colour(s[0].keyed), stops ? 0 : 4) << std::hex << s[0].keyed;
        EXPECT_EQ(nearest_colour(s[1].keyed), stops ? 0 : 6) << std::hex << s[1].keyed;
    }
}

// A disc the player device cannot open is the player's failure: the message names the
// player device, whatever the overlay is, and the piece goes on without video.
TEST(VideoEndToEnd, ADiscThatCannotBeOpenedIsRefusedWithThePlayersMessageAndThePieceGoesOn) {
    const struct {
        const char* name;
        const char* overlay;
        const char* disc;
        bool made;  // the disc is there, damaged
    } cases[] = {
        // An AVI file whose index says it is 4 GB long, which once sent the reading back to
        // the index itself for ever.
        {"damaged", "Screen Overlay", "C:\\clip.avi", true},
        {"missing", "None", "C:\\MOVIES\\NOPE.AVI", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir(std::string("video-disc-") + c.name);
        std::filesystem::create_directories(dir + "/drive_c/WINDOWS");
        if (c.made)
            write_file(dir + "/drive_c/clip.avi",
                       read_file(std::string(QUILLORA_SOURCE_DIR) + "/fuzz/corpus/fuzz_qvideo/index_past_4g.avi"));
        write_file(dir + "/drive_c/WINDOWS/Q35W.INI",
                   "[Video]\r\nPort=Com1\r\nPlayer=File Video Player\r\nOverlay=" + std::string(c.overlay) +
                       "\r\nPlayerDriver32=qvideo.vdr\r\nOverlayDriver32=qvideo.vdr\r\nPlayerFile=" + c.disc + "\r\n");
        const std::string piece = video_piece(R"({"type": "calc", "title": "Ask", "calc": "r := VideoResponding + 10"},)", video_icon());
        // The bound of the run only guards against a hang.
        write_file(dir + "/script.txt", "wait 500\nkey Esc\nwait 500\nkey Esc\nwait 500\nkey Esc\nwait 500\nquit\n");
        const RunResult r = run_program({player_path(), "--headless", "--script", dir + "/script.txt", make_piece(dir + "/intro.qpp", piece)},
                                        {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, 60000);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("Unable to communicate with the current player device."), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("overlay device"), std::string::npos) << r.err;
        const std::vector<std::string> values = user_values(dir + "/drive_c", 1);
        ASSERT_EQ(values.size(), 1u) << r.err;
        EXPECT_EQ(values[0], "10") << "no device responds";
    }
}

TEST(VideoEndToEnd, WithoutDevicesTheFirstVideoIconAsksOnceAndNoneResponds) {
    const std::string dir = temp_dir("video-none");
    std::filesystem::create_directories(dir + "/drive_c");
    // Without a device no play has finished either: VideoDone reads 0.
    const std::string piece = R"({"variables": [{"name": "r", "value": -1}, {"name": "d", "value": -1}],
        "root": {"type": "map", "title": "Intro", "selectors": [{"selector": "0x02000308", "value": 1}], "children": [
        {"type": "video", "title": "First", "options": {"speed": "normal"}},
        {"type": "video", "title": "Second", "options": {"speed": "normal"}},
        {"type": "calc", "title": "Ask", "calc": ["r := VideoResponding + 10", "d := VideoDone + 10"]},
        {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
    const RunResult r = run_script(dir, "wait 300\nkey Esc\nwait 300\n", {make_piece(dir + "/intro.qpp", piece)},
                                   {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "media");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string text = "There are no Player or Overlay Video Device Drivers selected.";
    size_t shown = 0;
    for (size_t at = r.err.find(text); at != std::string::npos; at = r.err.find(text, at + 1)) ++shown;
    EXPECT_EQ(shown, 1u) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 2), (std::vector<std::string>{"10", "10"}));
}

} // namespace
