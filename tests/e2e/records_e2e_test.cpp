// User records files that cannot be used, end to end: whatever was on disk stays there as
// a backup, the piece runs afresh, and the user is told once; records that another
// running player holds are named as the reason the piece cannot be opened; a first run
// killed while it saves leaves a records file that reads whole, or none.
#include "e2e_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

using namespace test_support;
using namespace e2e;

namespace {

// A piece that keeps user records and resumes (option 0x02000308 of node 1).
// Enter closes the message box when one is up; otherwise the piece takes the key.
const char* script = "wait 200\nkey Enter\nwait 200\nquit\n";

// The notice as the headless player writes it to stderr.
const char* kept_notice = "quillora-player: The saved progress in ";
const char* folder_notice = "quillora-player: The saved progress cannot be kept: a folder named ";

// The contents of the files in a folder, by name.
std::map<std::string, std::string> files_in(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path().string());
    return out;
}

bool some_file_holds(const std::map<std::string, std::string>& files, const std::string& bytes) {
    for (const auto& [name, content] : files)
        if (content == bytes) return true;
    return false;
}

// The records file the player uses, whatever the case of its name.
std::string records_of(const std::map<std::string, std::string>& files) {
    for (const auto& [name, content] : files)
        if (name == "p2.rec" || name == "P2.REC") return content;
    return "";
}

std::string with_bytes(std::string s, size_t from, size_t to, char value) {
    for (size_t i = from; i < to && i < s.size(); ++i) s[i] = value;
    return s;
}

uint32_t le32(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

TEST(PlayerRecords, DamagedRecordsAreKeptAsBackupsAndTheRunBeginsAfreshWithOneNotice) {
    // A records file as the player writes it, to be damaged in each way below.
    const std::string base = temp_dir("e2e-records-good");
    const std::string good_piece = make_piece(base + "/p2.qpp", records_piece);
    RunResult first = run_script(base, script, {good_piece}, {"QUILLORA_DRIVE_C=" + base + "/drive_c"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    const std::string valid = records_of(files_in(base + "/drive_c/WINDOWS/Q3W_DATA"));
    ASSERT_GE(valid.size(), 200u) << first.err;
    ASSERT_EQ(valid.substr(0, 4), "WSTU");
    const uint32_t directory = le32(valid, 32 + 20);
    ASSERT_LT(directory + 16, valid.size());

    struct Case {
        const char* name;
        std::string bytes;  // the damaged file
        bool folder;        // a folder stands in the file's place instead
        const char* notice;  // the text of the notice, or none for a file that held nothing
    };
    std::string bad_directory = valid;
    bad_directory.replace(directory + 8, 4, std::string("\xF0\xFF\xFF\x7F", 4));
    const Case cases[] = {
        {"zero length", "", false, nullptr},
        {"one byte", "x", false, kept_notice},
        {"signature and reserved bytes only", valid.substr(0, 32), false, kept_notice},
        {"all zeros", std::string(4096, '\0'), false, kept_notice},
        {"header zeroed, data intact", with_bytes(valid, 32, 106, '\0'), false, kept_notice},
        {"cut at 33", valid.substr(0, 33), false, kept_notice},
        {"cut at 64", valid.substr(0, 64), false, kept_notice},
        {"cut at 105", valid.substr(0, 105), false, kept_notice},
        {"bad signature", with_bytes(valid, 0, 1, 'X'), false, kept_notice},
        {"bad directory", bad_directory, false, kept_notice},
        {"a folder", "", true, folder_notice},
    };
    const std::string older = "an older backup of the records, kept from before";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = temp_dir("e2e-records-damage");
        const std::string piece = make_piece(dir + "/p2.qpp", records_piece);
        const std::string records = dir + "/drive_c/WINDOWS/Q3W_DATA";
        std::filesystem::create_directories(records);
        if (c.folder) {
            std::filesystem::create_directories(records + "/p2.rec/inside");
            write_file(records + "/p2.rec/inside/note.txt", "kept");
        } else {
            write_file(records + "/p2.rec", c.bytes);
        }
        write_file(records + "/p2.bak", older);

        std::string traces[2];
        for (int start = 0; start < 2; ++start) {
            RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "shell,engine");
            ASSERT_EQ(r.exit_code, 0) << r.err;
            traces[start] = r.err;
            std::vector<std::string> engine = trace_lines(r.err, "engine");
            // The piece ran: afresh at the first start, and from the saved state at the
            // second, except that a folder leaves nowhere to save it.
            const bool restored = start == 1 && !c.folder;
            EXPECT_GE(index_of(engine, restored ? "run restored" : "run begun"), 0) << "start " << start << "\n" << r.err;
        }
        // The user was told once, on stderr of the headless run, in the program's words;
        // a folder is named as what it is at every start.
        if (c.notice) {
            EXPECT_EQ(occurrences(traces[0], c.notice), 1u) << traces[0];
            EXPECT_EQ(occurrences(traces[1], c.notice), c.folder ? 1u : 0u) << traces[1];
        } else {
            EXPECT_EQ(occurrences(traces[0] + traces[1], kept_notice), 0u) << traces[0];
        }
        EXPECT_EQ(occurrences(traces[0] + traces[1], "permission to access this file is denied"), 0u) << traces[0];

        // Every byte that was on disk is still there.
        std::map<std::string, std::string> files = files_in(records);
        EXPECT_TRUE(some_file_holds(files, older)) << "the older backup is gone";
        if (c.folder) {
            EXPECT_EQ(read_file(records + "/p2.rec/inside/note.txt"), "kept");
        } else {
            if (!c.bytes.empty()) {
                EXPECT_TRUE(some_file_holds(files, c.bytes)) << "the damaged file is gone";
            }
            EXPECT_EQ(records_of(files).substr(0, 4), "WSTU");
            // No empty backup is made of a file that held nothing.
            for (const auto& [name, content] : files) EXPECT_FALSE(content.empty()) << name;
        }
    }
}

TEST(PlayerRecords, TheFirstRunMakesNoBackupAndEarlierBackupsAreKept) {
    const std::string dir = temp_dir("e2e-records-rotate");
    const std::string piece = make_piece(dir + "/p2.qpp", records_piece);
    const std::string records = dir + "/drive_c/WINDOWS/Q3W_DATA";
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + dir + "/drive_c"};
    RunResult r = run_script(dir, script, {piece}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(files_in(records).size(), 1u) << "the first run left more than its records file";

    // Damaged again and again: each damaged file is kept, the oldest giving way after five.
    std::vector<std::string> damaged;
    for (int n = 0; n < 6; ++n) {
        damaged.push_back("damaged records number " + std::to_string(n));
        std::filesystem::remove(records + "/p2.rec");
        std::filesystem::remove(records + "/P2.REC");
        write_file(records + "/p2.rec", damaged.back());
        r = run_script(dir, script, {piece}, env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    std::map<std::string, std::string> files = files_in(records);
    EXPECT_FALSE(some_file_holds(files, damaged[0]));
    for (int n = 1; n < 6; ++n) EXPECT_TRUE(some_file_holds(files, damaged[static_cast<size_t>(n)])) << n;
    EXPECT_EQ(files.size(), 6u);
}

TEST(PlayerRecords, ALinkToNothingWhereTheRecordsBelongIsReplacedByTheRecords) {
    // The records folder holds a link into a home folder that moved away.
    const std::string dir = temp_dir("e2e-records-link");
    const std::string piece = make_piece(dir + "/p2.qpp", records_piece);
    const std::string records = dir + "/drive_c/WINDOWS/Q3W_DATA";
    std::filesystem::create_directories(records);
    std::filesystem::create_symlink(dir + "/moved/home/p2.rec", records + "/p2.rec");
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + dir + "/drive_c"};
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        RunResult r = run_script(dir, script, {piece}, env, "shell,engine");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_GE(index_of(trace_lines(r.err, "engine"), start == 0 ? "run begun" : "run restored"), 0) << r.err;
        EXPECT_EQ(occurrences(r.err, kept_notice), 0u) << r.err;
    }
    EXPECT_FALSE(std::filesystem::is_symlink(records + "/p2.rec"));
    EXPECT_EQ(records_of(files_in(records)).substr(0, 4), "WSTU");
    EXPECT_FALSE(std::filesystem::exists(dir + "/moved"));
}

// The first player runs a piece that never waits, so that it holds its records file for
// as long as the second one needs to try.
const char* busy_piece = R"({"root": {"type": "map", "title": "Busy",
    "selectors": [{"selector": 33555208, "value": 1}], "children": [
      {"type": "decision", "title": "Loop", "selectors": [{"selector": "0x020005E0", "value": 5}],
       "expressions": {"1003": "0"}, "children": [{"type": "calc", "title": "Step"}]}]}})";

std::string second_dir;
std::string second_piece;
RunResult second_result;

// True once a lock on the file stands in /proc/locks: the player that opened it holds it.
bool locked(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    // Each line names the locked file as MAJOR:MINOR:INODE between spaces.
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
        if (line.find(inode) != std::string::npos) return true;
    return false;
}

void start_second_player(int first) {
    // A first run holds its records under another name until it commits them.
    const std::string records = second_dir + "/drive_c/WINDOWS/Q3W_DATA/busy.";
    wait_for_event(first, [&] { return locked(records + "rec") || locked(records + "new"); });
    test_support::write_file(second_dir + "/second.txt", "wait 200\nkey Enter\nwait 200\n");
    second_result = run_program({player_path(), "--headless", "--script", second_dir + "/second.txt", second_piece},
                                {"QUILLORA_DRIVE_C=" + second_dir + "/drive_c"});
    kill(first, SIGKILL);
}

TEST(PlayerRecords, ASecondPlayerOnOnePieceNamesTheFirstAsTheReason) {
    second_dir = temp_dir("e2e-records-two");
    second_piece = make_piece(second_dir + "/busy.qpp", busy_piece);
    // The first player's quit falls due only once the second has tried: the script's time
    // passes while the loop runs, and the first is ended by its signal before then.
    test_support::write_file(second_dir + "/first.txt", "wait 600000\nquit\n");
    run_program({player_path(), "--headless", "--script", second_dir + "/first.txt", second_piece},
                {"QUILLORA_DRIVE_C=" + second_dir + "/drive_c", "QUILLORA_HEADLESS_CPU_SECONDS=30"}, 60000,
                start_second_player);
    EXPECT_EQ(second_result.exit_code, 3) << second_result.err;
    EXPECT_NE(second_result.err.find("The file \"" + second_dir + "/busy.qpp\" cannot be opened because its records are in use by another "
                                     "running copy of the player."),
              std::string::npos)
        << second_result.err;
    EXPECT_EQ(second_result.err.find("permission to access this file is denied"), std::string::npos) << second_result.err;
}

TEST(PlayerRecords, AFirstRunEndedByForceLeavesNoHalfMadeRecords) {
    // The processor-time guard ends a run that never waits, on a drive without records.
    const std::string dir = temp_dir("e2e-records-forced");
    const std::string piece = make_piece(dir + "/busy.qpp", busy_piece);
    const std::string records = dir + "/drive_c/WINDOWS/Q3W_DATA/busy.rec";
    const std::vector<std::string> env = {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_HEADLESS_CPU_SECONDS=1"};
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // The script's quit falls due long after the guard, though its time passes as the
        // loop runs.
        RunResult r = run_script(dir, "wait 600000\nquit\n", {piece}, env, "");
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("seconds of processor time"), std::string::npos) << r.err;
        // Nothing was committed, so nothing is set aside or reported at the next start.
        EXPECT_EQ(occurrences(r.err, kept_notice), 0u) << r.err;
        // No records file is left: a records file is a committed one or none.
        EXPECT_FALSE(std::filesystem::exists(records)) << read_file(records);
        EXPECT_EQ(files_in(dir + "/drive_c/WINDOWS/Q3W_DATA").size(), 0u);
    }
}

void kill_when_stopped(int pid) {
    wait_for_event(pid, [&] { return stopped(pid); });
    kill(pid, SIGKILL);
    kill(pid, SIGCONT);
}

TEST(PlayerRecords, AFirstRunKilledDuringItsFirstSaveLeavesNoRecordsFileOrACommittedOne) {
    // The moments of the first save, at the quit: the modules write their blocks, then the
    // record file is committed, then it gets its name.
    std::vector<std::string> moments;
    for (int module = 1; module <= 13; ++module) moments.push_back("[engine] save: module " + std::to_string(module));
    for (const char* step : {"signature", "record 1", "directory", "flush", "header", "committed"})
        moments.push_back(std::string("[store] commit 23: ") + step);
    moments.push_back("[engine] records file ");
    ASSERT_EQ(moments.size(), 20u);
    for (const std::string& moment : moments) {
        SCOPED_TRACE(moment);
        const std::string dir = temp_dir("e2e-records-killed");
        const std::string drive_c = dir + "/drive_c";
        const std::string piece = make_piece(dir + "/intro.qpp", records_piece);
        write_file(dir + "/script.txt", "wait 200\nquit\n");
        RunResult r = run_program({player_path(), "--headless", "--script", dir + "/script.txt", piece},
                                  {"QUILLORA_DRIVE_C=" + drive_c, "QUILLORA_TRACE=engine,store",
                                   "QUILLORA_TRACE_STOP=" + moment},
                                  run_bound_ms, kill_when_stopped);
        EXPECT_EQ(r.exit_code, 128 + SIGKILL) << r.err;
        // The records file is one that reads whole, or none.
        const std::string records = user_records_file(drive_c);
        if (std::filesystem::exists(records)) {
            EXPECT_EQ(session_count(drive_c), 1) << r.err;
        }
        // The next start finds nothing it cannot read, and keeps its records.
        RunResult next = run_script(dir, "wait 200\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + drive_c});
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_EQ(occurrences(next.err, kept_notice), 0u) << next.err;
        EXPECT_GE(session_count(drive_c), 1) << next.err;
    }
}

// The first player stops where it has found no records file and is about to make one;
// the second then starts and holds its records; the first goes on.
void start_second_player_while_the_first_makes_its_records(int first) {
    wait_for_event(first, [&] { return stopped(first); });
    const std::string records = second_dir + "/drive_c/WINDOWS/Q3W_DATA/busy.";
    test_support::write_file(second_dir + "/second.txt", "wait 600000\nquit\n");
    const std::vector<std::string> args{player_path(), "--headless", "--script", second_dir + "/second.txt", second_piece};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t second = fork();
    if (second == 0) {
        setenv("QUILLORA_DRIVE_C", (second_dir + "/drive_c").c_str(), 1);
        setenv("QUILLORA_HEADLESS_CPU_SECONDS", "30", 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    wait_for_event(second, [&] { return locked(records + "rec") || locked(records + "new"); });
    kill(first, SIGCONT);
    wait_for_event(first, [] { return false; });
    kill(second, SIGKILL);
    waitpid(second, nullptr, 0);
}

TEST(PlayerRecords, APlayerThatMakesItsRecordsAsAnotherTakesThemIsToldTheyAreInUse) {
    second_dir = temp_dir("e2e-records-race");
    second_piece = make_piece(second_dir + "/busy.qpp", busy_piece);
    write_file(second_dir + "/first.txt", "wait 200\nkey Enter\nwait 200\n");
    const RunResult r = run_program({player_path(), "--headless", "--script", second_dir + "/first.txt", second_piece},
                                    {"QUILLORA_DRIVE_C=" + second_dir + "/drive_c", "QUILLORA_TRACE=store",
                                     "QUILLORA_TRACE_STOP=[store] open 23: no file, it is made"},
                                    run_bound_ms, start_second_player_while_the_first_makes_its_records);
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("The file \"" + second_dir + "/busy.qpp\" cannot be opened because its records are in use by another "
                         "running copy of the player."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("file already exists"), std::string::npos) << r.err;
}

} // namespace
