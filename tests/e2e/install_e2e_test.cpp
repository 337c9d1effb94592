// The installed player: `cmake --install` of the build tree into a scratch prefix under
// DESTDIR, the installed player run from another folder (its drivers and Kitlets found in
// its own folder under lib/), a library of outside code built against the installed SDK
// alone, and the desktop entry and MIME types as the desktop's tools read them.
#include "e2e_support.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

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
        const RunResult r = run_command({"cmake", "--install", QUILLORA_BINARY_DIR, "--prefix", "/usr/local"},
                                        {"DESTDIR=" + i.root});
        if (r.exit_code != 0) i.error = "cmake --install failed: " + r.err;
        return i;
    }();
    return done;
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
    // The MIME database built from the installed description knows pieces and libraries.
    const std::string mime = i.prefix + "/share/mime";
    const RunResult database = run_command({"update-mime-database", mime});
    ASSERT_EQ(database.exit_code, 0) << database.err;
    const std::string globs = read_file(mime + "/globs2");
    EXPECT_NE(globs.find("application/x-quillora-piece:*.qpp"), std::string::npos) << globs;
    EXPECT_NE(globs.find("application/x-quillora-library:*.qpl"), std::string::npos) << globs;
}

} // namespace
