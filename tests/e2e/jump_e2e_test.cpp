// Jumps to other pieces end to end, with pieces the builder makes in one folder: a
// JumpFileReturn carries the variables it names to the second piece and the second
// piece's Quit brings them back; ResumeFile continues from the resume file a Quit(1)
// left; a target that is not there leaves the piece where it was; the second piece's
// return transition brings the first back on the screen; a return that cannot open the
// first piece says why and keeps the way back in the resume file. Checked in the user
// records files of both pieces, the resume file and in screenshots.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

using namespace test_support;
using namespace e2e;

namespace {

const char* resumes = R"("selectors": [{"selector": "0x02000308", "value": 1}])";

std::string piece(const std::string& variables, const std::string& children, bool resuming = true) {
    return R"({"variables": [)" + variables + R"(], "root": {"type": "map", )" + (resuming ? resumes : R"("title": "Map")") +
           R"(, "children": [)" + children + R"(, {"type": "wait", "title": "Hold", "options": {"key": true}}]}})";
}

std::string calc(const std::string& title, const std::string& lines) {
    return R"({"type": "calc", "title": ")" + title + R"(", "calc": [)" + lines + "]}";
}

const char* shared_variables = R"({"name": "score", "value": 0}, {"name": "name1", "value": ""},
    {"name": "other", "value": 0}, {"name": "After", "value": 0})";

TEST(JumpEndToEnd, JumpFileReturnCarriesVariablesThereAndQuitBringsThemBack) {
    const std::string dir = temp_dir("e2e-jump-return");
    make_piece(dir + "/intro.qpp",
               piece(shared_variables,
                     calc("Go", R"J("score := 5", "name1 := \"a\"", "other := 7", "JumpFileReturn(\"second\", \"score, name*\")")J") +
                         "," + calc("Back", R"J("After := score * 100 + other")J")));
    make_piece(dir + "/second.qpp",
               piece(std::string(shared_variables) + R"(, {"name": "Seen", "value": 0})",
                     calc("There", R"J("Seen := score * 1000 + other", "score := score + 10", "name1 := name1 ^ \"b\"",
                                      "other := 99", "Quit(0)", "After := -1")J")));
    const std::string drive = dir + "/drive_c";
    RunResult r = run_script(dir, "wait 500\nwait 500\nquit\n", {dir + "/intro.qpp"}, {"QUILLORA_DRIVE_C=" + drive},
                             "shell,engine");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The second piece saw the carried score and no carried "other" (it starts at 0).
    const std::vector<std::string> second = user_values(drive, 5, "second");
    ASSERT_EQ(second.size(), 5u) << r.err;
    EXPECT_EQ(second[0], "15");
    EXPECT_EQ(second[1], "ab");
    EXPECT_EQ(second[2], "99");
    EXPECT_EQ(second[3], "0");
    EXPECT_EQ(second[4], "5000");
    // Back in the first piece: score and name1 came back, "other" kept its own value, and
    // the piece went on after the calculation that jumped.
    const std::vector<std::string> first = user_values(drive, 4);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "15");
    EXPECT_EQ(first[1], "ab");
    EXPECT_EQ(first[2], "7");
    EXPECT_EQ(first[3], "1507");
}

TEST(JumpEndToEnd, ATargetThatIsNotThereOrNotAPieceLeavesThePieceWhereItWas) {
    const std::string dir = temp_dir("e2e-jump-missing");
    write_file(dir + "/broken.qpp", "not a piece at all");
    make_piece(dir + "/intro.qpp",
               piece(R"({"name": "After", "value": 0})",
                     calc("Missing", R"J("JumpFile(\"nothere\")", "After := -1")J") + "," + calc("Then", R"J("After := 1")J") +
                         "," + calc("Broken", R"J("JumpFileReturn(\"broken\", \"After\")", "After := -1")J") + "," +
                         calc("Reopened", R"J("After := After + 10")J")));
    const std::string drive = dir + "/drive_c";
    // The first target is asked for and the question cancelled; the failed open of the
    // second says why (Enter closes its message) and asks again, cancelled too.
    RunResult r = run_script(dir, "wait 500\nkey Esc\nwait 300\nkey Enter\nwait 300\nkey Esc\nwait 500\nquit\n",
                             {dir + "/intro.qpp"},
                             {"QUILLORA_DRIVE_C=" + drive}, "shell,engine");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("\"" + dir + "/broken.qpp\" cannot be opened"), std::string::npos) << r.err;
    const std::vector<std::string> values = user_values(drive, 1);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], "11");
}

// A resuming piece that quits with type 1 leaves a resume file naming it; another piece's
// ResumeFile continues it where it was and deletes the file.
TEST(JumpEndToEnd, ResumeFileContinuesThePieceAQuitOfTypeOneLeft) {
    const std::string dir = temp_dir("e2e-jump-resume");
    const std::string drive = dir + "/drive_c";
    const std::string env = "QUILLORA_DRIVE_C=" + drive;
    make_piece(dir + "/intro.qpp", piece(R"({"name": "x", "value": 0}, {"name": "y", "value": 0})",
                                         calc("Leave", R"J("x := x + 1", "Quit(1)")J") + "," + calc("Later", R"J("y := 1")J")));
    make_piece(dir + "/starter.qpp", piece(R"({"name": "Name", "value": ""})",
                                           calc("Resume", R"J("Name := ResumeFileName()", "ResumeFile()")J")));
    const std::string resume = drive + "/WINDOWS/Q3W_DATA/RESUME.QP0";
    RunResult first = run_script(dir, "wait 500\n", {dir + "/intro.qpp"}, {env});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_TRUE(std::filesystem::exists(resume));
    EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"1", "0"}));

    RunResult second = run_script(dir, "wait 500\nwait 500\nquit\n", {dir + "/starter.qpp"}, {env});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_FALSE(std::filesystem::exists(resume));
    // The piece went on after its quit, without running the quitting calculation again.
    EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"1", "1"}));
    const std::vector<std::string> name = user_values(drive, 1, "starter");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_NE(name[0].find("\\intro.qpp"), std::string::npos) << name[0];
}

// A damaged resume file is refused (the piece goes on, the file stays); a Quit(1) in a
// piece that does not resume, with no jump stack, deletes the resume file.
TEST(JumpEndToEnd, DamagedResumeFilesAreRefusedAndQuitOneWithoutResumingDeletesIt) {
    const std::string dir = temp_dir("e2e-jump-damaged");
    const std::string drive = dir + "/drive_c";
    const std::string env = "QUILLORA_DRIVE_C=" + drive;
    const std::string resume = drive + "/WINDOWS/Q3W_DATA/RESUME.QP0";
    std::filesystem::create_directories(drive + "/WINDOWS/Q3W_DATA");
    // A stack of depth 1 whose entry is missing.
    write_file(resume, std::string("\x01\x00\x02\x00\x01\x00\x00\x00", 8));
    make_piece(dir + "/intro.qpp",
               piece(R"({"name": "Name", "value": "none"}, {"name": "Stayed", "value": 0})",
                     calc("Resume", R"J("Name := ResumeFileName()", "ResumeFile()")J") + "," + calc("Stay", R"J("Stayed := 1")J")));
    RunResult r = run_script(dir, "wait 500\nquit\n", {dir + "/intro.qpp"}, {env});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"", "1"}));
    EXPECT_TRUE(std::filesystem::exists(resume));

    make_piece(dir + "/plain.qpp", piece(R"({"name": "x", "value": 0})", calc("Leave", R"J("Quit(1)")J"), false));
    RunResult quit = run_script(dir, "wait 500\n", {dir + "/plain.qpp"}, {env});
    ASSERT_EQ(quit.exit_code, 0) << quit.err;
    EXPECT_FALSE(std::filesystem::exists(resume));
}

// An open of the file that holds an exclusive lock on it, as another player writing it
// does; closed when it goes.
struct HeldFile {
    int fd;
    explicit HeldFile(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldFile() { release(); }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Whether the bytes hold the text, ignoring case.
bool holds_text(const std::string& bytes, const std::string& text) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(bytes).find(lower(text)) != std::string::npos;
}

// The second piece takes the first piece's file away before its Quit(0) returns, each way
// a return can fail: the player says why, the resume file keeps the first piece's entry
// (and no entry of the second), and once the file is back, starting the first piece goes
// on after the jump where its state was saved.
TEST(JumpEndToEnd, AFailedReturnSaysWhyAndKeepsTheWayBackInTheResumeFile) {
    const struct {
        const char* name;
        const char* spoil;   // the second piece's statements, on the first piece's file
        const char* script;  // the answers to the questions and messages of the return
        const char* said;
        bool held;           // a copy of the first piece, locked, takes the file's place
    } cases[] = {
        // Asked where it is, the user cancels.
        {"gone", R"J("DeleteFile(Dir ^ \"intro.qpp\")")J", "wait 500\nkey Esc\nwait 300\nkey Enter\nwait 500\n",
         "The piece \"intro.qpp\" could not be returned to because it was not found.", false},
        // The failed open says why, then asks, and the user cancels.
        {"damaged", R"J("WriteExtFile(Dir ^ \"intro.qpp\", \"not a piece\")")J",
         "wait 500\nkey Enter\nwait 300\nkey Esc\nwait 300\nkey Enter\nwait 500\n",
         "The piece \"intro.qpp\" could not be returned to because the following error has occurred: ", false},
        {"in use", R"J("DeleteFile(Dir ^ \"intro.qpp\")", "RenameFile(Dir ^ \"busy.qpp\", \"intro.qpp\")")J",
         "wait 500\nkey Enter\nwait 300\nkey Enter\nwait 500\n",
         "The piece \"intro.qpp\" could not be returned to because the following error has occurred: ", true},
        // Moved away: the user does not look for it.
        {"cancelled", R"J("RenameFile(Dir ^ \"intro.qpp\", \"moved.qpp\")")J", "wait 500\nkey Esc\nwait 300\nkey Enter\nwait 500\n",
         "The piece \"intro.qpp\" could not be returned to because it was not found.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir("e2e-jump-return-fails");
        const std::string drive = dir + "/drive_c";
        const std::string env = "QUILLORA_DRIVE_C=" + drive;
        const std::string resume = drive + "/WINDOWS/Q3W_DATA/RESUME.QP0";
        const std::string first = piece(R"({"name": "x", "value": 0}, {"name": "After", "value": 0})",
                                        calc("Go", R"J("x := x + 1", "JumpFileReturn(\"second\", \"x\")")J") + "," +
                                            calc("Back", R"J("After := After + 1")J"));
        make_piece(dir + "/intro.qpp", first);
        make_piece(dir + "/busy.qpp", first);
        make_piece(dir + "/second.qpp",
                   piece(R"({"name": "x", "value": 0}, {"name": "Dir", "value": ""})",
                         calc("There", std::string(R"("Dir := \"Z:)") + dir + R"J(/\"", )J" + c.spoil + R"J(, "Quit(0)")J")));
        HeldFile held(dir + "/busy.qpp");
        if (c.held) {
            ASSERT_GE(held.fd, 0);
        }
        RunResult r = run_script(dir, c.script, {dir + "/intro.qpp"}, {env}, "shell,engine");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("message 29: " + std::string(c.said)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("The way back to it is kept in the resume file."), std::string::npos) << r.err;
        ASSERT_TRUE(std::filesystem::exists(resume)) << r.err;
        const std::string kept = read_file(resume);
        EXPECT_TRUE(holds_text(kept, "intro.qpp"));
        EXPECT_TRUE(holds_text(kept, "intro.rec"));
        // By the second piece's file name: the folders the test runs in may hold "second".
        EXPECT_FALSE(holds_text(kept, "second.qpp"));
        // The first piece was saved by the jump: the calculation that jumped had run.
        EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"1", "0"}));

        // The file comes back; started again, the first piece goes on after the jump.
        held.release();
        if (std::filesystem::exists(dir + "/moved.qpp")) std::filesystem::rename(dir + "/moved.qpp", dir + "/intro.qpp");
        if (!c.held) make_piece(dir + "/intro.qpp", first);
        RunResult later = run_script(dir, "wait 500\nquit\n", {dir + "/intro.qpp"}, {env});
        ASSERT_EQ(later.exit_code, 0) << later.err;
        EXPECT_EQ(user_values(drive, 2), (std::vector<std::string>{"1", "1"}));
    }
}

// The second piece quits back through its return transition, strips from left to right
// over a second: half way the left of the stage shows the first piece again and the right
// still the second; without a return transition the first piece is back at once.
TEST(JumpEndToEnd, TheReturnTransitionBringsTheCallerBack) {
    const struct {
        const char* name;
        const char* options;
        bool gradual;
    } cases[] = {{"strips", R"("options": {"return_transition": 10, "return_transition_duration": 1}, )", true},
                 {"none", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir("e2e-jump-return-transition");
        const char* stage = R"("selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}])";
        make_piece(dir + "/intro.qpp", std::string(R"({"root": {"type": "map", )") + stage + R"(, "children": [)" +
                                           stage_display + "," + calc("Go", R"J("JumpFileReturn(\"second\")")J") +
                                           R"(, {"type": "wait", "title": "Hold", "options": {"key": true}}]}})");
        make_piece(dir + "/second.qpp", std::string(R"({"root": {"type": "map", )") + c.options + stage + R"(, "children": [
            {"type": "display", "title": "Red", "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [0, 0, 640, 480]}]}},
            {"type": "wait", "title": "Look", "options": {"key": true}}, )" + calc("Back", R"J("Quit(0)")J") + "]}}");
        std::string script = "wait 500\nscreenshot " + dir + "/second.png\nkey Space\nwait 500\nscreenshot " + dir +
                             "/half.png\nwait 1000\nscreenshot " + dir + "/end.png\nquit\n";
        RunResult r = run_script(dir, script, {dir + "/intro.qpp"}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The second piece's red stage was on the screen; find the stage by the first.
        Shot end = read_shot(dir + "/end.png");
        ASSERT_GE(end.x, 0);
        test_support::Image second, half;
        ASSERT_TRUE(test_support::read_png(dir + "/second.png", &second));
        ASSERT_TRUE(test_support::read_png(dir + "/half.png", &half));
        EXPECT_EQ(second.at(end.x + 320, end.y + 240), 0xC00000u);
        EXPECT_EQ(half.at(end.x + 20, end.y + 240), kStage);
        EXPECT_EQ(half.at(end.x + 620, end.y + 240), c.gradual ? 0xC00000u : kStage);
        EXPECT_EQ(end.at(620, 240), kStage);
    }
}

} // namespace
