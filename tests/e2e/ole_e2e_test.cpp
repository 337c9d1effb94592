// Embedded objects end to end: a display holding an object of a test server
// (samples/ole/swatch_server.c, registered in the run's registry) is drawn by the
// server, activated in place by a double click (its menu joining the shared menu) and left
// by a click outside; without the server, or without the utility library, the same piece
// shows the object's stored picture and the clicks do nothing; the library may be looked
// for in the Open dialog; a linked object finds its moved source and shows it once updated.
#include "e2e_support.h"
#include "platform/ole/storage_file.h"
#include "stage_shot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace test_support;
using namespace e2e;

namespace {

constexpr uint32_t kSwatch = 0x2040C0;    // the colour the object's stream holds
constexpr uint32_t kPicture = 0xC08000;   // the stored picture's colour
constexpr uint32_t kClicked = 0x0000C0;   // the server's next colour after a click in it

// The stage, the swatch's display, the icons given, and a wait for a key; a resuming
// piece keeps its run in the user records and resumes it.
std::string piece_text(const std::string& then = "", bool resuming = false) {
    const std::string options = resuming ? R"("selectors": [{"selector": 33555208, "value": 1}], )" : "";
    return R"({"root": {"type": "map", )" + options + R"("children": [)" + std::string(stage_display) + R"(,
        {"type": "display", "title": "Swatch", "graphics": {"elements": [{"ole": {"rect": [100, 100, 196, 148],
            "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}", "streams": {"Swatch": [32, 64, 192, 0]},
            "trigger": "double_click", "picture": "#C08000"}}]}},)" + then + R"(
        {"type": "wait", "title": "Wait", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})";
}

// A drive C: whose registry names the swatch server (or none).
std::string drive(const std::string& dir, bool registered) {
    const std::string c = dir + (registered ? "/drive_c" : "/bare_c");
    std::filesystem::create_directories(c + "/WINDOWS");
    if (registered)
        write_file(c + "/WINDOWS/REGISTRY.REG",
                   "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}"
                   "\\InprocServer32]\r\n@=\"" + std::string(QUILLORA_SWATCH_SERVER) + "\"\r\n");
    return "QUILLORA_DRIVE_C=" + c;
}

Shot shot_of(const std::string& path) { return read_shot(path); }

// The screen of a run that only looks, and the script form of a stage point on it.
struct Look {
    Shot shot;
    std::string at(int x, int y) const { return std::to_string(shot.x + x) + " " + std::to_string(shot.y + y); }
};
Look ole_first_look(const std::string& dir, const std::string& piece, const std::string& env) {
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/look.png\nquit\n", {piece}, {env});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    Look look{shot_of(dir + "/look.png")};
    EXPECT_GE(look.shot.x, 0);
    return look;
}

} // namespace

TEST(OleEndToEnd, AServersObjectIsDrawnActivatedInPlaceAndLeftByAClickOutside) {
    const std::string dir = temp_dir("e2e-ole");
    const std::string piece = make_piece(dir + "/swatch.qpp", piece_text());
    const std::string env = drive(dir, true);
    const Look look = ole_first_look(dir, piece, env);
    ASSERT_GE(look.shot.x, 0);
    EXPECT_EQ(look.shot.at(120, 120), kSwatch);
    EXPECT_EQ(look.shot.at(100, 100), kSwatch);
    EXPECT_EQ(look.shot.at(195, 147), kSwatch);
    EXPECT_EQ(look.shot.at(196, 148), kStage);

    auto at = [&](int x, int y) { return look.at(x, y); };
    const std::string script = "wait 300\nclick " + at(120, 120) + "\nclick " + at(120, 120) + "\nwait 300\nscreenshot " +
                               dir + "/active.png\nclick " + at(150, 130) + "\nwait 300\nscreenshot " + dir +
                               "/edited.png\nclick " + at(400, 300) + "\nwait 300\nscreenshot " + dir + "/left.png\nquit\n";
    RunResult run = run_script(dir, script, {piece}, {env}, "media");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Shot active = shot_of(dir + "/active.png");
    const Shot edited = shot_of(dir + "/edited.png");
    const Shot left = shot_of(dir + "/left.png");
    // Active in place, the server's window shows the swatch framed in black.
    // (Screenshots show the pointer where the last click was: the swatch is looked at
    // elsewhere.)
    EXPECT_EQ(active.at(100, 100), 0x000000u);
    EXPECT_EQ(active.at(180, 140), kSwatch);
    // A click in the server's window is the server's: it takes its next colour.
    EXPECT_EQ(edited.at(180, 140), kClicked);
    // A click outside ends the activation: the object is drawn by the server, unframed.
    EXPECT_EQ(left.at(100, 100), kClicked);
    EXPECT_EQ(left.at(180, 140), kClicked);
    const std::vector<std::string> lines = trace_lines(run.err, "media");
    const long named = index_of(lines, "ole: frame title \"Swatch Server\"");
    ASSERT_GE(named, 0) << run.err;
    bool restored = false;
    for (size_t i = static_cast<size_t>(named) + 1; i < lines.size(); ++i)
        restored = restored || (lines[i].find("ole: frame title") != std::string::npos &&
                                lines[i].find("Swatch Server") == std::string::npos);
    EXPECT_TRUE(restored) << run.err;
}

TEST(OleEndToEnd, WithoutTheServerTheStoredPictureShowsAndClicksDoNothing) {
    const std::string dir = temp_dir("e2e-ole-bare");
    const std::string piece = make_piece(dir + "/swatch.qpp", piece_text());
    const std::string env = drive(dir, false);
    const Look look = ole_first_look(dir, piece, env);
    ASSERT_GE(look.shot.x, 0);
    EXPECT_EQ(look.shot.at(120, 120), kPicture);
    auto at = [&](int x, int y) { return look.at(x, y); };
    RunResult run = run_script(dir,
                               "wait 300\nclick " + at(120, 120) + "\nclick " + at(120, 120) + "\nwait 300\nscreenshot " +
                                   dir + "/clicked.png\nquit\n",
                               {piece}, {env}, "media");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Shot clicked = shot_of(dir + "/clicked.png");
    EXPECT_EQ(clicked.at(100, 100), kPicture);
    EXPECT_EQ(clicked.at(180, 140), kPicture);
    for (const std::string& line : trace_lines(run.err, "media"))
        EXPECT_EQ(line.find("ole: frame title"), std::string::npos) << line;
}

TEST(OleEndToEnd, AnObjectWithoutItsServerShowsItsCachedPresentation) {
    const std::string dir = temp_dir("e2e-ole-cached");
    const std::string piece = make_piece(dir + "/cached.qpp", R"({"root": {"type": "map", "children": [)" +
                                                                  std::string(stage_display) + R"(,
        {"type": "display", "title": "Foreign", "graphics": {"elements": [{"ole": {"rect": [100, 100, 196, 148],
            "class": "{5C3B9A10-1E2F-4A6B-9C0D-7E8122334455}", "streams": {"Contents": [1, 2, 3]},
            "presentation": "#208040", "picture": "#C08000", "trigger": "click"}}]}},
        {"type": "wait", "title": "Wait", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})");
    const std::string env = drive(dir, true);
    const Look look = ole_first_look(dir, piece, env);
    ASSERT_GE(look.shot.x, 0);
    EXPECT_EQ(look.shot.at(100, 100), 0x208040u);
    EXPECT_EQ(look.shot.at(195, 147), 0x208040u);
    EXPECT_EQ(look.shot.at(196, 148), kStage);
    // Its verb cannot run: a click leaves it as it was.
    RunResult run = run_script(dir, "wait 300\nclick " + look.at(120, 120) + "\nwait 300\nscreenshot " + dir +
                                        "/clicked.png\nquit\n",
                               {piece}, {env}, "media");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Shot clicked = shot_of(dir + "/clicked.png");
    EXPECT_EQ(clicked.at(180, 140), 0x208040u);
    for (const std::string& line : trace_lines(run.err, "media"))
        EXPECT_EQ(line.find("ole: frame title"), std::string::npos) << line;
}

TEST(OleEndToEnd, OLEDoVerbRunsTheVerbItNamesFromACalculation) {
    const std::string dir = temp_dir("e2e-ole-verb");
    const std::string piece =
        make_piece(dir + "/swatch.qpp", piece_text(R"j({"type": "calc", "title": "Edit", "calc": "OLEDoVerb(IconID@\"Swatch\", \"edit\")"},)j"));
    const std::string env = drive(dir, true);
    RunResult run = run_script(dir, "wait 300\nscreenshot " + dir + "/active.png\nquit\n", {piece}, {env}, "media");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Shot active = shot_of(dir + "/active.png");
    ASSERT_GE(active.x, 0);
    EXPECT_EQ(active.at(100, 100), 0x000000u);
    EXPECT_EQ(active.at(120, 120), kSwatch);
    EXPECT_GE(index_of(trace_lines(run.err, "media"), "ole: frame title \"Swatch Server\""), 0) << run.err;
}

TEST(OleEndToEnd, TheObjectsStateSurvivesQuitAndResume) {
    const std::string dir = temp_dir("e2e-ole-resume");
    const std::string piece = make_piece(dir + "/swatch.qpp", piece_text("", true));
    const std::string env = drive(dir, true);
    const Look look = ole_first_look(dir, piece, env);
    ASSERT_GE(look.shot.x, 0);
    const std::string edit = "wait 300\nclick " + look.at(120, 120) + "\nclick " + look.at(120, 120) +
                             "\nwait 300\nclick " + look.at(150, 130) + "\nwait 300\nclick " + look.at(400, 300) +
                             "\nwait 300\nquit\n";
    RunResult edited = run_script(dir, edit, {piece}, {env});
    ASSERT_EQ(edited.exit_code, 0) << edited.err;
    RunResult resumed = run_script(dir, "wait 300\nscreenshot " + dir + "/resumed.png\nquit\n", {piece}, {env});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    const Shot shot = shot_of(dir + "/resumed.png");
    EXPECT_EQ(shot.at(120, 120), kClicked);
}

// How many times message 203 named the library.
size_t reports_of(const RunResult& run, const std::string& name) {
    size_t shown = 0;
    for (const std::string& line : trace_lines(run.err, "shell"))
        shown += line.rfind("message 203: Cannot load a DLL needed for OLE: \"" + name + "\".", 0) == 0;
    return shown;
}

TEST(OleEndToEnd, AMissingUtilityLibraryIsReportedAndThePieceRunsWithoutOle) {
    const std::string dir = temp_dir("e2e-ole-missing");
    const std::string piece = make_piece(dir + "/swatch.qpp", piece_text());
    // The server is registered, but without the library OLE does not run: the stored
    // picture shows. Browse (the default button) with the dialog cancelled runs without
    // OLE, like Continue.
    for (const char* answer : {"key Enter\nwait 300\nkey Escape", "key Tab\nkey Enter"}) {
        RunResult run = run_script(dir, std::string("wait 300\n") + answer + "\nwait 300\nscreenshot " + dir +
                                            "/missing.png\nquit\n",
                                   {piece}, {drive(dir, true), "QUILLORA_HIDE_LIBRARY=Q3WOLE32.DLL"}, "shell,media");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(reports_of(run, "Q3WOLE32.DLL"), 1u) << run.err;
        const Shot shot = shot_of(dir + "/missing.png");
        ASSERT_GE(shot.x, 0);
        EXPECT_EQ(shot.at(120, 120), kPicture) << answer;
    }
}

TEST(OleEndToEnd, BrowsingToALibraryLackingOneOfTheUtilitysNamesReportsItAgain) {
    const std::string dir = temp_dir("e2e-ole-browse");
    const std::string piece = make_piece(dir + "/swatch.qpp", piece_text());
    // The stand-in has all the utility's names but OleUIDrawShading.
    std::string chosen = std::string("Z:") + QUILLORA_UTILITY_STANDIN;
    for (char& c : chosen)
        if (c == '/') c = '\\';
    const std::string script = "wait 300\nkey Enter\nwait 300\nscreenshot " + dir + "/dialog.png\ntype " + chosen +
                               "\nkey Enter\nwait 300\nkey Tab\nkey Enter\nwait 300\nscreenshot " + dir +
                               "/without.png\nquit\n";
    RunResult run = run_script(dir, script, {piece}, {drive(dir, true), "QUILLORA_HIDE_LIBRARY=Q3WOLE32.DLL"},
                               "shell,present,media");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> present = trace_lines(run.err, "present");
    EXPECT_GE(index_of(present, "file dialog: Where is Q3WOLE32.DLL?"), 0) << run.err;
    EXPECT_GE(index_of(present, "file dialog: chose " + chosen), 0) << run.err;
    const std::string library = std::filesystem::path(QUILLORA_UTILITY_STANDIN).filename().string();
    EXPECT_EQ(reports_of(run, "Q3WOLE32.DLL"), 1u) << run.err;
    EXPECT_GE(index_of(trace_lines(run.err, "media"), "ole: " + library + " lacks OleUIDrawShading"), 0) << run.err;
    EXPECT_EQ(reports_of(run, library), 1u) << run.err;
    // Continue runs the piece without OLE: the stored picture shows.
    const Shot shot = shot_of(dir + "/without.png");
    ASSERT_GE(shot.x, 0);
    EXPECT_EQ(shot.at(120, 120), kPicture);
}

TEST(OleEndToEnd, TheServersMenuJoinsTheSharedMenuWhileItIsActive) {
    const std::string dir = temp_dir("e2e-ole-menu");
    const std::string piece =
        make_piece(dir + "/swatch.qpp", piece_text(R"j({"type": "calc", "title": "Edit", "calc": "OLEDoVerb(IconID@\"Swatch\", \"edit\")"},)j"));
    const std::string env = drive(dir, true);
    RunResult first = run_script(dir, "wait 300\nscreenshot " + dir + "/active.png\nquit\n", {piece}, {env}, "media");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::vector<std::string> lines = trace_lines(first.err, "media");
    const long shown = index_of(lines, "ole: shared menu of 1 menus shown");
    ASSERT_GE(shown, 0) << first.err;
    EXPECT_GT(index_of(lines, "ole: the player's menu is back"), shown) << first.err;
    // The swatch's menu stands in the menu bar just above the stage; its first item is the
    // server's command, which its window takes.
    const Shot active = shot_of(dir + "/active.png");
    ASSERT_GE(active.y, 20);
    auto screen = [&](int x, int y) { return std::to_string(active.x + x) + " " + std::to_string(active.y + y); };
    RunResult chosen = run_script(dir,
                                  "wait 300\nclick " + screen(26, -10) + "\nwait 200\nclick " + screen(40, 10) +
                                      "\nwait 300\nscreenshot " + dir + "/chosen.png\nquit\n",
                                  {piece}, {env}, "media");
    ASSERT_EQ(chosen.exit_code, 0) << chosen.err;
    const Shot shot = shot_of(dir + "/chosen.png");
    EXPECT_EQ(shot.at(180, 140), kClicked);
    EXPECT_EQ(shot.at(100, 100), 0x000000u);
}

// A linked object whose source file is no longer where the link names it: the piece's
// search for files finds it beside the piece, OLEUpdateNow binds to it through the swatch
// server and the display shows the source instead of the presentation the link cached.
// Without the server the link keeps showing what it cached.
TEST(OleEndToEnd, ALinkFindsItsMovedSourceBesideThePieceAndShowsItOnceUpdated) {
    const struct {
        const char* what;
        bool registered;
        uint32_t shown;
    } cases[] = {{"with the server", true, kSwatch}, {"without the server", false, 0xC08000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = temp_dir(c.registered ? "e2e-ole-link" : "e2e-ole-link-bare");
        std::filesystem::create_directories(dir + "/piece");
        win::StorageNode source;
        source.storage = true;
        source.clsid = {0x9B1E2C50, 0x5A3D, 0x4F61, {0x8E, 0x27, 0x1C, 0x0D, 0x6A, 0x4B, 0x3F, 0x02}};
        auto stream = std::make_unique<win::StorageNode>();
        stream->name = u"Swatch";
        stream->data = {0x20, 0x40, 0xC0, 0};
        source.children.push_back(std::move(stream));
        const std::vector<win::BYTE> file = win::storage_file_write(source);
        write_file(dir + "/piece/blue.swt", std::string(file.begin(), file.end()));
        const std::string piece = make_piece(dir + "/piece/link.qpp", R"({"root": {"type": "map", "children": [)" +
                                                                          std::string(stage_display) + R"J(,
            {"type": "display", "title": "Linked", "graphics": {"elements": [{"ole": {"rect": [100, 100, 196, 148],
                "class": "{9B1E2C50-5A3D-4F61-8E27-1C0D6A4B3F02}", "link": "C:\\elsewhere\\blue.swt",
                "presentation": "#C08000"}}]}},
            {"type": "calc", "title": "Update", "calc": "OLEUpdateNow(IconID@\"Linked\")"},
            {"type": "wait", "title": "Wait", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})J");
        RunResult run = run_script(dir, "wait 300\nscreenshot " + dir + "/updated.png\nquit\n", {piece},
                                   {drive(dir, c.registered)}, "media");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const Shot updated = shot_of(dir + "/updated.png");
        ASSERT_GE(updated.x, 0);
        EXPECT_EQ(updated.at(120, 120), c.shown) << run.err;
        EXPECT_EQ(updated.at(196, 148), kStage);
        bool found = false;
        for (const std::string& line : trace_lines(run.err, "media"))
            found = found || line.rfind("ole: link source C:\\elsewhere\\blue.swt found as ", 0) == 0;
        EXPECT_TRUE(found) << run.err;
    }
}
