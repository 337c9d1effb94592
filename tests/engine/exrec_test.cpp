// The user records file with the program's own module table: sessions counted across
// runs, damaged files kept as backups, files that cannot be written left alone.
#include "engine_fixture.h"

#include "builder/recfile.h"
#include "engine/experm.h"
#include "engine/exw.h"
#include "expr/varstore.h"
#include "platform/backend/backend.h"
#include "base/clk.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace engine_test;

namespace {

// Exercises the file that carries session statistics from one run to the next, on a real disk
// folder and through the engine's own start, save and stop calls. A session starts the piece,
// falls back to a fresh beginning when the file is unusable, lets three seconds pass, saves and
// stops. The tests then compare the statistics and the bytes on disk, and check whether a backup
// appeared. Other tests swap the records slot for an in-memory file that refuses new items, to see
// how failures are reported.
class Records : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        records = spec("records/course.rec");
    }
    // Returns a copy of the current statistics. The tests also call it after the modules have
    // stopped, when it still gives the values of the last session.
    SessionStats stats() {
        SessionStats s{};
        experm_get_stats(&s);
        return s;
    }
    // One session: start (restoring when there is something), run, save, quit.
    void session(int resume) {
        // The order matters: a start that finds the file unusable is followed by a fresh beginning
        // on the same spec, and the save must come before the stop. The clock moves 3000 ms in
        // between, which later shows up as 3 seconds of session time. A failed assertion here ends
        // this helper but not the test that called it.
        kernel.allows_resume = resume;
        int rc = ex_start_piece(records, 0);
        if (ex_records_unusable(rc)) rc = ex_begin_modules(records);
        ASSERT_EQ(rc, 0);
        win::backend::advance_manual_clock(3000);
        ASSERT_EQ(ex_save_state(1), 0);
        ex_stop_modules();
    }
    std::string file() { return test_support::read_file(path("records/course.rec")); }
    Fsp records = nullptr;
};

} // namespace

// The second start is made by hand, without saving or stopping, so the statistics can be checked
// just after the restore. The first date is carried along, and the date of the first session
// becomes the previous date.
TEST_F(Records, TheFirstRunCreatesTheFileAndTheSecondCountsASecondSession) {
    ASSERT_FALSE(std::filesystem::exists(path("records/course.rec")));
    session(1);
    ASSERT_TRUE(std::filesystem::exists(path("records/course.rec")));
    SessionStats first = stats();
    EXPECT_EQ(first.sessions, 1);
    EXPECT_NE(first.this_date, 0u);
    std::string saved = file();
    EXPECT_EQ(saved.substr(0, 4), "WSTU");

    kernel.allows_resume = 1;
    ASSERT_EQ(ex_start_piece(records, 0), 0);
    SessionStats second = stats();
    EXPECT_EQ(second.sessions, 2);
    EXPECT_EQ(second.previous_date, first.this_date);
    EXPECT_EQ(second.first_date, first.first_date);
    EXPECT_EQ(second.total_seconds, 3u) << "the first session's time up to its save";
    EXPECT_EQ(second.save_clock, 0u);
}

// Each start begins the piece afresh because resuming is not allowed, yet the count reaches 3, so
// the statistics are read back from the file independently of the piece's state.
TEST_F(Records, APieceWithoutResumeKeepsItsSessionStatisticsAcrossAFreshStart) {
    session(0);
    session(0);
    session(0);
    EXPECT_EQ(stats().sessions, 3);
}

TEST_F(Records, ALinkToNothingWhereTheFileBelongsIsReplacedByTheFile) {
    // The records folder of a home folder that moved: the link leads nowhere.
    std::filesystem::create_directories(path("records"));
    // Creating a link does not require its target to exist. The folder "moved" must still be
    // missing afterwards, which shows that the save did not write through the link.
    std::filesystem::create_symlink(path("moved/course.rec"), path("records/course.rec"));
    session(1);
    EXPECT_FALSE(std::filesystem::is_symlink(path("records/course.rec")));
    EXPECT_EQ(file().substr(0, 4), "WSTU");
    EXPECT_FALSE(std::filesystem::exists(path("moved")));
    // A second session that counts 2 proves that the file put in place of the link can be read
    // back.
    session(1);
    EXPECT_EQ(stats().sessions, 2);
}

// Without a spec the records are open but not on disk. The statistics item has its full size and a
// save still reports success.
TEST_F(Records, TheRecordsLiveInMemoryWithoutASpec) {
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    EXPECT_TRUE(exrec_is_open());
    EXPECT_FALSE(exrec_is_disk_file());
    EXPECT_EQ(item_size(2), static_cast<uint32_t>(EXPERM_BLOCK_SIZE));
    EXPECT_EQ(ex_save_state(1), 0);
}

// Each case damages a good file in one way, or replaces it. Resuming is allowed, yet the session
// count is 1, so nothing of the damaged file enters the new run. The backup must hold the damaged
// bytes exactly, and the next save must write a proper file again.
TEST_F(Records, ADamagedFileIsKeptAsABackupAndTheRunBeginsAfresh) {
    session(1);
    const std::string good = file();
    ASSERT_GT(good.size(), 200u);
    std::string bad_signature = good;
    bad_signature[5] ^= 0x55;  // the complement word no longer matches
    std::string other_kind = good;
    other_kind.replace(0, 4, "WPCR");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated in the middle", good.substr(0, good.size() / 2)},
        {"bad signature", bad_signature},
        {"not a records file", std::string(300, 'x')},
        {"signature of another kind", other_kind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The backup of the previous case is removed first, so the one compared below must have
        // been made by this case.
        std::filesystem::remove(path("records/course.bak"));
        test_support::write_file(path("records/course.rec"), c.bytes);
        kernel.allows_resume = 1;
        int rc = ex_start_piece(records, 0);
        if (ex_records_unusable(rc)) rc = ex_begin_modules(records);
        ASSERT_EQ(rc, 0);
        EXPECT_TRUE(ex_run_active());
        EXPECT_EQ(stats().sessions, 1) << "a fresh run";
        EXPECT_EQ(test_support::read_file(path("records/course.bak")), c.bytes) << "the damaged file, as it was";
        ASSERT_EQ(ex_save_state(1), 0);
        ex_stop_modules();
        EXPECT_EQ(file().substr(0, 4), "WSTU");
    }
}

// A file in use is not a damaged file. The start must fail with a code that ex_records_unusable
// rejects, since a caller like session() would otherwise begin afresh on a file that someone else
// holds.
TEST_F(Records, AFileHeldByAnotherOpenIsReportedAndLeftAlone) {
    session(1);
    const std::string before = file();
    // A writable open elsewhere holds the file exclusively.
    win::HANDLE other = win::CreateFileA("C:\\records\\course.rec", win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                         nullptr, win::OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, win::INVALID_HANDLE_VALUE);
    int rc = ex_start_piece(records, 0);
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(ex_records_unusable(rc)) << rc;
    EXPECT_FALSE(ex_run_active());
    win::CloseHandle(other);
    EXPECT_EQ(file(), before);
    EXPECT_FALSE(std::filesystem::exists(path("records/course.bak")));
}

TEST_F(Records, AFileWithoutWritePermissionIsReportedAndLeftExactlyAsItWas) {
    session(1);
    const std::string before = file();
    struct stat st_before {};
    ASSERT_EQ(stat(path("records/course.rec").c_str(), &st_before), 0);
    ASSERT_EQ(chmod(path("records/course.rec").c_str(), 0444), 0);
    // The superuser writes any file: the check runs in a child without that right.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is changed before the user, because a process that has given up the
        // superuser's id may no longer change its group.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        int rc = ex_start_piece(records, 0);
        // Each failure has its own code: 101 when the start succeeded, 102 when the file was
        // called unusable, 103 when a run is active after the failure, and 100 above when the
        // rights could not be dropped. Zero means that all the checks passed.
        int code = rc == 0 ? 101 : ex_records_unusable(rc) ? 102 : ex_run_active() ? 103 : 0;
        // Leaving with _exit skips the exit handlers and buffered output that the child inherited
        // from the test program.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the open must fail with a code the opener reports";
    EXPECT_EQ(file(), before);
    struct stat st_after {};
    ASSERT_EQ(stat(path("records/course.rec").c_str(), &st_after), 0);
    // Equal bytes alone would not reveal a rewrite with the same content, so the modification time
    // is compared down to the nanosecond.
    EXPECT_EQ(st_after.st_mtim.tv_sec, st_before.st_mtim.tv_sec);
    EXPECT_EQ(st_after.st_mtim.tv_nsec, st_before.st_mtim.tv_nsec);
    EXPECT_FALSE(std::filesystem::exists(path("records/course.bak")));
    chmod(path("records/course.rec").c_str(), 0644);
}

// The first failed write shows one box and marks the problem as reported. The second fails as well
// but shows nothing more, and a later save returns 0 without trying to store anything.
TEST_F(Records, ARecordFailureIsReportedOncePerRun) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    answer_boxes();
    // Writing into a record of a packaged (directly indexed) file cannot succeed.
    EXPECT_EQ(rm_close_file(EXREC_SLOT), 0);
    builder::RecordFileOptions options;
    options.magic = "WSTU";
    options.direct = true;
    std::vector<uint8_t> image = builder::write_record_file({{1, {0, 0}}}, options);
    ASSERT_EQ(rm_open_memory(&image, EXREC_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    EXPECT_NE(exrec_put_item(1, 7, "ab", 2), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("System problem"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Records of this session will not be saved."), std::string::npos) << boxes[0];
    EXPECT_TRUE(ex_problem_reported());
    answer_boxes();
    EXPECT_NE(exrec_put_item(1, 8, "cd", 2), 0);
    EXPECT_EQ(boxes.size(), 1u) << "one report a run";
    EXPECT_EQ(ex_save_state(1), 0) << "nothing is saved after a report";
    win::KillTimer(nullptr, 1);
    // The slot's file is this test's vector: closed before the vector goes.
    EXPECT_EQ(rm_close_file(EXREC_SLOT), 0);
}

// Adding a name returns 0 even when its record cannot be written, so the box is the sign to look
// for. With the store's own operations the failure passes silently; after the program start
// message the same call brings up the report.
TEST_F(Records, FromProgramStartTheVariableStoreReportsItsRecordFailures) {
    ASSERT_EQ(ex_begin_modules(records), 0);
    // Every new item fails in a packaged (directly indexed) file.
    EXPECT_EQ(rm_close_file(EXREC_SLOT), 0);
    builder::RecordFileOptions options;
    options.magic = "WSTU";
    options.direct = true;
    std::vector<uint8_t> image = builder::write_record_file({{1, {0, 0}}}, options);
    ASSERT_EQ(rm_open_memory(&image, EXREC_SLOT, RM_MODE_WRITE, ver_header_callback, VER_MAGIC_RECORDS, 0), 0);
    exvar_set_record_ops(nullptr);
    EXPECT_EQ(exvar_add_name("counter"), 0);
    EXPECT_TRUE(boxes.empty()) << "the record store's own operations report nothing";
    EXPECT_FALSE(ex_problem_reported());
    ModuleMessage m{};
    m.message = EX_MSG_PROGRAM_START;
    ex_send_module(9, &m);
    answer_boxes();
    EXPECT_EQ(exvar_add_name("counter"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("System problem"), std::string::npos) << boxes[0];
    EXPECT_TRUE(ex_problem_reported());
    win::KillTimer(nullptr, 1);
    EXPECT_EQ(rm_close_file(EXREC_SLOT), 0);
}

// The type is changed within the given spec itself: the name stays and the extension .qpp becomes
// .rec.
TEST_F(Records, TheFileTypeIsRec) {
    Fsp s = spec("records/course.qpp");
    ASSERT_EQ(exrec_set_file_type(s), 0);
    char name[64];
    fsp_get_name(s, name, sizeof name);
    EXPECT_STREQ(name, "course.rec");
}

TEST_F(Records, TheRecordsFolderComesFromThePiecesSectionThenDirectoryThenTheWindowsFolder) {
    struct Case {
        const char* ini;
        const char* folder;
    };
    const Case cases[] = {
        {"[course]\r\nRecordsLocation=C:\\own\r\n[Directory]\r\nRecordsLocation=C:\\shared\\\r\n", "C:\\own\\"},
        {"[Directory]\r\nRecordsLocation=C:\\shared\\\r\n", "C:\\shared\\"},
        {"", "C:\\WINDOWS\\Q3W_DATA\\"},
    };
    Fsp piece = spec("pieces/course.qpp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // The settings are rewritten for each case, so they must be opened again before the folder
        // is worked out.
        test_support::write_file(root + "/WINDOWS/Q35W.INI", c.ini);
        EXPECT_TRUE(ini_open());
        exw_init_records_location(piece);
        EXPECT_STREQ(exw_records_folder(), c.folder);
        Fsp made = nullptr;
        ASSERT_EQ(exw_records_spec(piece, &made), 0);
        char full[261];
        fsp_get_full_path(made, full, sizeof full);
        EXPECT_EQ(std::string(full), std::string(c.folder) + "course.rec");
        // The spec was made for the caller, who has to free it.
        fsp_free(made);
    }
}
