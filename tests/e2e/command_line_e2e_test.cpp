// The command line and the input script end to end: what the player refuses, what it says
// on stderr, and its exit codes; a headless run that never waits is ended.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace test_support;
using namespace e2e;

namespace {

TEST(PlayerCommandLine, RefusalsAndFailedOpensEndWithTheirCodeAndSayWhy) {
    const std::string dir = temp_dir("e2e-command-line");
    const std::string piece = make_piece(dir + "/intro.qpp");
    const std::string drive_c = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    const std::string player = player_path();
    std::filesystem::create_directories(dir + "/a folder.qpp");
    std::filesystem::create_directories(dir + "/scripts");
    write_file(dir + "/empty.qpp", "");
    const char random_bytes[] = "\x13\x9a\xfe\x02 random bytes, not a piece \x7f\x80";
    write_file(dir + "/random.qpp", std::string(random_bytes, sizeof random_bytes - 1));
    write_file(dir + "/unreadable.qpp", read_file(piece));
    chmod((dir + "/unreadable.qpp").c_str(), 0);
    write_file(dir + "/nul.txt", std::string("wait 100\nwait 1\0 00000\nquit\n", 28));
    // A pipe that nobody writes would keep a reader waiting for ever.
    ASSERT_EQ(mkfifo((dir + "/pipe.qpp").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir + "/pipe.txt").c_str(), 0600), 0);
    // One byte over the bound of a script, without taking the space.
    write_file(dir + "/long.txt", "wait 100\n");
    ASSERT_EQ(truncate((dir + "/long.txt").c_str(), 16 * 1024 * 1024 + 1), 0);
    write_file(dir + "/drive-c-file", "not a folder");
    // A message box that the failed open shows is closed by Enter.
    write_file(dir + "/close.txt", "wait 100\nkey Enter\nwait 100\n");
    const std::string headless = "'" + player + "' --headless --script '" + dir + "/close.txt' ";

    struct Case {
        const char* name;
        std::string shell_command;  // run by /bin/sh
        std::vector<std::string> env;
        int exit_code;
        std::string said;  // on stderr
        bool needs_unprivileged = false;
    };
    const Case cases[] = {
        {"no display", "unset DISPLAY WAYLAND_DISPLAY; exec '" + player + "' '" + piece + "'", {}, 2,
         "cannot open a display"},
        {"SDL's off-screen driver", "exec '" + player + "' '" + piece + "'", {"SDL_VIDEODRIVER=offscreen"}, 2,
         "cannot open a display"},
        {"SDL's dummy driver", "exec '" + player + "' '" + piece + "'", {"SDL_VIDEODRIVER=dummy"}, 2,
         "cannot open a display"},
        {"a folder as the script", "exec '" + player + "' --headless --script '" + dir + "/scripts' '" + piece + "'",
         {}, 2, "is a folder"},
        {"a pipe as the script", "exec '" + player + "' --headless --script '" + dir + "/pipe.txt' '" + piece + "'",
         {}, 2, "the script " + dir + "/pipe.txt is not a regular file but a device, pipe or socket"},
        {"a device as the script", "exec '" + player + "' --headless --script /dev/zero '" + piece + "'", {}, 2,
         "the script /dev/zero is not a regular file but a device, pipe or socket"},
        {"a script over the bound", "exec '" + player + "' --headless --script '" + dir + "/long.txt' '" + piece + "'",
         {}, 2, "is longer than 16777216 bytes"},
        {"a file as drive C", "QUILLORA_DRIVE_C='" + dir + "/drive-c-file' exec " + headless + "'" + piece + "'", {}, 2,
         "drive C: " + dir + "/drive-c-file (QUILLORA_DRIVE_C) is a file, not a folder"},
        {"a NUL byte in a script line", "exec '" + player + "' --headless --script '" + dir + "/nul.txt' '" + piece + "'",
         {}, 2, "line 2: the line holds a NUL byte"},
        {"a missing piece", "exec " + headless + "'" + dir + "/missing.qpp'", {}, 3,
         "cannot be opened: no such file or directory"},
        {"a folder as the piece", "exec " + headless + "'" + dir + "/a folder.qpp'", {}, 3,
         "cannot be opened: it is a folder"},
        {"a folder as the piece, in its message", "exec " + headless + "'" + dir + "/a folder.qpp'", {}, 3,
         "The file \"" + dir + "/a folder.qpp\" cannot be opened because the following error has occurred: it is a folder."},
        {"a pipe as the piece", "exec " + headless + "'" + dir + "/pipe.qpp'", {}, 3,
         "The file \"" + dir + "/pipe.qpp\" cannot be opened because the following error has occurred: it is a device, pipe or "
         "socket, not a regular file."},
        {"an empty piece", "exec " + headless + "'" + dir + "/empty.qpp'", {}, 3,
         "The file \"" + dir + "/empty.qpp\" cannot be opened because the following error has occurred: "},
        {"random bytes", "exec " + headless + "'" + dir + "/random.qpp'", {}, 3,
         "The file \"" + dir + "/random.qpp\" cannot be opened because the following error has occurred: "},
        {"an unreadable piece", "exec " + headless + "'" + dir + "/unreadable.qpp'", {}, 3,
         "permission to access this file is denied", true},
        {"a piece that opens", "exec " + headless + "'" + piece + "'", {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_unprivileged && geteuid() == 0) continue;
        std::vector<std::string> env = c.env;
        env.push_back(drive_c);
        // A player that hung would be killed at the run's limit, with another exit code.
        RunResult r = run_program({"/bin/sh", "-c", c.shell_command}, env);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (!c.said.empty()) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find("occured"), std::string::npos) << r.err;
    }
}

// The script's keys type every character of a US keyboard, shifted punctuation too, into
// an entry field; a script line that is not understood ends the run with its number.
TEST(PlayerScript, KeysTypeShiftedPunctuationIntoAnEntryField) {
    const std::string dir = temp_dir("e2e-script-keys");
    const std::string piece = make_piece(dir + "/intro.qpp", std::string(R"({"variables": [{"name": "Typed", "value": ""}],
      "root": {"type": "map", "selectors": [{"selector": "0x02000308", "value": 1}], "children": [)") + stage_display + R"(,
        {"type": "interaction", "title": "Entry", "options": {"entry_rect": [100, 100, 300, 120]}, "children": [
          {"type": "calc", "title": "*", "response": 2, "calc": ["Typed := EntryText"],
           "options": {"branching": "exit", "extra_words": true}}]},
        {"type": "wait", "title": "End", "options": {"key": true}}]}})");
    std::string script = "wait 300\n";
    for (const char* key : {"\"", "~", "^", "!", "?", "(", ":", "#", "Shift+1", "a", "Shift+B"})
        script += "key " + std::string(key) + "\nwait 20\n";
    script += "key Enter\nwait 200\nquit\n";
    const RunResult r = run_script(dir, script, {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(user_values(dir + "/drive_c", 1), std::vector<std::string>{"\"~^!?(:#!aB"}) << r.err;

    const RunResult blank = run_script(dir, "wait 100\nscreenshot \nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    EXPECT_EQ(blank.exit_code, 2) << blank.err;
    EXPECT_NE(blank.err.find("line 2: screenshot takes a file name"), std::string::npos) << blank.err;
}

TEST(PlayerCommandLine, AHeadlessRunOfAnEndlessDecisionEndsWithinItsProcessorTime) {
    const std::string dir = temp_dir("e2e-endless");
    const std::string piece = make_piece(dir + "/loop.qpp", R"({"root": {"type": "map", "title": "Loop", "children": [
        {"type": "decision", "title": "Forever", "selectors": [{"selector": "0x020005E0", "value": 5}],
         "expressions": {"1003": "0"}, "children": [{"type": "calc", "title": "Step"}]}]}})");
    // The script's time passes while the loop runs; its quit comes only after the guard.
    RunResult r = run_script(dir, "wait 100000\nquit\n", {piece},
                             {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_HEADLESS_CPU_SECONDS=2"}, "");
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("the run used 2 seconds of processor time without waiting"), std::string::npos) << r.err;
}

} // namespace
