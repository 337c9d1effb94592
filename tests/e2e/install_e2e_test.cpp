// The installed player: `cmake --install` of the build tree into a scratch prefix under
// DESTDIR, the installed player run from another folder (its drivers and Kitlets found in
// its own folder under lib/), a library of outside code built against the installed SDK
// alone, and the desktop entry and MIME types as the desktop's tools read them; an install
// into a prefix off PATH that the desktop offers for pieces, and its uninstall.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;

namespace {

// Runs a command found along PATH.
RunResult run_command(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\""});
    return run_program(args, env);
}

// `cmake --install` of the build tree into the prefix (under DESTDIR when one is given);
// the install manifest it wrote is copied to `manifest`. The test programs' shards install
// at the same time, and each install rewrites the tree's one manifest: a lock in the build
// tree keeps them one at a time. Answers the failure, or "".
std::string install(const std::string& prefix, const std::string& destdir, const std::string& manifest) {
    const std::string lock_path = std::string(QUILLORA_BINARY_DIR) + "/install-test.lock";
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) return "cannot lock " + lock_path;
    std::vector<std::string> env;
    if (!destdir.empty()) env.push_back("DESTDIR=" + destdir);
    const RunResult r = run_command({"cmake", "--install", QUILLORA_BINARY_DIR, "--prefix", prefix}, env);
    std::string error = r.exit_code == 0 ? "" : "cmake --install failed: " + r.err;
    if (error.empty()) {
        std::error_code copied;
        std::filesystem::copy_file(std::string(QUILLORA_BINARY_DIR) + "/install_manifest.txt", manifest,
                                   std::filesystem::copy_options::overwrite_existing, copied);
        if (copied) error = "no install manifest: " + copied.message();
    }
    close(lock);
    return error;
}

// What the test installs, once for all its tests: DESTDIR/usr/local.
struct Installed {
    std::string root;    // the DESTDIR
    std::string prefix;  // where the prefix landed under it
    std::string error;
};

const Installed& installed() {
    static const Installed done = [] {
        Installed i;
        i.root = temp_dir("e2e-install");
        i.prefix = i.root + "/usr/local";
        i.error = install("/usr/local", i.root, i.root + "/install_manifest.txt");
        return i;
    }();
    return done;
}

// The value of a desktop entry's key, "" when it has none.
std::string entry_value(const std::string& entry, const std::string& key) {
    for (size_t at = 0; at < entry.size();) {
        size_t end = entry.find('\n', at);
        if (end == std::string::npos) end = entry.size();
        if (entry.compare(at, key.size() + 1, key + "=") == 0) return entry.substr(at + key.size() + 1, end - at - key.size() - 1);
        at = end + 1;
    }
    return "";
}

// The program an Exec value starts, read as the desktop reads it: the key file's escapes
// (\\ is a backslash) first, then the first argument, which may be quoted with \ before
// a quote, backquote, dollar or backslash inside.
std::string exec_program(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            text += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            text += value[i];
        }
    }
    std::string program;
    if (!text.empty() && text[0] == '"') {
        for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) program += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
    } else {
        program = text.substr(0, text.find(' '));
    }
    return program;
}

// Runs a program with `folder` as its current folder.
RunResult run_from(const std::string& folder, std::vector<std::string> args, const std::vector<std::string>& env) {
    args.insert(args.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder});
    return run_program(args, env);
}

TEST(Installed, LaysOutThePlayerItsFilesAndTheSdkUnderThePrefix) {
    const Installed& i = installed();
    ASSERT_TRUE(i.error.empty()) << i.error;
    for (const char* file :
         {"bin/quillora-player", "bin/quillora-build", "bin/quillora-rescomp", "lib/quillora/qmovie.xmo",
          "lib/quillora/qvideo.vdr", "lib/quillora/KITLETS/wipe.k32", "include/quillora/winapi.h", "include/quillora/vdo.h",
          "include/quillora/exports.list", "lib/cmake/Quillora/QuilloraConfig.cmake", "lib/cmake/Quillora/quillora.cmake",
          "share/man/man1/quillora-player.1", "share/man/man1/quillora-build.1",
          "share/applications/quillora-player.desktop", "share/icons/hicolor/32x32/apps/quillora-player.png",
          "share/mime/packages/quillora-player.xml"})
        EXPECT_TRUE(std::filesystem::exists(i.prefix + "/" + file)) << file;
}

TEST(Installed, RunsTheDemoFromAnotherFolderWithItsKitlets) {
    const Installed& i = installed();
    ASSERT_TRUE(i.error.empty()) << i.error;
    const std::string dir = temp_dir("e2e-install-demo");
    std::filesystem::create_directories(dir + "/elsewhere");
    // The demo piece alone, away from the build tree's own Kitlets folder (its library is
    // named by its full path).
    std::filesystem::create_directories(dir + "/demo");
    std::filesystem::copy_file(std::string(QUILLORA_BINARY_DIR) + "/demo.qpp", dir + "/demo/demo.qpp");
    // The demo's first steps, to its quiz stage that the diagonal wipe (a Kitlet) reveals.
    write_file(dir + "/script.txt", "move 10 10\nwait 1500\nkey space\nwait 1000\nkey space\nwait 500\n"
                                    "screenshot " + dir + "/quiz.png\nquit\n");
    const RunResult r = run_from(dir + "/elsewhere",
                               {i.prefix + "/bin/quillora-player", "--headless", "--script", dir + "/script.txt",
                                dir + "/demo/demo.qpp"},
                               {"QUILLORA_DRIVE_C=" + dir + "/drive_c", "QUILLORA_TRACE=plugins"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> t = trace_lines(r.err, "plugins");
    // The wipe is the installed one, from the Kitlets folder of the player's own folder.
    const std::string windows_prefix = "Z:" + std::string(i.prefix);
    std::string kitlet = windows_prefix + "/lib/quillora/KITLETS/wipe.k32";
    for (char& c : kitlet) c = c == '/' ? '\\' : c;
    EXPECT_GE(index_of(t, "load " + kitlet), 0) << r.err;
    EXPECT_GE(index_of(t, "transition DiagonalWipe runs"), 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/quiz.png"));
}

TEST(Installed, PlaysAMovieThroughItsInstalledDriver) {
    const Installed& i = installed();
    ASSERT_TRUE(i.error.empty()) << i.error;
    const std::string dir = temp_dir("e2e-install-movie");
    std::filesystem::create_directories(dir + "/elsewhere");
    std::filesystem::create_directories(dir + "/drive_c");
    const RunResult made = run_program({std::string(QUILLORA_BINARY_DIR) + "/quillora-moviegen", dir + "/drive_c/clip.avi",
                                        "40", "10", "64", "48"},
                                       {});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // A marker at the stage's origin and the movie at (100, 100), then a Wait for a key.
    const std::string piece = make_piece(dir + "/intro.qpp", R"({"root": {"type": "map", "title": "Intro", "children": [
        {"type": "display", "title": "Marker", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#804020"}, {"rect": [0, 0, 10, 10]}]}},
        {"type": "movie", "title": "Clip", "options": {"offset": [100, 100], "rate": 10, "concurrency": "perpetual"},
         "external_movie": {"file": "C:\\clip.avi"}},
        {"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]}]}})");
    write_file(dir + "/script.txt", "wait 450\nscreenshot " + dir + "/movie.png\nquit\n");
    const RunResult r = run_from(dir + "/elsewhere",
                               {i.prefix + "/bin/quillora-player", "--headless", "--script", dir + "/script.txt", piece},
                               {"QUILLORA_DRIVE_C=" + dir + "/drive_c"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("movie driver"), std::string::npos) << r.err;
    Image shot;
    ASSERT_TRUE(read_png(dir + "/movie.png", &shot)) << r.err;
    int x = -1, y = -1;
    ASSERT_TRUE(shot.find(0x804020, &x, &y)) << r.err;
    // The movie's middle shows a frame's colour, not the stage's white.
    EXPECT_NE(shot.at(x + 132, y + 124), 0xFFFFFFu) << r.err;
}

TEST(Installed, BuildsOutsideCodeWithResourcesAgainstTheInstalledSdkAlone) {
    const Installed& i = installed();
    ASSERT_TRUE(i.error.empty()) << i.error;
    const std::string dir = temp_dir("e2e-install-sdk");
    std::filesystem::create_directories(dir + "/src");
    write_file(dir + "/src/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(tools C)\n"
                                            "find_package(Quillora REQUIRED)\n"
                                            "quillora_outside_module(tools tools.c SUFFIX .ucd RESOURCES tools_header.txt)\n");
    write_file(dir + "/src/tools.c", "#include <quillora/module.h>\n#include <quillora/usercode.h>\n"
                                     "QUILLORA_EXPORT int32_t Square(int32_t n) { return n * n; }\n");
    write_file(dir + "/src/tools_header.txt", "resource DLL_HEADER 1\nstr \"Square\"\nstr \"\"\nend\n\n"
                                              "resource DLL_HEADER SQUARE\nstr \"Squares an integer.\"\nstr \"L\"\nstr \"L\"\nend\n");
    const RunResult configured =
        run_command({"cmake", "-S", dir + "/src", "-B", dir + "/build", "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + i.prefix}, {});
    ASSERT_EQ(configured.exit_code, 0) << configured.err;
    const RunResult built = run_command({"cmake", "--build", dir + "/build"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    const std::string library = read_file(dir + "/build/tools.ucd");
    ASSERT_FALSE(library.empty());
    EXPECT_NE(library.find("Squares an integer."), std::string::npos);
    const std::string symbols = command_output("nm -D --defined-only " + dir + "/build/tools.ucd");
    EXPECT_NE(symbols.find("quillora_module_resources"), std::string::npos) << symbols;
    EXPECT_NE(symbols.find("Square"), std::string::npos) << symbols;
}

TEST(Installed, TheDesktopEntryAndTheMimeTypesPassTheDesktopsTools) {
    const Installed& i = installed();
    ASSERT_TRUE(i.error.empty()) << i.error;
    const RunResult valid =
        run_command({"desktop-file-validate", i.prefix + "/share/applications/quillora-player.desktop"});
    EXPECT_EQ(valid.exit_code, 0) << valid.err;
    const std::string entry = read_file(i.prefix + "/share/applications/quillora-player.desktop");
    EXPECT_NE(entry.find("MimeType=application/x-quillora-piece;"), std::string::npos) << entry;
    // The entry names the program by where it is installed (the prefix, not the DESTDIR).
    EXPECT_EQ(entry_value(entry, "Exec"), "/usr/local/bin/quillora-player %f") << entry;
    // It is listed in the manifest as what is installed beside it is: where it goes, without
    // the DESTDIR.
    EXPECT_NE(read_file(i.root + "/install_manifest.txt").find("\n/usr/local/share/applications/quillora-player.desktop\n"),
              std::string::npos);
    // The MIME database built from the installed description knows pieces and libraries.
    const std::string mime = i.prefix + "/share/mime";
    const RunResult database = run_command({"update-mime-database", mime});
    ASSERT_EQ(database.exit_code, 0) << database.err;
    const std::string globs = read_file(mime + "/globs2");
    EXPECT_NE(globs.find("application/x-quillora-piece:*.qpp"), std::string::npos) << globs;
    EXPECT_NE(globs.find("application/x-quillora-library:*.qpl"), std::string::npos) << globs;
}


// What the desktop offers for pieces, as gio reads the desktop files of `data` alone (with
// PATH the system's own): what it says, "" when gio is not installed.
std::string desktop_offers(const std::string& data, const std::string& home) {
    std::filesystem::create_directories(home);
    return run_command({"/bin/sh", "-c", "command -v gio >/dev/null && exec env -i PATH=/usr/bin:/bin HOME=\"$0\" "
                                         "XDG_DATA_HOME=\"$0\" XDG_CONFIG_HOME=\"$0\" XDG_CONFIG_DIRS=\"$0\" "
                                         "XDG_DATA_DIRS=\"$1\" gio mime application/x-quillora-piece >&2 2>/dev/null",
                        home, data})
        .err;
}

// Runs the uninstall of an install whose manifest was kept (under DESTDIR when one is
// given), and checks that every file the manifest lists and the player's own folders
// under the prefix (as it lies on disk) are gone.
void uninstall_and_check(const std::string& manifest_path, const std::string& destdir, const std::string& prefix) {
    std::vector<std::string> env;
    if (!destdir.empty()) env.push_back("DESTDIR=" + destdir);
    const RunResult removed = run_command(
        {"cmake", "-D", "QUILLORA_MANIFEST=" + manifest_path, "-P", std::string(QUILLORA_SOURCE_DIR) + "/tools/uninstall.cmake"},
        env);
    ASSERT_EQ(removed.exit_code, 0) << removed.err;
    const std::string manifest = read_file(manifest_path);
    size_t files = 0;
    for (size_t at = 0, end; at < manifest.size(); at = end + 1) {
        end = manifest.find('\n', at);
        if (end == std::string::npos) end = manifest.size();
        const std::string file = destdir + manifest.substr(at, end - at);
        ++files;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << file;
    }
    EXPECT_GT(files, 20u);
    for (const char* folder : {"lib/quillora", "include/quillora", "lib/cmake/Quillora"})
        EXPECT_FALSE(std::filesystem::exists(prefix + "/" + folder)) << folder;
}

// A staged install (DESTDIR) is taken back by an uninstall given the same DESTDIR.
TEST(Installed, AStagedInstallIsUninstalledUnderItsDestdir) {
    const std::string dir = temp_dir("e2e-install-staged");
    const std::string error = install("/opt/quillora", dir + "/stage", dir + "/install_manifest.txt");
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_TRUE(std::filesystem::exists(dir + "/stage/opt/quillora/bin/quillora-player"));
    uninstall_and_check(dir + "/install_manifest.txt", dir + "/stage", dir + "/stage/opt/quillora");
}

// Installed into a prefix of the user's own, off PATH, whose path holds characters the
// desktop entry must quote: the entry names the program by its full path, so that the
// desktop offers it for pieces once the desktop's caches are built. The uninstall then
// takes away every file the install put down, the player's own folders, and what the
// caches say of it.
TEST(Installed, AnInstallOffPathIsOfferedForPiecesAndItsUninstallTakesItAllBack) {
    const std::string dir = temp_dir("e2e-install-own-prefix");
    const std::string prefix = dir + "/my $prefix";
    const std::string error = install(prefix, "", dir + "/install_manifest.txt");
    ASSERT_TRUE(error.empty()) << error;
    const std::string entry_path = prefix + "/share/applications/quillora-player.desktop";
    const std::string entry = read_file(entry_path);
    EXPECT_EQ(entry_value(entry, "Exec"), "\"" + dir + "/my \\\\$prefix/bin/quillora-player\" %f") << entry;
    EXPECT_EQ(exec_program(entry_value(entry, "Exec")), prefix + "/bin/quillora-player") << entry;
    EXPECT_EQ(access((prefix + "/bin/quillora-player").c_str(), X_OK), 0);
    const RunResult valid = run_command({"desktop-file-validate", entry_path});
    EXPECT_EQ(valid.exit_code, 0) << valid.err;

    // The caches a user builds after installing into a prefix of their own (README).
    ASSERT_EQ(run_command({"update-mime-database", prefix + "/share/mime"}).exit_code, 0);
    ASSERT_EQ(run_command({"update-desktop-database", prefix + "/share/applications"}).exit_code, 0);
    const std::string offered = desktop_offers(prefix + "/share", dir + "/home");
    if (!offered.empty()) {
        EXPECT_NE(offered.find("Registered applications:\n\tquillora-player.desktop"), std::string::npos) << offered;
    }

    uninstall_and_check(dir + "/install_manifest.txt", "", prefix);
    // Nothing is left to claim pieces: neither the MIME database nor the desktop's cache.
    EXPECT_FALSE(std::filesystem::exists(prefix + "/share/mime/globs2"));
    EXPECT_FALSE(std::filesystem::exists(prefix + "/share/applications/mimeinfo.cache"));
    const std::string after = desktop_offers(prefix + "/share", dir + "/home");
    EXPECT_EQ(after.find("quillora-player.desktop"), std::string::npos) << after;
}

} // namespace
