// Host names end to end: pieces whose folders and names hold letters outside
// Windows-1252, an emoji, a colon, a backslash or more characters than a Windows path,
// opened from the command line (absolute, and relative from inside their folder), from the
// Open dialog and by a jump; the messages that name host files by their host paths; the
// command line's help and version.
#include "desktop_window.h"
#include "e2e_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace test_support;
using namespace e2e;

namespace {

struct HostFolder {
    const char* what;
    std::string folder;  // below the test's folder
    std::string piece;   // the piece's file name in it
};

std::string short_names_folder();

const std::vector<HostFolder>& host_folders() {
    static const std::vector<HostFolder> table = {
        {"letters of Windows-1252", "cours d'été", "leçon.qpp"},
        {"Cyrillic", "урок ж", "ж.qpp"},
        {"Japanese", "日本語 курс", "練習.qpp"},
        {"an emoji", "\xF0\x9F\x8E\x93 course", "\xF0\x9F\x8E\x93.qpp"},
        {"a colon", "Lesson 1: Intro", "part 1: start.qpp"},
        {"a backslash", "back\\slash", "a\\b.qpp"},
        {"a question mark", "why?", "what?.qpp"},
        {"a path of over 300 characters",
         std::string(100, 'l') + "/" + std::string(100, 'm') + "/" + std::string(100, 'n'), "long piece name.qpp"},
        {"a path of over 300 characters of short names", short_names_folder(), "long piece name.qpp"},
    };
    return table;
}

// Thirty folders of eight characters: a path of over 300 characters that no alias of
// one name can shorten.
std::string short_names_folder() {
    std::string folder = "abcdefgh";
    for (int i = 1; i < 30; ++i) folder += "/abcdefgh";
    return folder;
}

// The test's folder with each host folder made and its piece (and plain.qpp) in it.
std::string make_host_folders(const std::string& name) {
    const std::string dir = temp_dir(name);
    for (const HostFolder& f : host_folders()) {
        std::filesystem::create_directories(dir + "/" + f.folder);
        make_piece(dir + "/" + f.folder + "/" + f.piece);
        make_piece(dir + "/" + f.folder + "/plain.qpp");
    }
    return dir;
}

// Runs the player headless through /bin/sh in `cwd`, with the piece name as given.
RunResult run_in(const std::string& cwd, const std::string& dir, const std::string& piece) {
    write_file(dir + "/quit.txt", "wait 300\nquit\n");
    return run_program({"/bin/sh", "-c", "cd \"$RUN_IN\" && exec \"$PLAYER\" --headless --script \"$SCRIPT\" \"$PIECE\""},
                       {"RUN_IN=" + cwd, "PLAYER=" + player_path(), "SCRIPT=" + dir + "/quit.txt", "PIECE=" + piece,
                        "QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=shell"});
}

bool opened(const RunResult& r) {
    return r.exit_code == 0 && index_of(trace_lines(r.err, "shell"), "open piece: done") >= 0;
}

TEST(HostNames, EveryHostNameOnTheCommandLineOpensItsPiece) {
    const std::string dir = make_host_folders("e2e-host-names-command-line");
    for (const HostFolder& f : host_folders()) {
        SCOPED_TRACE(f.what);
        const std::string folder = dir + "/" + f.folder;
        const RunResult absolute = run_in(dir, dir, folder + "/" + f.piece);
        EXPECT_TRUE(opened(absolute)) << absolute.err;
        // Relative names are taken in the real current folder.
        const RunResult relative = run_in(folder, dir, f.piece);
        EXPECT_TRUE(opened(relative)) << relative.err;
        const RunResult plain = run_in(folder, dir, "plain.qpp");
        EXPECT_TRUE(opened(plain)) << plain.err;
        EXPECT_GE(index_of(trace_lines(plain.err, "shell"), "open piece plain.qpp"), 0) << plain.err;
        const RunResult up = run_in(folder, dir, "../" + std::filesystem::path(f.folder).filename().string() + "/" + f.piece);
        EXPECT_TRUE(opened(up)) << up.err;
    }
}

// The Open dialog lists each piece under the name it shows the piece by (its alias where
// Windows cannot say the host name); the first file of the list, chosen from the
// keyboard, opens.
TEST(HostNames, TheOpenDialogListsEveryPieceUnderANameThatOpensIt) {
    const std::string dir = temp_dir("e2e-host-names-dialog");
    for (const HostFolder& f : host_folders()) {
        SCOPED_TRACE(f.what);
        const std::string folder = dir + "/" + f.folder;
        std::filesystem::create_directories(folder);
        make_piece(folder + "/" + f.piece);
        // The folder as the user types it: by its own names where Windows can say them
        // all, however long the path, else as Windows says it (the script's text is UTF-8).
        const std::string windows_folder = win::utf8_from_ansi(win::windows_path_of_host(folder));
        bool sayable = true;
        for (const auto& part : std::filesystem::path(folder).relative_path()) sayable = sayable && win::host_name_sayable(part.string());
        std::string typed = "Z:" + folder;
        std::replace(typed.begin(), typed.end(), '/', '\\');
        if (!sayable) typed = windows_folder;
        // The name field has the focus: the folder's path enters it; Shift+Tab goes back
        // to the files list, whose first file Home chooses, and Enter opens it.
        const RunResult r = run_script(dir, "wait 300\ntype " + typed + "\nkey Enter\nwait 200\n"
                                            "key Shift+Tab\nkey Home\nwait 100\nkey Enter\nwait 500\nquit\n",
                                       {}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "shell,present");
        EXPECT_TRUE(opened(r)) << r.err;
        // What the dialog chose leads back to the piece.
        std::string chosen;
        for (const std::string& line : trace_lines(r.err, "present"))
            if (line.rfind("file dialog: chose ", 0) == 0) chosen = line.substr(19);
        EXPECT_LT(chosen.size(), static_cast<size_t>(win::MAX_PATH)) << chosen;
        // An alias of a run of folders is known to a process that has said the path it
        // stands in: this one says the piece's path as the player did.
        win::windows_path_of_host(folder + "/" + f.piece);
        EXPECT_EQ(win::host_path_of(chosen), folder + "/" + f.piece) << r.err;
        std::filesystem::remove_all(folder);
    }
}

// A piece in each folder jumps to the piece beside it.
TEST(HostNames, APieceInEveryHostFolderJumpsToThePieceBesideIt) {
    const std::string dir = temp_dir("e2e-host-names-jump");
    for (const HostFolder& f : host_folders()) {
        SCOPED_TRACE(f.what);
        const std::string folder = dir + "/" + f.folder;
        std::filesystem::create_directories(folder);
        make_piece(folder + "/first.qpp", R"J({"root": {"type": "map", "title": "First", "children": [
            {"type": "calc", "title": "Go", "calc": ["JumpFile(\"second\")"]},
            {"type": "wait", "title": "Hold", "options": {"key": true}}]}})J");
        make_piece(folder + "/second.qpp", R"({"root": {"type": "map", "title": "Second", "children": [
            {"type": "wait", "title": "Hold", "options": {"key": true}}]}})");
        const RunResult r = run_script(dir, "wait 500\nquit\n", {folder + "/first.qpp"},
                                       {"QUILLORA_DRIVE_C=" + dir + "/drive_c"}, "shell");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> shell = trace_lines(r.err, "shell");
        EXPECT_GE(index_of(shell, "open piece second.QPP"), 0) << r.err;
        EXPECT_EQ(count(shell, "open piece: done"), 2u) << r.err;
    }
}

TEST(HostNames, MessagesNameHostFilesByTheirHostPaths) {
    const std::string dir = make_host_folders("e2e-host-names-messages");
    write_file(dir + "/close.txt", "wait 300\nkey Enter\nwait 300\nkey Esc\nwait 300\n");
    const std::string drive_c = "QUILLORA_DRIVE_C=" + dir + "/drive_c";
    auto run = [&](const std::string& piece, std::vector<std::string> env = {}) {
        env.push_back(drive_c);
        return run_program({player_path(), "--headless", "--script", dir + "/close.txt", piece}, env);
    };
    // A missing piece, in a folder of each kind.
    for (const HostFolder& f : host_folders()) {
        SCOPED_TRACE(f.what);
        const std::string missing = dir + "/" + f.folder + "/missing.qpp";
        const RunResult r = run(missing);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find("the piece \"" + missing + "\" cannot be opened: no such file or directory"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    }
    // A piece that cannot be read, in its message box and on stderr, named in UTF-8 where
    // Windows-1252 holds its name and where it does not.
    for (const std::string& broken : {dir + "/cours d'été/cassé.qpp", dir + "/урок ж/сломан.qpp"}) {
        SCOPED_TRACE(broken);
        write_file(broken, "not a piece");
        const RunResult damaged = run(broken);
        EXPECT_EQ(damaged.exit_code, 3) << damaged.err;
        EXPECT_NE(damaged.err.find("The file \"" + broken + "\" cannot be opened because"), std::string::npos) << damaged.err;
        EXPECT_NE(damaged.err.find("the piece \"" + broken + "\" cannot be opened"), std::string::npos) << damaged.err;
    }
}

// A records folder that cannot be used is named as the fault, not the piece; a link that
// leads round in a loop is said to.
TEST(HostNames, RecordsFoldersAndLinkLoopsAreReportedAsWhatTheyAre) {
    const std::string dir = temp_dir("e2e-host-names-records");
    const std::string piece = make_piece(dir + "/intro.qpp");
    write_file(dir + "/close.txt", "wait 300\nkey Enter\nwait 300\nkey Esc\nwait 300\n");
    struct Case {
        const char* what;
        std::string records_location;  // in the settings file, "" for none
        std::string piece;
        std::string said;
    };
    const std::string drive_c = dir + "/drive_c";
    const Case cases[] = {
        {"a records location too long for a path", "C:\\" + std::string(270, 'r'), piece,
         "The records folder cannot be used because the following error has occurred: The filename or extension is too "
         "long. The folder is \"" + drive_c + "/" + std::string(10, 'r')},
        {"a file as the records folder", "C:\\RECORDS", piece,
         "The records folder cannot be used because the following error has occurred: it is a file, not a folder. The "
         "folder is \"" + drive_c + "/RECORDS\"."},
        {"a link that leads round in a loop", "", dir + "/loop.qpp",
         "the piece \"" + dir + "/loop.qpp\" cannot be opened: its symbolic links lead round in a loop"},
        {"a records location on a drive that does not exist", "Q:\\REC", piece,
         "The records folder cannot be used because the following error has occurred: its drive Q: does not exist."},
        {"a link to nothing as the records folder", "C:\\GONE", piece,
         "The records folder cannot be used because the following error has occurred: its name is a link that leads to "
         "nothing. The folder is \"" + drive_c + "/GONE\"."},
    };
    std::filesystem::create_symlink(dir + "/loop.qpp", dir + "/loop.qpp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(drive_c);
        std::filesystem::create_directories(drive_c + "/WINDOWS");
        write_file(drive_c + "/RECORDS", "a file");
        std::filesystem::create_symlink(dir + "/moved-away", drive_c + "/GONE");
        if (!c.records_location.empty())
            write_file(drive_c + "/WINDOWS/Q35W.INI", "[Directory]\r\nRecordsLocation=" + c.records_location + "\r\n");
        const RunResult r = run_program({player_path(), "--headless", "--script", dir + "/close.txt", c.piece},
                                        {"QUILLORA_DRIVE_C=" + drive_c});
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (c.piece == piece) {
            EXPECT_NE(r.err.find("the piece \"" + piece + "\" cannot be opened: its records folder cannot be used"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("The file \"" + piece + "\" cannot be opened"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("no such file or directory"), std::string::npos) << r.err;
        }
    }
}

// A records folder or file that the user may not write is named with the reason, not the
// piece: a Windows folder where the records folder cannot be made, a records folder
// that takes no new file, a records file that may not be written.
TEST(HostNames, RecordsThatMayNotBeWrittenAreReportedAsTheRecordsFault) {
    const std::string dir = temp_dir("e2e-host-names-records-read-only");
    const std::string piece = make_piece(dir + "/intro.qpp", records_piece);
    const std::string drive_c = dir + "/drive_c";
    const std::string folder = drive_c + "/WINDOWS/Q3W_DATA";
    write_file(dir + "/close.txt", "wait 300\nkey Enter\nwait 300\nkey Esc\nwait 300\n");
    const std::string denied = "because the following error has occurred: permission to access this file is denied.";
    struct Case {
        const char* what;
        std::string read_only;  // the folder or file the player may only read
        std::string said;
        const char* why;
    } cases[] = {
        {"a Windows folder without a records folder", drive_c + "/WINDOWS",
         "The records folder cannot be used " + denied + " The folder is \"" + folder + "\".", "its records folder cannot be used"},
        {"a records folder that takes no new file", folder,
         "The records folder cannot be used " + denied + " The folder is \"" + folder + "\".",
         "its records file cannot be opened or made"},
        {"a records file that may not be written", folder + "/intro.rec",
         "The file \"" + folder + "/intro.rec\" cannot be opened " + denied, "its records file cannot be opened or made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(drive_c);
        std::filesystem::create_directories(drive_c + "/WINDOWS");
        if (c.read_only != drive_c + "/WINDOWS") {
            std::filesystem::create_directories(folder);
            write_file(folder + "/intro.rec", "");
            ASSERT_EQ(run_script(dir, "wait 100\nquit\n", {piece}, {"QUILLORA_DRIVE_C=" + drive_c}).exit_code, 0);
            if (c.read_only == folder) std::filesystem::remove(folder + "/intro.rec");
        }
        // Permissions hold only for an ordinary user: a test run as root runs the player
        // as nobody, who may write what the test made but not what it made read-only.
        std::filesystem::permissions(dir, std::filesystem::perms::all, std::filesystem::perm_options::add);
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            std::filesystem::permissions(e.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
        chmod(c.read_only.c_str(), std::filesystem::is_directory(c.read_only) ? 0555 : 0444);
        std::vector<std::string> args{player_path(), "--headless", "--script", dir + "/close.txt", piece};
        if (geteuid() == 0) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        const RunResult r = run_program(args, {"QUILLORA_DRIVE_C=" + drive_c});
        chmod(c.read_only.c_str(), 0777);
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the piece \"" + piece + "\" cannot be opened: " + c.why), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("The file \"" + piece + "\" cannot be opened"), std::string::npos) << r.err;
    }
}

// Drive C: that cannot be made says why, as the system says it; the usage line follows
// only a wrong command line.
TEST(HostNames, ADriveCThatCannotBeMadeSaysTheSystemsReason) {
    const std::string dir = temp_dir("e2e-host-names-drive-c");
    const std::string piece = make_piece(dir + "/intro.qpp");
    std::filesystem::create_directories(dir + "/read-only");
    chmod((dir + "/read-only").c_str(), 0555);
    chmod(dir.c_str(), 0755);
    const std::string drive_c = dir + "/read-only/drive_c";
    write_file(dir + "/quit.txt", "wait 100\nquit\n");
    chmod((dir + "/quit.txt").c_str(), 0644);
    std::vector<std::string> args{player_path(), "--headless", "--script", dir + "/quit.txt", piece};
    // Permissions hold only for an ordinary user: a test run as root runs the player as
    // nobody.
    if (geteuid() == 0) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const RunResult r = run_program(args, {"QUILLORA_DRIVE_C=" + drive_c, "HOME=" + dir + "/read-only"});
    chmod((dir + "/read-only").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("drive C: " + drive_c + " (QUILLORA_DRIVE_C) cannot be made: permission denied"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
}

TEST(HostNames, HelpAndVersionPrintOnStandardOutputAndEndWithZero) {
    const std::string player = "'" + player_path() + "'";
    const std::string help = command_output(player + " --help; echo \"exit $?\"");
    EXPECT_EQ(command_output(player + " -h; echo \"exit $?\""), help);
    ASSERT_NE(help.find("\nexit 0\n"), std::string::npos) << help;
    EXPECT_EQ(help.rfind("usage: quillora-player ", 0), 0u) << help;
    // One line for each option of the usage line, and the same options in the manual.
    const std::string usage = help.substr(0, help.find('\n'));
    const std::string manual = read_file(std::string(QUILLORA_SOURCE_DIR) + "/docs/command-line.md");
    const std::string synopsis = manual.substr(0, manual.find("\n\n", manual.find("quillora-player [")));
    size_t options = 0;
    for (size_t at = usage.find("[-"); at != std::string::npos; at = usage.find("[-", at + 1)) {
        const std::string form = usage.substr(at + 1, usage.find(']', at) - at - 1);
        const std::string option = form.substr(0, form.find_first_of(" |"));
        ++options;
        EXPECT_NE(help.find("\n  " + option), std::string::npos) << option << "\n" << help;
        EXPECT_NE(synopsis.find("[" + form + "]"), std::string::npos) << form << "\n" << synopsis;
        EXPECT_NE(manual.find("| `" + option), std::string::npos) << option;
    }
    EXPECT_NE(usage.find("[--no-sound-device]"), std::string::npos) << usage;
    EXPECT_NE(usage.find("[--fixed-playback-rate]"), std::string::npos) << usage;
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), static_cast<long>(options) + 2) << help;

    const std::string version = command_output(player + " --version; echo \"exit $?\"");
    EXPECT_EQ(version.rfind("quillora-player 3.", 0), 0u) << version;
    EXPECT_NE(version.find("\nexit 0\n"), std::string::npos) << version;

    // A wrong command line is followed by the usage line.
    const RunResult wrong = run_program({player_path(), "--frobnicate"}, {});
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_NE(wrong.err.find("unknown option --frobnicate\n" + usage), std::string::npos) << wrong.err;
}

TEST(HostNames, AnUnknownTraceChannelIsNamedInAWarning) {
    const std::string dir = temp_dir("e2e-host-names-trace");
    const RunResult r = run_script(dir, "wait 100\nkey Esc\nwait 100\n", {}, {"QUILLORA_DRIVE_C=" + dir + "/drive_c"},
                                   "shell,shel");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("QUILLORA_TRACE names no channel \"shel\""), std::string::npos) << r.err;
    EXPECT_GE(index_of(trace_lines(r.err, "shell"), "no piece chosen"), 0) << r.err;
}

} // namespace

namespace {

// Whether the picture shows the text as a rendering has it: somewhere, within the box of
// its ink, its ink pixels black and the others not.
bool shows_text(const Image& image, const MonoText& text) {
    int x0 = text.width, y0 = text.height, x1 = -1, y1 = -1;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x)
            if (text.ink[static_cast<size_t>(y) * text.width + x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return false;
    for (int top = 0; top + (y1 - y0) < image.height; ++top)
        for (int left = 0; left + (x1 - x0) < image.width; ++left) {
            bool same = true;
            for (int y = y0; y <= y1 && same; ++y)
                for (int x = x0; x <= x1 && same; ++x)
                    same = (image.at(left + x - x0, top + y - y0) == 0) == (text.ink[static_cast<size_t>(y) * text.width + x] != 0);
            if (same) return true;
        }
    return false;
}

} // namespace

// A piece named in Cyrillic in a Cyrillic folder is shown by its host names: the desktop's
// title of its window is its file's name, and the Open dialog lists the folder and the
// file by their names (drawn in the dialog's face, as FreeType renders the names in it)
// and shows the folder by its host path, where it showed aliases and a Windows path.
TEST_F(Desktop, AHostNameIsShownInTheTitleAndInTheOpenDialog) {
    const std::string dir = temp_dir("e2e-host-names-desktop");
    const std::string folder = dir + "/Уроки курс";
    std::filesystem::create_directories(folder);
    const std::string piece = make_piece(folder + "/урок.qpp");
    std::string title;
    RunResult r = run_player(dir, {piece}, [&](int pid) {
        const HostWindow w = window_of(pid);
        title = x("LC_ALL=C.UTF-8 xprop -id " + w.id + " _NET_WM_NAME");
    });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(title.find("= \"урок.qpp\""), std::string::npos) << title;

    // The Open dialog starts in the test's folder, then enters the piece's.
    std::filesystem::create_directories(dir + "/drive_c/WINDOWS");
    write_file(dir + "/drive_c/WINDOWS/Q35W.INI",
               "[Directory]\r\nPackages=" + win::windows_path_of_host(dir) + "\r\n");
    const std::string face = font_file("Liberation Sans");
    ASSERT_FALSE(face.empty());
    auto rendered = [&](const std::string& name) {
        return render_mono(face, 11, win::code_points_of_utf8(name), 11, 14);
    };
    // The dialog is read once it shows its file types, and again once entering the folder
    // changed what it shows.
    const MonoText types = rendered("Packaged files");
    Image in_dir, in_folder;
    r = run_player(dir, {}, [&](int pid) {
        HostWindow w = window_of(pid);
        wait_for_event(pid, [&] {
            in_dir = capture(geometry(w.id), dir + "/dir.png");
            return shows_text(in_dir, types);
        });
        // The folders list, its first folder below "..", entered.
        x("xdotool key --window " + w.id + " shift+Tab shift+Tab Home Down Return");
        wait_for_event(pid, [&] {
            in_folder = capture(geometry(w.id), dir + "/folder.png");
            return in_folder.rgb != in_dir.rgb && shows_text(in_folder, types);
        });
    });
    EXPECT_TRUE(shows_text(in_dir, rendered("Уроки курс")));
    EXPECT_TRUE(shows_text(in_folder, rendered("урок.qpp")));
    // The field is narrower than the path: its start shows, the host's path.
    EXPECT_TRUE(shows_text(in_folder, rendered(folder.substr(0, 16))));
}
