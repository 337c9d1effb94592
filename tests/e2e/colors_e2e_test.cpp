// The piece's own colours end to end: its background colour around the displays, the
// system window colour when the piece asks for it, and its palette on a 256-colour screen.
#include "e2e_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace test_support;
using namespace e2e;

namespace {

// A 640 x 480 stage whose first display puts a red marker at its origin, then the
// given displays, then a Wait that only a key ends.
std::string colour_piece(const std::string& options, const std::string& displays) {
    return R"({"root": {"type": "map", "options": {)" + options +
           R"(}, "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [
        {"type": "display", "title": "Marker", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#FF0000"}, {"rect": [0, 0, 10, 10]}]}}, )" +
           displays + R"({"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
}

struct Stage {
    Image image;
    int x = -1, y = -1;  // the stage's origin on the screen: the marker's top-left
    uint32_t at(int sx, int sy) const { return image.at(x + sx, y + sy); }
};

Stage run_stage(const std::string& name, const std::string& json, std::vector<std::string> args = {}) {
    const std::string dir = temp_dir(name);
    args.push_back(make_piece(dir + "/piece.qpp", json));
    const std::string shot = dir + "/stage.png";
    RunResult r = run_script(dir, "wait 500\nscreenshot " + shot + "\n", args, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Stage s;
    EXPECT_TRUE(read_png(shot, &s.image)) << r.err;
    for (int y = 0; y < s.image.height && s.x < 0; ++y)
        for (int x = 0; x < s.image.width; ++x)
            if (s.image.at(x, y) == 0xFF0000) {
                s.x = x;
                s.y = y;
                break;
            }
    EXPECT_GE(s.x, 0) << "no marker on the screen\n" << r.err;
    return s;
}

// A 2 x 2 bitmap whose green pixels are the key colour, masked out.
const char* masked_bitmap = R"({"type": "display", "title": "Masked", "graphics": {"elements": [
    {"bitmap": {"pixels": [["#00FF00", "#FFCC00"], ["#FFCC00", "#00FF00"]], "destination": [100, 100, 200, 200], "mask": "#00FF00"}}]}}, )";
// A filled rectangle in ink 3, which paints with the background colour.
const char* ink3_rect = R"({"type": "display", "title": "Ink 3", "graphics": {"elements": [
    {"pen": false}, {"ink": 3}, {"fill_color": "#000000"}, {"rect": [300, 100, 400, 200]}]}}, )";

TEST(ColorsEndToEnd, TheBackgroundColourIsSeenAroundAndThroughTheDisplays) {
    Stage s = run_stage("e2e-colour-background",
                        colour_piece(R"("background_color": "#4080A0", "transparent_color": "#00FF00")",
                                     std::string(masked_bitmap) + ink3_rect));
    if (s.x < 0) return;
    EXPECT_EQ(s.at(320, 400), 0x4080A0u) << "the stage";
    EXPECT_EQ(s.at(125, 125), 0x4080A0u) << "through the masked bitmap";
    EXPECT_EQ(s.at(175, 125), 0xFFCC00u);
    EXPECT_EQ(s.at(350, 150), 0x4080A0u) << "ink 3";
}

TEST(ColorsEndToEnd, APieceThatAsksForTheSystemWindowColourShowsItInsteadOfItsOwn) {
    Stage s = run_stage("e2e-colour-window",
                        colour_piece(R"("background_color": "#4080A0", "system_window_color": true)", ""));
    if (s.x < 0) return;
    EXPECT_EQ(s.at(320, 400), 0xFFFFFFu);
}

TEST(ColorsEndToEnd, APiecesPaletteGivesItsColoursOnA256ColourScreen) {
    // Colours that the default palette does not hold: without the piece's palette they
    // would be shown as their nearest neighbours there.
    const std::string displays = R"({"type": "display", "title": "Shades", "graphics": {"elements": [
        {"pen": false}, {"fill_color": "#123456"}, {"rect": [100, 100, 200, 200]},
        {"fill_color": "#A1B2C3"}, {"rect": [300, 100, 400, 200]}]}}, )";
    for (const char* whole : {"false", "true"}) {
        SCOPED_TRACE(whole);
        Stage s = run_stage("e2e-colour-palette",
                            colour_piece(std::string(R"("palette": ["#FF0000", "#123456", "#A1B2C3"], "whole_palette": )") + whole,
                                         displays),
                            {"--screen", "640x480x8"});
        if (s.x < 0) continue;
        EXPECT_EQ(s.at(150, 150), 0x123456u);
        EXPECT_EQ(s.at(350, 150), 0xA1B2C3u);
    }
}

} // namespace
