// The command line and the input script end to end: what the player refuses, what it says
// on stderr, and its exit codes; a headless run that never waits is ended.
#include "e2e_support.h"
#include "stage_shot.h"
#include "user_values.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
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


// --- the man page and docs/command-line.md against --help --------------------------------------

// The lines of a text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Runs of blanks made one space, none at either end.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A line of a man page as it reads: the font macros' arguments joined (the alternating ones
// without blanks), font escapes dropped and \- read as -. Other requests stay as they are.
std::string roff_text(const std::string& line) {
    std::string text = line;
    if (line.size() > 1 && line[0] == '.') {
        const size_t end = line.find(' ');
        const std::string macro = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        static const std::vector<std::string> fonts = {"B", "I", "BI", "BR", "IB", "IR", "RB", "RI"};
        if (std::find(fonts.begin(), fonts.end(), macro) == fonts.end()) return line;
        std::vector<std::string> arguments;
        for (size_t at = end; at != std::string::npos && at < line.size();) {
            while (at < line.size() && line[at] == ' ') ++at;
            if (at >= line.size()) break;
            size_t stop = line[at] == '"' ? line.find('"', at + 1) : line.find(' ', at);
            if (line[at] == '"') {
                arguments.push_back(line.substr(at + 1, stop == std::string::npos ? std::string::npos : stop - at - 1));
                at = stop == std::string::npos ? stop : stop + 1;
            } else {
                arguments.push_back(line.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
                at = stop;
            }
        }
        text.clear();
        for (const std::string& a : arguments) text += (text.empty() || macro.size() == 2 ? "" : " ") + a;
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 'f' && i + 2 < text.size()) {
                i += 2;
                continue;
            }
            if (text[i + 1] == '-') {
                out += '-';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The lines of a man page's section, from its .SH to the next.
std::vector<std::string> man_section(const std::vector<std::string>& page, const std::string& name) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : page) {
        if (line.rfind(".SH", 0) == 0) {
            in = squeezed(line.substr(3)) == name;
            continue;
        }
        if (in) out.push_back(line);
    }
    return out;
}

// The options a text names: its words that begin with "-", without what follows them.
std::set<std::string> option_words(const std::string& text) {
    std::set<std::string> out;
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            word += c;
            continue;
        }
        if (word.size() > 1 && word[0] == '-' && word != "--") out.insert(word);
        word.clear();
    }
    return out;
}

// The man page and docs/command-line.md say the options the player's --help prints: the
// page's synopsis is the usage line, its OPTIONS are the rows of --help in their order,
// and the doc's usage line and table name the same options.
TEST(PlayerCommandLine, TheManPageAndTheDocsNameEveryOptionHelpPrints) {
    const std::vector<std::string> help = lines_of(command_output("'" + player_path() + "' --help"));
    ASSERT_GE(help.size(), 2u);
    ASSERT_EQ(help[0].rfind("usage: ", 0), 0u) << help[0];
    const std::string usage = help[0].substr(7);
    std::vector<std::string> forms;
    std::set<std::string> options;
    for (size_t i = 1; i < help.size(); ++i) {
        const std::string row = help[i].substr(help[i].find_first_not_of(' '));
        forms.push_back(row.substr(0, row.find("  ")));
        for (const std::string& o : option_words(forms.back())) options.insert(o);
    }
    ASSERT_TRUE(options.count("--help") && options.count("--fullscreen")) << command_output("'" + player_path() + "' --help");

    const std::vector<std::string> page = lines_of(read_file(std::string(QUILLORA_SOURCE_DIR) + "/share/quillora-player.1"));
    std::string synopsis;
    for (const std::string& line : man_section(page, "SYNOPSIS")) synopsis += roff_text(line) + " ";
    EXPECT_EQ(squeezed(synopsis), usage);
    std::vector<std::string> tags;
    const std::vector<std::string> described = man_section(page, "OPTIONS");
    for (size_t i = 0; i + 1 < described.size(); ++i)
        if (described[i] == ".TP") tags.push_back(squeezed(roff_text(described[i + 1])));
    EXPECT_EQ(tags, forms);

    // The doc's usage line, over several indented lines, and its table of options.
    const std::vector<std::string> doc = lines_of(read_file(std::string(QUILLORA_SOURCE_DIR) + "/docs/command-line.md"));
    std::string doc_usage, table;
    for (size_t i = 0; i < doc.size(); ++i) {
        if (doc[i].rfind("    quillora-player ", 0) == 0)
            for (size_t k = i; k < doc.size() && doc[k].rfind("    ", 0) == 0; ++k) doc_usage += doc[k] + " ";
        if (doc[i].rfind("| `-", 0) == 0) table += doc[i].substr(0, doc[i].find(" |", 2)) + "\n";
    }
    EXPECT_EQ(squeezed(doc_usage), usage);
    EXPECT_EQ(option_words(table), options) << table;
}

} // namespace
