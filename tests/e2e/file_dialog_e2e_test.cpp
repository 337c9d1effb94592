// The file dialogs end to end: the Open dialog of a player started without a piece, and
// the question where a missing library is.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

// Puts the Z: drive in front of an absolute host path and turns each slash into a backslash, so
// "/tmp/a.qpp" becomes "Z:\tmp\a.qpp". A relative path would give "Z:name", which is not rooted.
// The tests use this form both for what the script types and for what traces and settings are to
// hold.
std::string windows_path(const std::string& posix) {
    std::string w = "Z:" + posix;
    for (char& c : w)
        if (c == '/') c = '\\';
    return w;
}

// Gives the windows_path form with each backslash doubled, so that it can stand inside a JSON
// string: "/tmp/a" becomes "Z:\\tmp\\a" with two characters at each separator. Nothing else is
// escaped, so the path must hold no double quote.
std::string json_path(const std::string& posix) {
    std::string json;
    for (char c : windows_path(posix)) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return json;
}

// The player's settings file under drive C:.
std::string settings(const std::string& drive_c) {
    // The host's file system may tell upper from lower case, so both spellings of the name are
    // tried and the first that exists is read.
    for (const char* name : {"/WINDOWS/Q35W.INI", "/WINDOWS/q35w.ini"})
        if (std::filesystem::exists(drive_c + name)) return read_file(drive_c + name);
    return "";
}

// The piece list given to run_script is empty, which brings up the Open dialog. The path is typed
// as ".../pieces/intro" without an extension, while the trace must say ".../pieces/intro.qpp": the
// dialog has to add it.
TEST(FileDialog, AStartWithoutAPieceShowsTheOpenDialogAndOpensTheTypedPath) {
    std::string dir = temp_dir("e2e-open-dialog");
    std::filesystem::create_directories(dir + "/pieces");
    make_piece(dir + "/pieces/intro.qpp");
    RunResult r = run_script(dir,
                             "wait 300\nscreenshot " + dir + "/dialog.png\n"
                             "type " + windows_path(dir + "/pieces/intro") + "\nkey Enter\nwait 500\n"
                             "screenshot " + dir + "/running.png\nquit\n",
                             {}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "shell,present");
    // The later checks read what a finished run leaves behind, so a failed run stops the test here
    // and prints its stderr.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> shell = trace_lines(r.err, "shell");
    // The dialog's choice is traced on the present channel and the opening of the piece on shell,
    // which is why the run asks for both.
    EXPECT_GE(index_of(trace_lines(r.err, "present"), "file dialog: chose " + windows_path(dir + "/pieces/intro.qpp")), 0)
        << r.err;
    EXPECT_GE(index_of(shell, "open piece intro.qpp"), 0) << r.err;
    EXPECT_GE(index_of(shell, "open piece: done"), 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/dialog.png"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/running.png")) << "the player ended before the script closed it";
    // The folder is remembered under [Directory] Packages.
    EXPECT_NE(settings(dir + "/drive_c").find("Packages=" + windows_path(dir + "/pieces")), std::string::npos)
        << settings(dir + "/drive_c");
}

// The Open dialog's own boxes refuse a file or a folder that is not there; a headless run
// writes what they say to stderr, as it does the text of every message box.
TEST(FileDialog, TheOpenDialogsBoxesAreWrittenToStderr) {
    // The two paths fail at different places: the folder of gone.qpp exists and only the file is
    // missing, while the folder "nowhere" is itself missing. Neither is created here, and each has
    // its own message.
    const std::string dir = temp_dir("e2e-open-dialog-boxes");
    const struct {
        std::string typed;
        const char* said;
    } cases[] = {
        {windows_path(dir + "/gone.qpp"), "\nFile not found.\nCheck the file name and try again.\n"},
        {windows_path(dir + "/nowhere/intro.qpp"), "\nPath does not exist.\nCheck the path and try again.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The first Enter submits the typed name, the second closes the message box, and Esc then
        // leaves the Open dialog, which ends the player with zero.
        const RunResult r = run_script(dir, "wait 300\ntype " + c.typed + "\nkey Enter\nwait 100\nkey Enter\nwait 100\n"
                                            "key Esc\nwait 300\n",
                                       {}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The message begins with the typed path and a line break. As each expected text starts
        // with that break, prefix, path and text join into one exact piece of stderr.
        EXPECT_NE(r.err.find("quillora-player: " + c.typed + c.said), std::string::npos) << r.err;
    }
}

// The script has no quit command, so the end of the run is left to the Esc key in the dialog.
TEST(FileDialog, EscInTheOpenDialogEndsThePlayerWithZero) {
    std::string dir = temp_dir("e2e-open-dialog-esc");
    RunResult r = run_script(dir, "wait 300\nkey Esc\nwait 300\n", {}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "no piece chosen"), 0) << r.err;
    // An exact count, so that a shutdown carried out twice fails as well as one that never
    // finishes.
    EXPECT_EQ(count(t, "shutdown done"), 1u) << r.err;
}

// A piece whose display links to the library art.qpl, which lies in dir/elsewhere and not
// where the piece says: the piece's path.
std::string piece_missing_its_library(const std::string& dir) {
    // Only elsewhere/art.qpl is written. The piece stores dir/art.qpl, which is never made, so
    // opening the piece has to look for its library.
    std::filesystem::create_directories(dir + "/elsewhere");
    // The library's one display is a filled red rectangle, [100, 100, 300, 200]. The tests
    // recognise the resolved link by that colour, so a change of the colour or the place must be
    // made in their pixel checks too.
    make_piece(dir + "/elsewhere/art.qpl", R"({"kind": "library", "root": {"type": "map", "title": "Lib"},
        "icons": [{"type": "display", "title": "Shared", "graphics": {"elements": [
            {"fill": true}, {"fill_color": "#C80000"}, {"pen_color": "#C80000"}, {"rect": [100, 100, 300, 200]}]}}]})");
    // The stored path goes through json_path because it lands inside a JSON string, where single
    // backslashes would be read as escapes. The link's library name "art" must match the name in
    // the "libraries" list.
    return make_piece(dir + "/intro.qpp",
                      R"({"root": {"type": "map", "title": "Intro", "children": [)" + std::string(stage_display) + R"(,
        {"type": "display", "title": "Welcome", "link": {"library": "art", "node": 7, "name": "Shared"}}]},
      "libraries": [{"name": "art", "file": ")" + json_path(dir + "/art.qpl") + R"("}]})");
}

// Answers the question with the library's full path, extension included, then follows the choice
// through three results: the trace of resolved links, the picture drawn and the folder remembered.
TEST(FileDialog, AMissingLibraryIsAskedForAndTheChoiceResolvesItsLinks) {
    std::string dir = temp_dir("e2e-library-dialog");
    std::string piece = piece_missing_its_library(dir);
    RunResult r = run_script(dir,
                             "wait 300\nscreenshot " + dir + "/ask.png\n"
                             "type " + windows_path(dir + "/elsewhere/art.qpl") + "\nkey Enter\nwait 500\n"
                             "screenshot " + dir + "/running.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "asked: Where is library art.qpl:"), 0) << r.err;
    // The piece holds a single link, so "1 of 1" means that none was left unresolved.
    EXPECT_GE(index_of(t, "open piece: 1 of 1 library links resolved"), 0) << r.err;
    // The linked display is drawn from the library chosen.
    Shot shot = read_shot(dir + "/running.png");
    // Pixels are compared only when the shot has a place that is not negative; otherwise the test
    // stops here.
    ASSERT_GE(shot.x, 0);
    // The point (200, 150) lies well inside the library's rectangle, away from its edges, so the
    // fill colour #C80000 is expected exactly.
    EXPECT_EQ(shot.at(200, 150), 0xC80000u);
    EXPECT_TRUE(std::filesystem::exists(dir + "/ask.png"));
    // What is remembered is the folder of the chosen library, not the file itself.
    EXPECT_NE(settings(dir + "/drive_c").find("Libraries=" + windows_path(dir + "/elsewhere")), std::string::npos)
        << settings(dir + "/drive_c");
}

// A library that has moved from where the piece stored it (C:\AUTHOR\ART.QPL, which is
// not there) is found without asking: beside the piece, or in a folder of the search path
// (the settings file's [Directory] SearchPath), its name in another case.
TEST(FileDialog, AMovedLibraryIsFoundBesideThePieceOrAlongTheSearchPath) {
    // An empty folder puts art.qpl directly in the test's folder, next to intro.qpp. The second
    // case puts it in /libraries, which only the settings file leads to.
    const struct {
        const char* name;
        const char* folder;  // where art.qpl lies, under the test's folder
        bool search_path;
    } cases[] = {
        {"beside the piece", "", false},
        {"in a search path folder", "/libraries", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir("e2e-library-moved");
        std::filesystem::create_directories(dir + c.folder);
        // The file is written as art.qpl while the piece asks for ART.QPL, so on a host that tells
        // cases apart the search must match names without regard to case.
        make_piece(dir + c.folder + "/art.qpl", R"({"kind": "library", "root": {"type": "map", "title": "Lib"},
            "icons": [{"type": "display", "title": "Shared", "graphics": {"elements": [
                {"fill": true}, {"fill_color": "#C80000"}, {"pen_color": "#C80000"}, {"rect": [100, 100, 300, 200]}]}}]})");
        const std::string piece = make_piece(dir + "/intro.qpp",
                                             R"({"root": {"type": "map", "title": "Intro", "children": [)" +
                                                 std::string(stage_display) + R"(,
            {"type": "display", "title": "Welcome", "link": {"library": "art", "node": 7, "name": "Shared"}}]},
          "libraries": [{"name": "art", "file": "C:\\AUTHOR\\ART.QPL"}]})");
        // The folder has to exist before the settings file is written into it.
        std::filesystem::create_directories(dir + "/drive_c/WINDOWS");
        // The search path gets two entries, and the first, C:\nothing, is never made: the search
        // has to go past a missing folder to reach the one that holds the library.
        if (c.search_path)
            write_file(dir + "/drive_c/WINDOWS/Q35W.INI",
                       "[Directory]\r\nSearchPath=C:\\nothing;" + windows_path(dir + c.folder) + "\r\n");
        // The script types nothing, so a dialog that asked for the library would get no answer.
        const RunResult r = run_script(dir, "wait 300\nscreenshot " + dir + "/running.png\nquit\n", {piece},
                                       {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> t = trace_lines(r.err, "shell");
        // The whole of stderr is searched, not one trace channel, so the question is noticed
        // wherever it is written.
        EXPECT_EQ(r.err.find("Where is library"), std::string::npos) << r.err;
        EXPECT_GE(index_of(t, "open piece: 1 of 1 library links resolved"), 0) << r.err;
        Shot shot = read_shot(dir + "/running.png");
        ASSERT_GE(shot.x, 0) << r.err;
        EXPECT_EQ(shot.at(200, 150), 0xC80000u);
    }
}

// The Find Library dialog lists packaged libraries: a name typed without an extension
// takes theirs, so that the library is chosen by its name alone.
TEST(FileDialog, TheFindLibraryDialogTakesALibraryByItsNameWithoutExtension) {
    // Uses the same piece as the test that types the full path, but types ".../elsewhere/art". The
    // present trace must show the name completed to art.qpl before the links are looked at.
    std::string dir = temp_dir("e2e-library-dialog-type");
    std::string piece = piece_missing_its_library(dir);
    RunResult r = run_script(dir,
                             "wait 300\ntype " + windows_path(dir + "/elsewhere/art") + "\nkey Enter\nwait 500\n"
                             "screenshot " + dir + "/running.png\nquit\n",
                             {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "shell,present");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(index_of(trace_lines(r.err, "present"), "file dialog: chose " + windows_path(dir + "/elsewhere/art.qpl")), 0)
        << r.err;
    EXPECT_GE(index_of(trace_lines(r.err, "shell"), "open piece: 1 of 1 library links resolved"), 0) << r.err;
    Shot shot = read_shot(dir + "/running.png");
    ASSERT_GE(shot.x, 0);
    EXPECT_EQ(shot.at(200, 150), 0xC80000u);
}

} // namespace

namespace {

// Builds a piece that runs one calculation and then waits for a key, which keeps it open while the
// script works. Both arguments are JSON fragments placed between square brackets as they stand:
// variables takes objects and calc takes quoted rows, separated by commas.
std::string dialog_calc_piece(const std::string& variables, const std::string& calc) {
    return R"({"variables": [)" + variables + R"(], "root": {"type": "map", "title": "Map",
        "selectors": [{"selector": "0x02000308", "value": 1}], "children": [
        {"type": "calc", "title": "Go", "calc": [)" + calc + R"(]},
        {"type": "wait", "title": "Hold", "options": {"key": true}}]}})";
}

// The first piece jumps to "nothere", which no file answers to. The script then names another
// piece, elsewhere/second, and the test checks that this one ran.
TEST(FileDialog, AJumpTargetThatIsNotThereIsAskedForAndTheChoiceRuns) {
    std::string dir = temp_dir("e2e-jump-dialog");
    std::filesystem::create_directories(dir + "/elsewhere");
    // The rows contain a bracket followed by a quote, which would end a plain raw string early;
    // the J delimiter keeps them whole.
    make_piece(dir + "/intro.qpp", dialog_calc_piece(R"({"name": "After", "value": 0})", R"J("JumpFile(\"nothere\")", "After := -1")J"));
    make_piece(dir + "/elsewhere/second.qpp", dialog_calc_piece(R"({"name": "Seen", "value": 0})", R"J("Seen := 5")J"));
    const std::string drive = dir + "/drive_c";
    RunResult r = run_script(dir, "wait 300\ntype " + windows_path(dir + "/elsewhere/second") + "\nkey Enter\nwait 500\nquit\n",
                             {dir + "/intro.qpp"}, {"QUILLORA_DRIVE_C=" + drive}, "shell,present");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The jump gave no extension, yet the question names nothere.QPP: the extension is added
    // before the file is looked for.
    EXPECT_GE(index_of(trace_lines(r.err, "present"), "file dialog: Where is nothere.QPP?"), 0) << r.err;
    // The value is read from the records of "second", not of the first piece. Seen starts at 0 and
    // only that piece's calculation sets it to 5, so "5" shows that the chosen piece ran.
    EXPECT_EQ(user_values(drive, 1, "second"), std::vector<std::string>{"5"}) << r.err;
}

TEST(FileDialog, AProgramThatIsNotThereIsAskedForWithTheExeAppended) {
    std::string dir = temp_dir("e2e-program-dialog");
    std::filesystem::create_directories(dir + "/tools");
    // Written whole under another name first, so that the file is there only once complete.
    write_file(dir + "/tools/tool.exe", "#!/bin/sh\npwd > \"$RECORD_TO/ran.part\"\nmv \"$RECORD_TO/ran.part\" \"$RECORD_TO/ran.txt\"\n");
    // The tool is a shell script in spite of its .exe name, and the host starts it only if its
    // execute permission is set.
    std::filesystem::permissions(dir + "/tools/tool.exe", std::filesystem::perms::owner_all);
    // Forward slashes are kept here, so the path can go into the JSON text without any backslash
    // to escape.
    const std::string missing = "Z:" + dir + "/missing.exe";
    // The raw strings close around the path, so the row becomes
    // JumpOutReturn("Z:/.../missing.exe", "") once the JSON is read.
    make_piece(dir + "/intro.qpp",
               dialog_calc_piece(R"({"name": "After", "value": 0})",
                          R"J("JumpOutReturn(\")J" + missing + R"J(\", \"\")")J"));
    // RECORD_TO reaches the tool through the player's environment and tells it where to leave
    // ran.txt. The typed name lacks .exe, which the dialog must add.
    RunResult r = run_script(dir, "wait 300\ntype " + windows_path(dir + "/tools/tool") + "\nkey Enter\nwait 500\nquit\n",
                             {dir + "/intro.qpp"}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "RECORD_TO=" + dir},
                             "engine,present");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(index_of(trace_lines(r.err, "present"), "file dialog: Where is the EXE for missing.exe?"), 0) << r.err;
    EXPECT_GE(index_of(trace_lines(r.err, "present"), "file dialog: chose " + windows_path(dir + "/tools/tool.exe")), 0)
        << r.err;
    // The tool is a process of its own and may finish later than the player, so the file is waited
    // for before it is read.
    ASSERT_TRUE(wait_for_file(dir + "/ran.txt"));
    // The tool records the output of pwd, line break included: it must have been started in its
    // own folder, dir/tools, not in the piece's.
    EXPECT_EQ(read_file(dir + "/ran.txt"), dir + "/tools\n");
}

} // namespace

namespace {

TEST(FileDialog, AMovieFileThatIsNotThereIsAskedForInTheRememberedMoviesFolder) {
    std::string dir = temp_dir("e2e-movie-dialog");
    const std::string drive = dir + "/drive_c";
    std::filesystem::create_directories(dir + "/movies");
    std::filesystem::create_directories(drive + "/WINDOWS");
    RunResult made = run_program({std::string(QUILLORA_BINARY_DIR) + "/quillora-moviegen", dir + "/movies/clip.avi", "40",
                                  "10", "64", "48"},
                                 {});
    // Without the generated clip there would be nothing for the dialog to choose, so the test goes
    // no further.
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The remembered folder has to be in place before the player starts. It lets the script type
    // the bare name clip.avi and still reach dir/movies.
    write_file(drive + "/WINDOWS/Q35W.INI", "[Directory]\nMovies=" + windows_path(dir + "/movies") + "\n");
    // The piece stores C:\clip.avi, which is never put on the test's drive C:, so the player has
    // to ask for the movie.
    make_piece(dir + "/intro.qpp", R"({"root": {"type": "map", "title": "Intro", "children": [)" + std::string(stage_display) +
                                       R"(,
        {"type": "movie", "title": "Clip", "options": {"offset": [100, 100], "rate": 10, "concurrency": "perpetual"},
         "external_movie": {"file": "C:\\clip.avi"}},
        {"type": "wait", "title": "Hold", "options": {"key": true}}]}})");
    RunResult r = run_script(dir,
                             "wait 300\ntype clip.avi\nkey Enter\nwait 500\nscreenshot " + dir +
                                 "/playing-1.png\nwait 300\nscreenshot " + dir + "/playing-2.png\nquit\n",
                             {dir + "/intro.qpp"}, {"QUILLORA_DRIVE_C=" + drive}, "present");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "present");
    EXPECT_GE(index_of(t, "file dialog: Where is movie clip.avi?"), 0) << r.err;
    // The full path in the trace shows that the bare name was completed with the remembered
    // folder.
    EXPECT_GE(index_of(t, "file dialog: chose " + windows_path(dir + "/movies/clip.avi")), 0) << r.err;
    // The movie chosen plays: three frames later its colour has changed.
    Shot first = read_shot(dir + "/playing-1.png"), later = read_shot(dir + "/playing-2.png");
    ASSERT_GE(first.x, 0);
    ASSERT_GE(later.x, 0);
    // The point is 32 right of and 24 below the movie's offset of (100, 100). A colour other than
    // the stage's there means that the movie is drawn.
    EXPECT_NE(first.at(132, 124), kStage);
    // The generated frames repeat their eight colours in turn, so shots three frames apart must
    // differ. A wait of eight frames, or a multiple of that, would show the same colour again and
    // make this check fail.
    EXPECT_NE(first.at(132, 124), later.at(132, 124));
}

} // namespace
