// JumpOut and its twins end to end: a small program of the test's own (a shell script
// that writes its working folder and arguments to a file) started with paths that hold
// spaces, a document handed to the opener that the environment names, the fall-back to
// the program when nothing opens the document, and a Windows program that cannot run.
#include "e2e_support.h"
#include "user_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using namespace test_support;
using namespace e2e;

namespace {

// Writes its working folder and each argument, one a line, to $RECORD_TO/NAME.txt: whole
// under another name first, so that the file is there only once complete.
void write_recorder(const std::string& path, const std::string& name) {
    const std::string file = "\"$RECORD_TO/" + name;
    write_file(path, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " + file + ".part\"\nmv " +
                         file + ".part\" " + file + ".txt\"\nexit ${OPENER_EXIT:-0}\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The lines a recorder wrote, once it has written them however long that takes.
std::vector<std::string> recorded(const std::string& path) {
    wait_for_file(path);
    std::vector<std::string> lines;
    std::string text = std::filesystem::exists(path) ? read_file(path) : "";
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// A piece whose first calculation is the call; the second runs when the piece goes on.
std::string piece_calling(const std::string& call) {
    return R"({"variables": [{"name": "After", "value": 0}],
      "root": {"type": "map", "selectors": [{"selector": "0x02000308", "value": 1}], "children": [
        {"type": "calc", "title": "Out", "calc": [")" + call + R"(", "After := -1"]},
        {"type": "calc", "title": "On", "calc": "After := 1"},
        {"type": "wait", "title": "Hold", "options": {"key": true}}]}})";
}

std::string quoted(const std::string& text) { return "\\\"" + text + "\\\""; }

struct Folders {
    std::string dir, program, document;
};

Folders make_folders(const std::string& name) {
    Folders f;
    f.dir = temp_dir(name);
    f.program = f.dir + "/my programs";
    f.document = f.dir + "/my documents";
    std::filesystem::create_directories(f.program);
    std::filesystem::create_directories(f.document);
    write_recorder(f.program + "/record", "program");
    write_recorder(f.dir + "/opener", "opener");
    write_file(f.document + "/the notes.txt", "notes");
    return f;
}

RunResult run_jump_piece(const Folders& f, const std::string& call, const std::string& script, const std::string& opener_exit) {
    // Each piece runs afresh, on a drive C: of its own.
    std::filesystem::remove_all(f.dir + "/drive_c");
    make_piece(f.dir + "/intro.qpp", piece_calling(call));
    return run_script(f.dir, script, {f.dir + "/intro.qpp"},
                      {"QUILLORA_DRIVE_C=" + f.dir + "/drive_c", "RECORD_TO=" + f.dir,
                       "QUILLORA_OPEN_COMMAND=" + f.dir + "/opener", "OPENER_EXIT=" + opener_exit},
                      "shell,engine");
}

TEST(JumpOutEndToEnd, TheProgramStartsInItsFolderWithTheDocumentAsOneArgument) {
    const Folders f = make_folders("e2e-jump-out");
    const std::string program = "Z:" + f.program + "/record";
    const std::string document = "Z:" + f.document + "/the notes.txt";
    const struct {
        const char* name;
        std::string call;
        const char* opener_exit;
        const char* recorder;
        std::vector<std::string> lines;
    } cases[] = {
        // A program alone (named without its .EXE) runs in its own folder with no arguments.
        {"program", "JumpOutReturn(" + quoted(program) + ", " + quoted("") + ")", "0", "program", {f.program}},
        // A document goes to the opener, in the document's folder.
        {"document", "JumpOutReturn(" + quoted(program) + ", " + quoted(document) + ")", "0", "opener",
         {f.document, f.document + "/the notes.txt"}},
        // Nothing opens it: the program gets the document as exactly one argument.
        {"no association", "JumpOutReturn(" + quoted(program) + ", " + quoted(document) + ")", "3", "program",
         {f.document, f.document + "/the notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(f.dir + "/program.txt");
        std::filesystem::remove(f.dir + "/opener.txt");
        RunResult r = run_jump_piece(f, c.call, "wait 500\nquit\n", c.opener_exit);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(recorded(f.dir + "/" + c.recorder + ".txt"), c.lines) << r.err;
        // The piece went on after the calculation.
        EXPECT_EQ(user_values(f.dir + "/drive_c", 1), std::vector<std::string>{"1"});
    }
}

TEST(JumpOutEndToEnd, JumpOutClosesThePlayerAndAWindowsProgramCannotRun) {
    const Folders f = make_folders("e2e-jump-out-close");
    RunResult r = run_jump_piece(f, "JumpOut(" + quoted("Z:" + f.program + "/record") + ", " + quoted("") + ")", "wait 500\nwait 8000\n", "0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(recorded(f.dir + "/program.txt"), std::vector<std::string>{f.program});
    EXPECT_EQ(user_values(f.dir + "/drive_c", 1), std::vector<std::string>{"0"});

    write_file(f.program + "/setup.exe", "MZ and the rest of a Windows program");
    std::filesystem::permissions(f.program + "/setup.exe", std::filesystem::perms::owner_all);
    RunResult windows = run_jump_piece(f, "JumpOutReturn(" + quoted("Z:" + f.program + "/setup.exe") + ", " + quoted("") + ")",
                                  "wait 500\nkey Enter\nwait 500\nquit\n", "0");
    ASSERT_EQ(windows.exit_code, 0) << windows.err;
    EXPECT_NE(windows.err.find("Unable to run \"Z:" + f.program + "/setup.exe\": it is not a Linux program."),
              std::string::npos)
        << windows.err;
}

// A document alone that nothing opens: the message names the opener that is missing, or
// says that the opener has no program for it, rather than a code.
TEST(JumpOutEndToEnd, ADocumentNothingOpensSaysWhatIsMissing) {
    const Folders f = make_folders("e2e-jump-out-opener");
    const std::string document = "Z:" + f.document + "/the notes.txt";
    const std::string call = "JumpOutReturn(" + quoted("") + ", " + quoted(document) + ")";
    struct Case {
        const char* name;
        std::string opener;
        const char* opener_exit;
        std::string said;
    } cases[] = {
        {"missing", f.dir + "/no-such-opener", "0",
         "Unable to open \"" + document + "\": " + f.dir + "/no-such-opener, the command that opens documents here, is not installed."},
        {"refusing", f.dir + "/opener", "3", "Unable to open \"" + document + "\": " + f.dir + "/opener found no program for it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(f.dir + "/drive_c");
        make_piece(f.dir + "/intro.qpp", piece_calling(call));
        const RunResult r = run_script(f.dir, "wait 500\nkey Enter\nwait 500\nquit\n", {f.dir + "/intro.qpp"},
                                       {"QUILLORA_DRIVE_C=" + f.dir + "/drive_c", "RECORD_TO=" + f.dir,
                                        "QUILLORA_OPEN_COMMAND=" + c.opener, "OPENER_EXIT=" + std::string(c.opener_exit)},
                                       "shell,engine");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("shell error"), std::string::npos) << r.err;
    }
}


// The player ignores SIGPIPE (see PlayerSessionStart); a program it starts has the
// default action back: it writes its mask of ignored signals.
TEST(JumpOutEndToEnd, TheProgramStartsWithSigpipesDefaultAction) {
    const Folders f = make_folders("e2e-jump-out-signals");
    write_file(f.program + "/signals", "#!/bin/sh\ngrep SigIgn /proc/$$/status > \"$RECORD_TO/signals.part\"\n"
                                       "mv \"$RECORD_TO/signals.part\" \"$RECORD_TO/signals.txt\"\n");
    std::filesystem::permissions(f.program + "/signals", std::filesystem::perms::owner_all);
    RunResult r = run_jump_piece(f, "JumpOutReturn(" + quoted("Z:" + f.program + "/signals") + ", " + quoted("") + ")",
                                 "wait 500\nquit\n", "0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> mask = recorded(f.dir + "/signals.txt");
    ASSERT_EQ(mask.size(), 1u) << r.err;
    ASSERT_EQ(mask[0].rfind("SigIgn:", 0), 0u) << mask[0];
    EXPECT_EQ(std::stoull(mask[0].substr(7), nullptr, 16) >> (SIGPIPE - 1) & 1, 0u) << mask[0];
}

// Runs the player as a terminal's program: in a session of its own whose controlling
// terminal, and standard input, is a new pseudo-terminal (the terminal a user started it
// from), its stderr written to `err_path`. Answers the exit code; *terminal receives the
// terminal's device name.
int run_on_a_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& err_path, std::string* terminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    *terminal = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // Opened by a session leader without a terminal, it becomes the controlling one.
        const int slave = open(terminal->c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        dup2(slave, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program the player starts, and the opener it hands a document to, are detached from
// the terminal the player was started from: their standard input is /dev/null and each
// leads a session of its own, with no controlling terminal.
TEST(JumpOutEndToEnd, StartedProgramsAndOpenersAreDetachedFromThePlayersTerminal) {
    const Folders f = make_folders("e2e-jump-out-terminal");
    // Writes what its standard input is, whether it leads its session, and its controlling
    // terminal's device number (field 7 of its stat; 0 for none).
    write_file(f.program + "/detached", "#!/bin/sh\nset -- $(cut -d' ' -f6,7 /proc/$$/stat)\n"
                                        "{ readlink /proc/$$/fd/0; [ \"$1\" = \"$$\" ] && echo leads its session || "
                                        "echo in the player\\'s session; echo terminal $2; } > \"$RECORD_TO/detached.part\"\n"
                                        "mv \"$RECORD_TO/detached.part\" \"$RECORD_TO/detached.txt\"\n");
    std::filesystem::permissions(f.program + "/detached", std::filesystem::perms::owner_all);
    const std::string program = "Z:" + f.program + "/detached";
    const std::string document = "Z:" + f.document + "/the notes.txt";
    const struct {
        const char* name;
        std::string call;
    } cases[] = {
        {"program", "JumpOutReturn(" + quoted(program) + ", " + quoted("") + ")"},
        {"opener", "JumpOutReturn(" + quoted("") + ", " + quoted(document) + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(f.dir + "/drive_c");
        std::filesystem::remove(f.dir + "/detached.txt");
        make_piece(f.dir + "/intro.qpp", piece_calling(c.call));
        write_file(f.dir + "/script.txt", "wait 500\nquit\n");
        std::string terminal;
        const int exit_code = run_on_a_terminal(
            {player_path(), "--headless", "--script", f.dir + "/script.txt", f.dir + "/intro.qpp"},
            {"QUILLORA_DRIVE_C=" + f.dir + "/drive_c", "RECORD_TO=" + f.dir,
             "QUILLORA_OPEN_COMMAND=" + f.program + "/detached"},
            f.dir + "/stderr.txt", &terminal);
        ASSERT_EQ(exit_code, 0) << read_file(f.dir + "/stderr.txt");
        EXPECT_EQ(recorded(f.dir + "/detached.txt"),
                  (std::vector<std::string>{"/dev/null", "leads its session", "terminal 0"}))
            << "the player's terminal is " << terminal << "\n" << read_file(f.dir + "/stderr.txt");
        // The opener's answer was still read: the piece went on.
        EXPECT_EQ(user_values(f.dir + "/drive_c", 1), std::vector<std::string>{"1"});
    }
}

// The program named is not there: the dialog asks where it is, in its folder, under the
// types of programs; the name of the recorder, a program without extension, is typed,
// taken as it stands and run.
TEST(JumpOutEndToEnd, AMissingProgramIsLocatedByTypingTheNameOfAProgramOfThisPlatform) {
    const Folders f = make_folders("e2e-jump-out-locate");
    const std::string shot = f.dir + "/locate.png";
    RunResult r = run_jump_piece(f, "JumpOutReturn(" + quoted("Z:" + f.program + "/gone") + ", " + quoted("") + ")",
                            "wait 500\nscreenshot " + shot + "\ntype record\nkey Enter\nwait 500\nquit\n", "0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("jump out: Z:" + f.program + "/gone not found"), std::string::npos) << r.err;
    EXPECT_EQ(recorded(f.dir + "/program.txt"), std::vector<std::string>{f.program}) << r.err;
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(user_values(f.dir + "/drive_c", 1), std::vector<std::string>{"1"});
}

} // namespace
