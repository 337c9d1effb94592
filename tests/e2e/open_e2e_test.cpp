// Opening pieces end to end: named, appended and damaged pieces, the qpp retry, the
// message box of a failed open, and user records that cannot be used.
#include "e2e_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace test_support;
using namespace e2e;

namespace {

// Each test writes its pieces into a temporary folder, runs the real player headless with a script
// of waits, keys and screenshots, and then judges the run from outside. The evidence is the exit
// code, the "shell" trace lines picked out of the error output, and the files left on disk. The
// helpers build the JSON of a piece with a library link, write host paths as the player expects
// them, and search the trace by line start. Every run gets a drive_c inside its own test's folder,
// so user records do not leak from one test to another.
const char* linked_piece(const std::string& library_path) {
    // The returned pointer looks into this static string, so it stays valid after the return but
    // only until the next call, which overwrites the text. Callers hand it straight to make_piece.
    static std::string json;
    json = R"({"root": {"type": "map", "title": "Intro", "selectors": [{"selector": 33555208, "value": 1}], "children": [
        {"type": "display", "title": "Welcome", "link": {"library": "shapes", "node": 7, "name": "Shared"}}]},
      "libraries": [{"name": "shapes", "file": ")" + library_path + R"("}]})";
    return json.c_str();
}

// A piece that keeps user records (option 0x02000308 of node 1).
const char* library = R"({"kind": "library", "root": {"type": "map", "title": "Lib"},
    "icons": [{"type": "display", "title": "Shared"}]})";

// Puts the drive in front and doubles each backslash, because the text is pasted between JSON
// quotes: "/tmp/a" becomes Z:\\tmp\\a here and is read back as Z:\tmp\a. The path has to be
// absolute, as the drive letter is simply put before it.
std::string escaped_windows_path(const std::string& posix) {
    std::string w = "Z:" + posix;
    std::string json;  // backslashes escaped for the description's JSON
    for (char c : w) json += c == '/' ? std::string("\\\\") : std::string(1, c);
    return json;
}

// rfind with position 0 can match only at the very start, so this is a prefix test that does not
// search the rest of the line. It suits messages whose tail varies.
bool has_line_starting(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& l : lines)
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// Whether a message box was shown ("message N: text").
bool has_message(const std::vector<std::string>& lines) {
    // "message " is 8 characters long, so index 8 holds the first character after it. A digit
    // there, as in "message 15: ...", marks a box; the ordinary trace line "message loop" has an
    // 'l' there and does not count.
    for (const std::string& l : lines)
        if (l.rfind("message ", 0) == 0 && l.size() > 8 && l[8] >= '0' && l[8] <= '9') return true;
    return false;
}

TEST(PlayerOpen, OpensAPieceWithItsLibraryInOrderAndRunsUntilClosed) {
    std::string dir = temp_dir("e2e-open");
    make_piece(dir + "/shapes.qpl", library);
    std::string piece = make_piece(dir + "/intro.qpp", linked_piece(escaped_windows_path(dir + "/shapes.qpl")));
    // The screenshot is taken after half a second and just before quit, so its file exists only if
    // the player was still running at that point.
    RunResult r = run_script(dir, "wait 500\nscreenshot " + dir + "/running.png\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/running.png")) << "the player ended before the script closed it";
    std::vector<std::string> t = trace_lines(r.err, "shell");
    // These steps must appear in this order, but other trace lines may stand between them.
    const char* order[] = {"startup phase 3",
                           "open named piece",
                           "open piece intro.qpp",
                           "open piece: libraries",
                           "open piece: start the run",
                           "open piece: window",
                           "QuickTime requested: not available, loading failed",
                           "open piece: done",
                           "message loop",
                           "shutdown"};
    // Starting at -1 lets the first step sit at index 0. index_of gives -1 for a step that is
    // absent, which is never greater than last, so a missing step fails just as one out of order
    // does.
    long last = -1;
    for (const char* step : order) {
        long at = index_of(t, step);
        EXPECT_GT(at, last) << step << "\n" << r.err;
        last = at;
    }
    EXPECT_TRUE(has_line_starting(t, "open piece: ")) << r.err;
    EXPECT_NE(index_of(t, "open piece: 1 of 1 library links resolved"), -1) << "the library's link was not resolved\n" << r.err;
    EXPECT_FALSE(has_message(t)) << r.err;
    // The first run made the user records file.
    EXPECT_TRUE(std::filesystem::exists(dir + "/drive_c/WINDOWS/Q3W_DATA/intro.rec") ||
                std::filesystem::exists(dir + "/drive_c/WINDOWS/Q3W_DATA/INTRO.REC"));
}

TEST(PlayerOpen, ALibraryThatCannotBeOpenedIsNamedAndThePieceRunsWithoutIt) {
    std::string dir = temp_dir("e2e-library-missing");
    // Only the damaged library is written. missing.qpl is never created, which is what leads to
    // the question instead of the message.
    write_file(dir + "/damaged.qpl", std::string(300, 'z'));
    struct Case {
        const char* library;
        // The expected text is matched as a line start, so the damaged case stops at "occurred: "
        // and leaves the reason open.
        std::string said;
    } cases[] = {
        {"missing.qpl", "asked: Where is library missing.qpl:"},
        {"damaged.qpl", "message 15: The file \"" + dir + "/damaged.qpl\" cannot be opened because the following error has "
                        "occurred: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // Both cases share one folder, and the piece is written anew under the same name with the
        // other library in its link.
        std::string piece = make_piece(dir + "/intro.qpp", linked_piece(escaped_windows_path(dir + "/" + c.library)));
        // The message (of a damaged library) is answered, and the question where the library
        // is cancelled.
        RunResult r = run_script(dir, "wait 100\nkey Enter\nwait 100\nkey Esc\nwait 300\nscreenshot " + dir +
                                          "/running.png\nquit\n",
                                 {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> t = trace_lines(r.err, "shell");
        EXPECT_TRUE(has_line_starting(t, c.said)) << r.err;
        EXPECT_GE(index_of(t, "open piece: 0 of 1 library links resolved"), 0) << r.err;
        EXPECT_GE(index_of(t, "open piece: done"), 0) << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir + "/running.png")) << r.err;
        // Without this the second case would find the screenshot of the first and pass even if its
        // own player had ended early.
        std::filesystem::remove(dir + "/running.png");
    }
}

TEST(PlayerOpen, AMissingFileEndsWithoutAMessageWhenTheOpenDialogIsCancelled) {
    std::string dir = temp_dir("e2e-missing");
    RunResult r = run_script(dir, "wait 100\nkey Esc\n", {dir + "/missing.qpp"}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    // The piece named on the command line could not be opened.
    ASSERT_EQ(r.exit_code, 3) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "open piece failed (2)"), 0) << r.err;
    // The failure shows in the trace and the exit code only; error 2 for a missing file brings up
    // no numbered message box.
    EXPECT_FALSE(has_message(t)) << r.err;
    EXPECT_GE(index_of(t, "no piece chosen"), 0) << r.err;
    EXPECT_EQ(count(t, "shutdown done"), 1u);

    // With no name at all the player ends the same way.
    r = run_script(dir, "wait 100\nkey Esc\n", {}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    // The exit code is 0 here against 3 above: cancelling is no failure when no piece was named on
    // the command line.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(index_of(trace_lines(r.err, "shell"), "no piece chosen"), 0) << r.err;
}

TEST(PlayerOpen, ANameWhoseFileCannotBeOpenedIsTriedWithQpp) {
    std::string dir = temp_dir("e2e-qpp");
    // Only intro.qpp exists, so the name ending in .xyz can succeed only through the second try.
    make_piece(dir + "/intro.qpp");
    struct Case {
        std::string name;
        const char* opened;
    } cases[] = {
        {dir + "/intro.xyz", "open piece intro.qpp"},
        // Quotes around the name are taken off.
        {"\"" + dir + "/intro.qpp\"", "open piece intro.qpp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_script(dir, "wait 100\nquit\n", {c.name}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> t = trace_lines(r.err, "shell");
        EXPECT_GE(index_of(t, c.opened), 0) << r.err;
        EXPECT_GE(index_of(t, "open piece: done"), 0) << r.err;
    }
    // A name without an extension is tried only as it stands.
    RunResult r = run_script(dir, "wait 100\nquit\n", {dir + "/intro"}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    // intro.qpp lies in the same folder, yet the bare name must fail with error 2, which shows
    // that no extension was added.
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "open piece intro"), 0) << r.err;
    EXPECT_GE(index_of(t, "open piece failed (2)"), 0) << r.err;
}

TEST(PlayerOpen, ANameRelativeToTheWorkingFolderOpens) {
    std::string dir = temp_dir("e2e-relative");
    std::filesystem::create_directories(dir + "/pieces");
    make_piece(dir + "/pieces/intro.qpp");
    test_support::write_file(dir + "/script.txt", "wait 100\nquit\n");
    // A shell is needed to set the working folder. exec replaces it with the player, so the exit
    // code is the player's own. Both the script and the piece are given relative to that folder,
    // and the trace variable is set by hand because run_script is not used.
    RunResult r = run_program({"/bin/sh", "-c",
                               "cd '" + dir + "' && exec '" + player_path() +
                                   "' --headless --script script.txt pieces/intro.qpp"},
                              {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=shell"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "open piece: done"), 0) << r.err;
}

TEST(PlayerOpen, ACorruptPieceShowsTemplate15) {
    std::string dir = temp_dir("e2e-corrupt");
    write_file(dir + "/x.qpp", std::string(600, 'x'));
    std::string shot = dir + "/message.png";
    // The picture has to be taken before Enter, which closes the box. The script has no quit:
    // after the failed open the player ends by itself.
    RunResult r = run_script(dir, "wait 100\nscreenshot " + shot + "\nkey Enter\nwait 100\n", {dir + "/x.qpp"},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    // The piece named on the command line could not be opened.
    ASSERT_EQ(r.exit_code, 3) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "message 15: The file \"" + dir + "/x.qpp\" cannot be opened because the following error has "
                          "occurred: file is damaged or not a Quillora file."),
              0)
        << r.err;
    Image img;
    ASSERT_TRUE(read_png(shot, &img));
    // The box in the middle of the screen: the dialog face, and the caption bar above it.
    EXPECT_EQ(img.at(img.width / 2, img.height / 2), 0xC0C0C0u);
    bool caption = false;
    // Walks up the middle column from the centre, at most 120 rows, and stops at the first navy
    // pixel. In a picture 480 high that covers rows 240 down to 121.
    for (int y = img.height / 2; y > img.height / 2 - 120 && !caption; --y) caption = img.at(img.width / 2, y) == 0x000080u;
    EXPECT_TRUE(caption);
}

// A copy of the player with a piece appended; `damage` spoils its signature block.
std::string appended_player(const std::string& dir, const std::string& name, bool damage) {
    std::vector<uint8_t> exe;
    {
        // The whole program is read as bytes, since the packed result begins with an unchanged
        // copy of it and the piece follows.
        std::string bytes = read_file(player_path());
        exe.assign(bytes.begin(), bytes.end());
    }
    builder::RecordFileOptions options;
    options.magic = "WPCR";
    std::vector<uint8_t> packed = builder::package_trailer(exe, piece_records(simple_piece), options);
    // The appended part begins at exe.size(), so zeroing the 16 bytes from there spoils the piece
    // while the program before it stays intact and can still run.
    if (damage)
        for (size_t i = exe.size(); i < exe.size() + 16; ++i) packed[i] = 0;
    std::string path = dir + "/" + name;
    write_bytes(path, packed);
    // The file has just been written as plain data and needs the execute bit before run_program
    // can start it.
    chmod(path.c_str(), 0755);
    return path;
}

TEST(PlayerOpen, APieceAppendedToTheProgramOpensWithoutArguments) {
    std::string dir = temp_dir("e2e-appended");
    std::string player = appended_player(dir, "course", false);
    write_file(dir + "/script.txt", "wait 300\nscreenshot " + dir + "/running.png\nquit\n");
    RunResult r = run_program({player, "--headless", "--script", dir + "/script.txt"},
                              {"QUILLORA_TRACE=shell", "QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "open appended piece"), 0) << r.err;
    // This comparison means something only together with the check before it, as an absent line
    // gives -1 and would count as earlier.
    EXPECT_LT(index_of(t, "open appended piece"), index_of(t, "open piece: done")) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/running.png"));
}

TEST(PlayerOpen, AFailedAppendedPieceLeavesTheNamedPieceRunning) {
    std::string dir = temp_dir("e2e-appended-bad");
    std::string player = appended_player(dir, "course", true);
    std::string piece = make_piece(dir + "/intro.qpp");
    write_file(dir + "/script.txt", "wait 100\nkey Enter\nwait 300\nscreenshot " + dir + "/running.png\nquit\n");
    // The player is given both a damaged appended piece and a sound named one. Enter answers the
    // message about the first, after which the second opens.
    RunResult r = run_program({player, "--headless", "--script", dir + "/script.txt", piece},
                              {"QUILLORA_TRACE=shell", "QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    // A failed appended piece does not change the exit code, unlike a failed piece named on the
    // command line, which gives 3.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_TRUE(has_line_starting(t, "message 15: The file \"" + dir + "/course\" cannot be opened")) << r.err;
    EXPECT_GE(index_of(t, "open piece intro.qpp"), 0);
    EXPECT_GE(index_of(t, "open piece: done"), 0) << r.err;
    // The piece kept running until the script closed it.
    EXPECT_TRUE(std::filesystem::exists(dir + "/running.png")) << r.err;
}

TEST(PlayerOpen, DamagedUserRecordsBeginAFreshRunAndStayAsTheBackup) {
    std::string dir = temp_dir("e2e-records");
    std::string piece = make_piece(dir + "/intro.qpp", records_piece);
    std::string records_dir = dir + "/drive_c/WINDOWS/Q3W_DATA";
    // The folder and the damaged file must be in place before the run, so that the player meets
    // existing records instead of making its first ones.
    std::filesystem::create_directories(records_dir);
    const std::string damaged = "this is no records file at all, just text that fills its place";
    write_file(records_dir + "/intro.rec", damaged);
    RunResult r = run_script(dir, "wait 100\nkey Enter\nwait 100\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "shell,engine");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> t = trace_lines(r.err, "shell");
    EXPECT_GE(index_of(t, "open piece: done"), 0) << r.err;
    // The user is told that the progress was kept aside.
    EXPECT_TRUE(has_line_starting(t, "message 16: The saved progress in ")) << r.err;
    // The damaged file is still on disk beside the fresh one.
    bool kept = false;
    // The backup is recognised by its contents, so the test does not depend on the name the player
    // gives it.
    for (const auto& e : std::filesystem::directory_iterator(records_dir))
        if (read_file(e.path().string()) == damaged) kept = true;
    EXPECT_TRUE(kept) << r.err;
    // Either spelling is accepted because the host's file system may tell upper from lower case.
    EXPECT_TRUE(std::filesystem::exists(records_dir + "/intro.rec") || std::filesystem::exists(records_dir + "/INTRO.REC"));
}

} // namespace
