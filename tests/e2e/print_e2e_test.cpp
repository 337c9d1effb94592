// Printing the screen end to end: a calculation calls PrintScreen in a headless run whose
// WIN.INI names a file printer; the script answers the printer's properties dialog and the
// PDF left behind is rendered by an independent renderer (poppler's pdftoppm) and compared
// with the screen. The About box opens from the system menu on the virtual clock.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace test_support;
using namespace e2e;

namespace {

// While a page is written the script's time passes as it really runs, so the waits after
// a print starts are long: a key that fell due during a slow print would reach the
// "printing" dialog, not the next properties dialog.

// A 640 x 480 stage of four coloured quarters with a black square, the icons given, the
// given calculation and a Wait that a key ends, then a green marker that shows the key got
// through.
std::string print_piece(const std::string& calc, const std::string& before = "") {
    return R"({"root": {"type": "map", "title": "Intro", "selectors": [{"selector": "0x020004F0", "value": 3}],
      "children": [
        {"type": "display", "title": "Shapes", "graphics": {"elements": [
          {"pen": false}, {"fill_color": "#FF0000"}, {"rect": [0, 0, 320, 240]},
          {"fill_color": "#0000FF"}, {"rect": [320, 0, 640, 240]},
          {"fill_color": "#008000"}, {"rect": [0, 240, 320, 480]},
          {"fill_color": "#FFFF00"}, {"rect": [320, 240, 640, 480]},
          {"fill_color": "#000000"}, {"rect": [100, 100, 140, 140]}]}},)" +
           before + R"(
        {"type": "calc", "title": "Print", "calc": [)" +
           calc + R"(]},
        {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]},
        {"type": "display", "title": "Marker", "graphics": {"elements": [
          {"pen": false}, {"fill_color": "#00FF00"}, {"rect": [600, 440, 640, 480]}]}}
      ]}})";
}

struct PrintRun {
    std::string dir, pdf, shot;
    RunResult result;
};

// Runs the piece with WIN.INI's device (none when empty) and the icons `before` ahead of
// the calculation; the script gets the screenshot path substituted for SHOT.
PrintRun run_print(const std::string& name, const std::string& calc, const std::string& device,
                   std::string script, const std::string& screen = "640x480x32", const std::string& before = "") {
    PrintRun run;
    run.dir = temp_dir(name);
    std::filesystem::create_directories(run.dir + "/drive_c/WINDOWS");
    std::string ini = "[windows]\r\n";
    if (!device.empty()) ini += "device=" + device + "\r\n";
    write_file(run.dir + "/drive_c/WINDOWS/WIN.INI", ini);
    run.pdf = run.dir + "/drive_c/out.pdf";
    run.shot = run.dir + "/shot.png";
    for (size_t at = script.find("SHOT"); at != std::string::npos; at = script.find("SHOT"))
        script.replace(at, 4, run.shot);
    const std::string piece = make_piece(run.dir + "/intro.qpp", print_piece(calc, before));
    // The host locale's paper would change a file printer's first choice.
    run.result = run_script(run.dir, script, {"--screen", screen, piece},
                            {"QUILLORA_DRIVE_C=" + run.dir + "/drive_c", "LC_ALL=C"});
    return run;
}

std::string info_line(const std::string& pdf, const std::string& key) {
    const std::string info = command_output("pdfinfo '" + pdf + "' 2>/dev/null");
    size_t at = info.find(key + ":");
    if (at == std::string::npos) return "";
    size_t end = info.find('\n', at);
    std::string value = info.substr(at + key.size() + 1, end - at - key.size() - 1);
    return value.substr(value.find_first_not_of(' '));
}

// The images of a PDF as pdfimages lists them (two heading lines, then one a line).
int image_count(const std::string& pdf) {
    const std::string list = command_output("pdfimages -list '" + pdf + "' 2>/dev/null");
    int lines = 0;
    for (char c : list) lines += c == '\n';
    return lines - 2;
}

// Rendered at 300 dpi: the page of a PDF as pixels.
bool render_page(const PrintRun& run, Image* page) {
    command_output("pdftoppm -r 300 -png '" + run.pdf + "' '" + run.dir + "/page'");
    return read_png(run.dir + "/page-1.png", page);
}

const char* kFilePrinter = "Page Writer,PDF,C:\\out.pdf";

TEST(PlayerPrinting, PrintScreenWritesOneLetterPageOfTheScreenAtThreeHundredDpi) {
    PrintRun run = run_print("e2e-print-letter", "\"PrintScreen()\"", kFilePrinter,
                             "wait 500\nscreenshot SHOT\nkey Enter\nwait 5000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_TRUE(std::filesystem::exists(run.pdf)) << run.result.err;
    EXPECT_EQ(info_line(run.pdf, "Pages"), "1");
    EXPECT_EQ(info_line(run.pdf, "Page size"), "612 x 792 pts (letter)");
    EXPECT_EQ(image_count(run.pdf), 1);

    Image screen;
    ASSERT_TRUE(read_png(run.shot, &screen));
    ASSERT_EQ(screen.width, 640);
    Image page;
    ASSERT_TRUE(render_page(run, &page));
    ASSERT_EQ(page.width, 2550);
    ASSERT_EQ(page.height, 3300);
    // A screen pixel becomes 3.125 printer pixels, the image starting at the quarter-inch
    // margin; beyond the 2000 x 1500 image the page is white. The screenshot was taken with
    // the properties dialog up in the middle of the screen: the points lie around it.
    const int points[][2] = {{30, 30}, {500, 100}, {120, 120}, {105, 105}, {60, 400}, {630, 470}, {600, 60}};
    for (const auto& p : points) {
        const int x = 75 + static_cast<int>((p[0] + 0.5) * 3.125), y = 75 + static_cast<int>((p[1] + 0.5) * 3.125);
        EXPECT_EQ(page.at(x, y), screen.at(p[0], p[1])) << p[0] << ", " << p[1];
    }
    EXPECT_EQ(page.at(2100, 1000), 0xFFFFFFu);
    EXPECT_EQ(page.at(1000, 1600), 0xFFFFFFu);
    EXPECT_EQ(page.at(40, 40), 0xFFFFFFu);
}

TEST(PlayerPrinting, OnALargerScreenThePlayersTopmostWindowIsPrintedAlone) {
    PrintRun run = run_print("e2e-print-window", "\"PrintScreen()\"", kFilePrinter,
                             "wait 500\nkey Enter\nwait 5000\nquit\n", "1024x768x32");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    Image page;
    ASSERT_TRUE(render_page(run, &page)) << run.result.err;
    // The 1024-pixel screen shrinks the scale to 2.3203125. The main window (frame and all,
    // one pixel more on the right and bottom) is printed: its stage's quarters lie where
    // the scale puts them from the stage's red corner, and the page is white where the
    // rest of the screen would have been.
    const double scale = 2.3203125;
    int rx = -1, ry = -1;
    for (int d = 75; d < 600 && rx < 0; ++d)
        if (page.at(d, d) == 0xFF0000) rx = ry = d;
    ASSERT_GE(rx, 0);
    while (page.at(rx - 1, ry) == 0xFF0000) --rx;
    while (page.at(rx, ry - 1) == 0xFF0000) --ry;
    struct Point {
        int x, y;
        uint32_t color;
    } points[] = {{40, 40, 0xFF0000}, {400, 40, 0x0000FF}, {40, 400, 0x008000}, {400, 400, 0xFFFF00},
                  {120, 120, 0x000000}};
    for (const Point& p : points) {
        const int x = rx + static_cast<int>((p.x + 0.5) * scale), y = ry + static_cast<int>((p.y + 0.5) * scale);
        EXPECT_EQ(page.at(x, y), p.color) << p.x << ", " << p.y;
    }
    EXPECT_EQ(page.at(75 + 1600, ry + 100), 0xFFFFFFu);
    EXPECT_EQ(page.at(rx + 100, 75 + 1250), 0xFFFFFFu);
}

TEST(PlayerPrinting, AWindowAsTallAsTheScreenPrintsTheWholeScreen) {
    // The 640 x 480 stage fills the height of an 800 x 480 screen: the whole screen is
    // printed, the desktop beside the window too, at the scale that fits 800 pixels.
    PrintRun run = run_print("e2e-print-tall", "\"PrintScreen()\"", kFilePrinter,
                             "wait 500\nscreenshot SHOT\nkey Enter\nwait 5000\nquit\n", "800x480x32");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    Image screen;
    ASSERT_TRUE(read_png(run.shot, &screen));
    ASSERT_EQ(screen.width, 800);
    Image page;
    ASSERT_TRUE(render_page(run, &page)) << run.result.err;
    const double scale = 3.125 * (2400.0 / 2500) * 0.99;
    const int points[][2] = {{30, 30}, {120, 120}, {60, 400}, {700, 40}, {780, 300}, {760, 460}};
    for (const auto& p : points) {
        const int x = 75 + static_cast<int>((p[0] + 0.5) * scale), y = 75 + static_cast<int>((p[1] + 0.5) * scale);
        EXPECT_EQ(page.at(x, y), screen.at(p[0], p[1])) << p[0] << ", " << p[1];
    }
    EXPECT_NE(screen.at(780, 300), 0xFFFFFFu);
}

TEST(PlayerPrinting, TheSettingsChosenInThePropertiesDialogAreKeptForTheNextPrint) {
    // The first dialog moves to A4; the second is only confirmed and still says A4.
    PrintRun run = run_print("e2e-print-a4", "\"PrintScreen()\", \"PrintScreen()\"", kFilePrinter,
                             "wait 500\nkey Down\nkey Enter\nwait 5000\nscreenshot SHOT\nkey Enter\nwait 5000\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_TRUE(std::filesystem::exists(run.pdf)) << run.result.err;
    EXPECT_EQ(info_line(run.pdf, "Page size"), "595.2 x 841.92 pts (A4)");
}

TEST(PlayerPrinting, CancelInThePrintingDialogLeavesNoFileAndNoMessage) {
    PrintRun run = run_print("e2e-print-cancel", "\"PrintScreen()\"", kFilePrinter,
                             "wait 500\nkey Enter\nkey Esc\nwait 5000\nkey Space\nwait 300\nscreenshot SHOT\nquit\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_FALSE(std::filesystem::exists(run.pdf));
    EXPECT_EQ(run.result.err.find("Printing request cancelled"), std::string::npos) << run.result.err;
    Image screen;
    ASSERT_TRUE(read_png(run.shot, &screen));
    EXPECT_EQ(screen.at(620, 460), 0x00FF00u) << run.result.err;
}

TEST(PlayerPrinting, APrintThatCannotGoOnSaysWhy) {
    struct Case {
        const char* device;
        const char* script;
        const char* says;
    } cases[] = {
        {"", "wait 500\nkey Enter\nwait 300\nquit\n", "Cannot load default printer."},
        {"Page Writer,PDF", "wait 500\nkey Enter\nwait 300\nquit\n", "Cannot load default printer."},
        {"Page Writer,PDF-NOBITMAP,C:\\out.pdf", "wait 500\nkey Enter\nwait 300\nkey Enter\nwait 300\nquit\n",
         "The default printer does not support bitmap transfer. Printing request cancelled."},
    };
    int n = 0;
    for (const Case& c : cases) {
        PrintRun run = run_print("e2e-print-fails-" + std::to_string(n++), "\"PrintScreen()\"", c.device, c.script);
        EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_NE(run.result.err.find(c.says), std::string::npos) << c.device << ": " << run.result.err;
        EXPECT_FALSE(std::filesystem::exists(run.pdf)) << c.device;
    }
}

TEST(PlayerPrinting, AChildWindowOnTopOfTheStageIsPrintedAlone) {
    // A movie played by the movie driver shows in a child window of the presentation: its
    // first frame, black, for a second at one frame a second, over the yellow quarter.
    const std::string movies = temp_dir("e2e-print-child-movie");
    const RunResult made = run_program({std::string(QUILLORA_BINARY_DIR) + "/quillora-moviegen", movies + "/clip.avi",
                                        "10", "1", "64", "48"},
                                       {});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string file = "Z:";
    for (char c : movies + "/clip.avi") file += c == '/' ? std::string("\\\\") : std::string(1, c);
    const std::string movie = R"(
        {"type": "movie", "title": "Clip", "options": {"offset": [400, 300], "concurrency": "concurrent"},
         "external_movie": {"file": ")" + file + R"("}},)";
    PrintRun run = run_print("e2e-print-child", "\"PrintScreen()\"", kFilePrinter, "wait 500\nkey Enter\nwait 5000\nquit\n",
                             "1024x768x32", movie);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    Image page;
    ASSERT_TRUE(render_page(run, &page)) << run.result.err;
    // The child's 64 x 48 pixels (and one more of the stage on the right and bottom) start
    // at the margin, at the 1024-pixel screen's scale; where the rest of the window would
    // be, the page is white.
    const auto at = [](double x) { return 75 + static_cast<int>((x + 0.5) * 2.3203125); };
    EXPECT_EQ(page.at(at(32), at(24)), 0x000000u);
    EXPECT_EQ(page.at(at(2), at(46)), 0x000000u);
    EXPECT_EQ(page.at(at(80), at(24)), 0xFFFFFFu);
    EXPECT_EQ(page.at(at(32), at(60)), 0xFFFFFFu);
    EXPECT_EQ(page.at(at(400), at(300)), 0xFFFFFFu);
}

} // namespace
