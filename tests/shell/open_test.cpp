// Opening and closing a piece in-process: the answer to other players, a second player in
// another process, saved copies and files the piece names.
#include "base/app.h"
#include "base/fs_fixture.h"
#include "base/ini.h"
#include "base/syserr.h"
#include "builder/piece.h"
#include "builder/world.h"
#include "engine/ex.h"
#include "expr/var.h"
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "present/pal.h"
#include "shell/open.h"
#include "shell/shell.h"
#include "store/lib.h"
#include "store/nd.h"
#include "store/rm.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace win;

namespace {

// A piece that keeps user records (option 0x02000308 of node 1).
const char* piece_json = R"({"root": {"type": "map", "title": "Intro",
    "selectors": [{"selector": 33555208, "value": 1}], "children": [{"type": "display", "title": "Welcome"}]}})";

// Sets up the tables and the main window that opening a piece needs, on a temporary drive whose
// root directory stands for C:. The file written as course/intro.qpp is therefore opened as
// C:\course\intro.qpp.
class OpenTest : public DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        wm::reset_all();
        queue::reset();
        EXPECT_TRUE(ini_open());
        ASSERT_EQ(rm_init(), 1);
        var_install_world_steps();
        ASSERT_EQ(nd_world_table_create(), 1);
        ASSERT_EQ(lib_links_create(), 1);
        ASSERT_EQ(lib_list_create(), 1);
        ASSERT_EQ(shell_main_window_register(SW_SHOW), 1);
        write_piece("course/intro.qpp");
    }
    void TearDown() override {
        // The piece is closed first, while the window, the libraries and the record manager it
        // uses still exist. The rest is then taken down, and the specs are freed after everything
        // that may have used them.
        shell_close_piece();
        if (app_main_window()) DestroyWindow(app_main_window());
        lib_close_all();
        lib_links_destroy();
        lib_list_destroy();
        nd_world_table_destroy();
        rm_close_all();
        for (Fsp s : specs) fsp_free(s);
        DriveTest::TearDown();
    }
    // Builds a piece file from a JSON description and writes it below the drive's root. A failed
    // ASSERT leaves only this helper, not the calling test, which then goes on without the file.
    void write_piece(const std::string& relative, const char* json = piece_json) {
        builder::PieceDescription d;
        std::string error;
        std::vector<uint8_t> file;
        ASSERT_TRUE(builder::parse_description(json, &d, &error)) << error;
        ASSERT_TRUE(builder::build_world_file(d, &file, &error)) << error;
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be opened straight away.
        std::ofstream(root + "/" + relative, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // The fixture owns the returned spec and frees it in TearDown. Tests must not free it
    // themselves; they free only specs that other calls hand them.
    Fsp spec(const std::string& path) {
        Fsp s = nullptr;
        EXPECT_EQ(fsp_new_from_path(path.c_str(), &s), 0);
        specs.push_back(s);
        return s;
    }
    std::vector<Fsp> specs;
};

TEST(ShellQuotes, OnePairOfSurroundingQuotesIsRemoved) {
    // Quotes go only as a pair and only one pair at a time: ""twice"" keeps its inner quotes, and
    // a lone quote mark stays because it cannot be both the opening and the closing one.
    struct Case {
        const char* given;
        const char* name;
    } cases[] = {
        {"\"C:\\My Course\\intro.qpp\"", "C:\\My Course\\intro.qpp"},
        {"C:\\My Course\\intro.qpp", "C:\\My Course\\intro.qpp"},
        {"\"\"twice\"\"", "\"twice\""},
        {"\"only at the start", "\"only at the start"},
        {"\"", "\""},
        {"\"\"", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The function edits the text in place, so it gets a writable copy. The result is compared
        // as a C string because the std::string keeps its old length after the text gets shorter.
        std::string text = c.given;
        shell_strip_quotes(text.data());
        EXPECT_STREQ(text.c_str(), c.name) << c.given;
    }
}

TEST_F(OpenTest, TheOpenPieceAndItsRecordsAreAnsweredToOtherPlayers) {
    ASSERT_EQ(shell_open_piece(spec("C:\\course\\intro.qpp"), nullptr, 0), 0);
    EXPECT_EQ(shell_piece_running(), 1);
    char caption[64];
    GetWindowTextA(app_main_window(), caption, sizeof caption);
    EXPECT_STREQ(caption, "intro.qpp");
    // Answers are 0 for a file held read-only, 1 for one held for writing and 2 for one not held.
    // The first path is in capitals to show that case does not matter.
    struct Case {
        const char* path;
        int answer;
    } cases[] = {
        {"C:\\COURSE\\INTRO.QPP", 0},                // the piece, read-only
        {"C:\\WINDOWS\\Q3W_DATA\\intro.rec", 1},     // its user records, for writing
        {"C:\\course\\other.qpp", 2},
        {"", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_in_use_answer(c.path), c.answer) << c.path;
    // The asking side, through this player's own main window.
    EXPECT_EQ(fs_file_in_use(spec("C:\\course\\intro.qpp"), 0), 0);
    // 32 is ERROR_SHARING_VIOLATION. The second argument tells whether the asker wants to write:
    // the piece, held read-only, can be shared with readers but not with a writer.
    EXPECT_EQ(fs_file_in_use(spec("C:\\course\\intro.qpp"), 1), 32);
    // The records are held for writing, so even a reader is refused.
    EXPECT_EQ(fs_file_in_use(spec("C:\\WINDOWS\\Q3W_DATA\\intro.rec"), 0), 32);
    shell_close_piece();
    EXPECT_EQ(shell_piece_running(), 0);
    EXPECT_EQ(shell_in_use_answer("C:\\course\\intro.qpp"), 2);
    // With the piece closed its records are released, and even a writer gets 0.
    EXPECT_EQ(fs_file_in_use(spec("C:\\WINDOWS\\Q3W_DATA\\intro.rec"), 1), 0);
}

TEST_F(OpenTest, ASecondPlayerOpensThePieceReadOnlyAndCannotTakeTheFirstsRecords) {
    // The child reports through this pipe once it has tried to open the piece, so the parent is
    // certain to come second.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The fork comes after SetUp, so the child starts with its own copy of the tables and sees the
    // same drive.
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // Without a records spec the default place is used, Q3W_DATA\intro.rec in the Windows
        // folder. That is the file the parent tries to take below.
        char ok = shell_open_piece(spec("C:\\course\\intro.qpp"), nullptr, 0) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // The child keeps its files open until it is killed. pause() returns after a handled
        // signal, hence the loop; the child must not fall through into the parent's checks and the
        // fixture's teardown.
        for (;;) pause();
    }
    char ok = 0;
    // Blocks until the child has written its byte.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // This player keeps its records elsewhere and opens the same piece read-only.
    EXPECT_EQ(shell_open_piece(spec("C:\\course\\intro.qpp"), spec("C:\\second\\intro.rec"), 0), 0);
    Fsp theirs = spec("C:\\WINDOWS\\Q3W_DATA\\intro.rec");
    // Refused with a sharing violation, because the first player holds these records for writing.
    EXPECT_EQ(shell_save_records_copy(RM_USER_RECORDS_SLOT, theirs, 0, 1), 32);
    // The first player's records, never committed, are still made under another name.
    Fsp making = fs_making_spec(theirs);
    EXPECT_TRUE(fs_file_exists(making));
    EXPECT_FALSE(fs_file_exists(theirs));
    fsp_free(making);
    // A player that is killed holds nothing any more.
    kill(first, SIGKILL);
    // Waits until the child is really gone. kill() only sends the signal, and the retry below
    // needs the child's files to be closed.
    waitpid(first, nullptr, 0);
    EXPECT_EQ(shell_save_records_copy(RM_USER_RECORDS_SLOT, theirs, 0, 1), 0);
    // The last argument was 1, which gives an empty file instead of a copy of the records.
    EXPECT_EQ(fs_file_size_of(theirs), 0);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(OpenTest, ACopyOfTheRecordsIsSavedUnderANewName) {
    ASSERT_EQ(shell_open_piece(spec("C:\\course\\intro.qpp"), nullptr, 0), 0);
    Fsp copy = spec("C:\\saved\\copy.rec");
    ASSERT_EQ(shell_save_records_copy(RM_USER_RECORDS_SLOT, copy, 0, 0), 0);
    EXPECT_GT(fs_file_size_of(copy), 32);
    // The copy is closed again: nobody holds it.
    EXPECT_EQ(fs_file_in_use(copy, 1), 0);
    // A second save replaces the first.
    ASSERT_EQ(shell_save_records_copy(RM_USER_RECORDS_SLOT, copy, 0, 1), 0);
    // The first save left more than 32 bytes and this one leaves 0, so the old content is replaced
    // and not kept or appended to.
    EXPECT_EQ(fs_file_size_of(copy), 0);
}

TEST_F(OpenTest, FilesThePieceNamesAreFoundInItsFolderAndTheSystemFolders) {
    ASSERT_EQ(shell_open_piece(spec("C:\\course\\intro.qpp"), nullptr, 0), 0);
    std::ofstream(root + "/course/sound.wav") << "x";
    std::ofstream(root + "/WINDOWS/helper.dll") << "x";
    std::filesystem::create_directories(root + "/elsewhere");

    // Named in another folder, found in the piece's: the spec itself moves there.
    Fsp moved = spec("C:\\elsewhere\\sound.wav");
    Fsp found = nullptr;
    // Success has two forms. Here the answer is not 0 and found stays null, which means that the
    // caller's own spec was changed to the new place.
    EXPECT_NE(shell_find_file(moved, &found), 0);
    EXPECT_EQ(found, nullptr);
    char path[261];
    fsp_get_full_path(moved, path, sizeof path);
    EXPECT_STREQ(path, "C:\\course\\sound.wav");

    // Found in the Windows folder: a new spec.
    EXPECT_NE(shell_find_file(spec("C:\\elsewhere\\helper.dll"), &found), 0);
    // In this form the result is a separate spec that belongs to the caller, so it is freed below.
    ASSERT_NE(found, nullptr);
    fsp_get_full_path(found, path, sizeof path);
    EXPECT_STREQ(path, "C:\\WINDOWS\\helper.dll");
    fsp_free(found);

    // found still holds the pointer freed above. The null check after this call therefore shows
    // that a failed search clears it.
    EXPECT_EQ(shell_find_file(spec("C:\\elsewhere\\nowhere.txt"), &found), 0);
    EXPECT_EQ(found, nullptr);
}

TEST_F(OpenTest, AMissingPieceFailsWithoutAMessageAndLeavesNothingOpen) {
    // 2 is ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(shell_open_piece(spec("C:\\course\\missing.qpp"), nullptr, 0), 2);
    EXPECT_EQ(shell_piece_running(), 0);
    EXPECT_EQ(shell_open_piece_record()->world, 0);
    // A length of -1 means that no file is open in the slot, so the failed open left none behind.
    EXPECT_EQ(rm_slot_length(1), -1);
}

TEST_F(OpenTest, ThePiecesColoursHoldWhileItIsOpenAndItsPaletteIsTakenAgainOnActivation) {
    // Only a screen of 8 bits per pixel has a palette to take over. The system colours are set up
    // again after the change of mode.
    ASSERT_TRUE(screen_configure(640, 480, 8));
    pal_init_system();
    write_piece("course/colours.qpp", R"({"root": {"type": "map", "options": {"background_color": "#4080A0",
        "transparent_color": "#00FF00", "palette": ["#123456", "#A1B2C3"], "whole_palette": true}}})");
    ASSERT_EQ(shell_open_piece(spec("C:\\course\\colours.qpp"), nullptr, 0), 0);
    // Windows colours keep red in the lowest byte, so #4080A0 becomes 0xA08040. Green alone,
    // #00FF00, reads the same both ways.
    EXPECT_EQ(pal_get_background_color(), 0xA08040u);
    EXPECT_EQ(pal_get_transparent_color(), 0x00FF00u);
    // The run's presentation module installs the piece's palette; here the palette is
    // installed as it does.
    ASSERT_EQ(pal_install_default(), 1);
    // The piece asks for the whole palette, so the static system colours are not kept.
    EXPECT_EQ(pal_get_keep_static(), 0);
    // The player loses and regains activation: the static colours go back to the system
    // and are taken again when the main window is asked for its palette.
    SetActiveWindow(nullptr);
    EXPECT_FALSE(pal_static_taken());
    SetActiveWindow(app_main_window());
    EXPECT_TRUE(pal_static_taken());
    shell_close_piece();
    // Closing brings back the defaults, white for the background and magenta for the transparent
    // colour.
    EXPECT_EQ(pal_get_background_color(), 0xFFFFFFu);
    EXPECT_EQ(pal_get_transparent_color(), 0xFF00FFu);
    pal_delete_current();
    // The screen mode outlives the test, so it is put back for the tests that follow.
    screen_configure(1024, 768, 32);
    pal_init_system();
}

TEST_F(OpenTest, TheErrorLogNamesThePieceAndItsRecordsWhileTheyAreOpen) {
    // SetUp has already opened the settings, so they are opened again after this file is written
    // for ShowErrors to take effect.
    std::ofstream(root + "/WINDOWS/Q35W.INI") << "[Debug]\r\nShowErrors=Yes\r\n";
    EXPECT_TRUE(ini_open());
    // The log gets functions and not fixed text, so the names are looked up when an entry is
    // written. That is why the lines are gone after the piece is closed.
    const SyserrFiles files = {shell_log_piece_name, shell_log_records_path};
    syserr_set_files(&files);
    // Reads the log and deletes it, so each call returns only what was written since the one
    // before.
    auto log = [this] {
        std::ifstream in(root + "/WINDOWS/Q3W.LOG", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(root + "/WINDOWS/Q3W.LOG");
        return text;
    };
    ASSERT_EQ(shell_open_piece(spec("C:\\course\\intro.qpp"), nullptr, 0), 0);
    ASSERT_EQ(syserr_log("Internal Error", "main2_w, 207"), 1);
    std::string open = log();
    EXPECT_NE(open.find("Windows 4.0\r\nCourse: C:\\course\\intro.qpp\r\nRecords: C:\\WINDOWS\\Q3W_DATA\\intro.rec\r\n\r\n"),
              std::string::npos)
        << open;
    shell_close_piece();
    ASSERT_EQ(syserr_log("Internal Error", "main2_w, 207"), 1);
    std::string closed = log();
    EXPECT_EQ(closed.find("Course: "), std::string::npos) << closed;
    EXPECT_EQ(closed.find("Records: "), std::string::npos) << closed;
    // Ends the use of the shell's functions before later tests write to the log.
    syserr_set_files(nullptr);
}

} // namespace
