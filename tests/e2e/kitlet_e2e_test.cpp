// Kitlets end to end: the player runs from a folder of its own (a hard link) with a
// KITLETS folder, a shared Kitlets folder on drive C: and pieces with folders of their
// own. The test Kitlets log what happens to them ($KITLET_LOG); the cache file is read
// and written in the Windows folder; a transition Kitlet reveals a display.
#include "e2e_support.h"
#include "stage_shot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace test_support;
using namespace e2e;
namespace fs = std::filesystem;

namespace {

// The covers in covered_by and in the second piece of the return test are filled with "#C00000",
// the same value. stage_of and the pixel checks compare exactly, so the three places must change
// together.
constexpr uint32_t kCover = 0xC00000;

// One test's private installation. The player is started through the link in bin, so bin/KITLETS
// is the folder beside the program and a test decides what lies in it. Kitlets and the cache file
// stay between calls of run on the same Player, which the cache tests rely on.
struct Player {
    std::string dir;
    std::string bin;      // the player's folder
    std::string shared;   // the shared Kitlets folder
    std::string drive_c;

    // The KITLETS and shared folders have to exist before kitlet() copies into them. Creating the
    // link throws when the name is already there or when the two paths lie on different file
    // systems. Some tests build a Player of the same name twice in a loop, so temp_dir has to hand
    // out a folder without the earlier contents.
    explicit Player(const std::string& name) : dir(temp_dir(name)) {
        bin = dir + "/bin";
        drive_c = dir + "/drive_c";
        shared = drive_c + "/Program Files/Common Files/Zenthwick/Kitlets";
        fs::create_directories(bin + "/KITLETS");
        fs::create_directories(shared);
        fs::create_hard_link(player_path(), bin + "/quillora-player");
    }

    // Copies a built test Kitlet, or a library one needs, into an existing folder. With `as`
    // given, the copy gets that file name instead of its own, which lets the same Kitlet lie under
    // two names.
    void kitlet(const std::string& name, const std::string& folder, const std::string& as = "") const {
        fs::copy_file(std::string(QUILLORA_KITLET_DIR) + "/" + name, folder + "/" + (as.empty() ? name : as),
                      fs::copy_options::overwrite_existing);
    }

    std::string log_path() const { return dir + "/log.txt"; }
    // A log that was never written counts as empty, so a run in which no Kitlet logged gives no
    // lines rather than a failure. A last line without a newline is kept: "a\nb" gives "a" from 0
    // to 1, then finds no newline from 2 and takes "b" up to the size.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        const std::string text = fs::exists(log_path()) ? read_file(log_path()) : "";
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    std::string cache() const { return drive_c + "/WINDOWS/Quill35.mch"; }

    // The log is removed first, so log() tells of the latest run alone; removing a log that is not
    // there is no error. The cache file is left as it is. Both trace channels are needed:
    // messages() reads "shell", and the checks on folders, loads and transitions read "plugins".
    RunResult run(const std::string& piece, const std::string& script) const {
        fs::remove(log_path());
        write_file(dir + "/script.txt", script);
        return run_program({bin + "/quillora-player", "--headless", "--script", dir + "/script.txt", piece},
                           {"QUILLORA_DRIVE_C=" + drive_c, "KITLET_LOG=" + log_path(), "QUILLORA_TRACE=shell,plugins"});
    }
};

// Counts the trace lines that begin with "message N:". Searching backwards from position 0 matches
// only at the start of a line, and the colon keeps 2 from matching 23.
size_t messages(const RunResult& r, int number) {
    size_t n = 0;
    for (const std::string& l : trace_lines(r.err, "shell")) n += l.rfind("message " + std::to_string(number) + ":", 0) == 0;
    return n;
}

// The shift is relative to the time the file has now, so repeated calls add up.
void set_time(const std::string& path, std::chrono::seconds by) {
    fs::last_write_time(path, fs::last_write_time(path) + by);
}

class KitletEndToEnd : public ::testing::Test {};

} // namespace

// The expected order is not the order of copying: the shared folder comes before the player's own,
// and the piece's folder comes last. At the end the piece's folder goes first, then the other two
// in the order they were started, not the reverse.
TEST_F(KitletEndToEnd, FoldersAreStartedInTheirOrderAndEachKitletStopsOnce) {
    Player p("e2e-kitlet-order");
    p.kitlet("logger1.k32", p.bin + "/KITLETS");
    p.kitlet("logger2.k32", p.shared);
    fs::create_directories(p.dir + "/piece/KITLETS");
    p.kitlet("logger3.k32", p.dir + "/piece/KITLETS");
    const std::string piece = make_piece(p.dir + "/piece/intro.qpp");
    RunResult r = p.run(piece, "wait 200\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> log = p.log();
    const std::vector<std::string> expected = {"logger2 start", "logger1 start", "logger3 start",
                                               "logger3 stop",  "logger2 stop",  "logger1 stop"};
    // Only starts and stops are compared; Kitlets also log other events, such as being loaded,
    // which would upset the exact comparison.
    std::vector<std::string> notices;
    for (const std::string& l : log)
        if (l.find(" start") != std::string::npos || l.find(" stop") != std::string::npos) notices.push_back(l);
    EXPECT_EQ(notices, expected) << r.err;
    const auto plugins = trace_lines(r.err, "plugins");
    EXPECT_EQ(count(plugins, "piece folder registered"), 1u) << r.err;
    EXPECT_EQ(count(plugins, "piece folder unregistered"), 1u) << r.err;
    EXPECT_EQ(messages(r, 23), 0u);
}

// A piece beside the player adds no pass; one elsewhere adds a pass for its own folder,
// which meets the duplicate of the first pass again without reporting it again.
TEST_F(KitletEndToEnd, ADuplicateInTwoFoldersIsReportedOnceWhereverThePieceLies) {
    const struct {
        const char* where;
        bool beside;
    } cases[] = {{"beside the player", true}, {"in a folder of its own", false}};
    // Each case gets a Player with its own folder, so the cache and Kitlets of one cannot affect
    // the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Player p(c.beside ? "e2e-kitlet-duplicate-beside" : "e2e-kitlet-duplicate-apart");
        p.kitlet("classform.k32", p.bin + "/KITLETS");
        // The second copy has another file name, so the duplicate has to be recognised by what the
        // Kitlet registers and not by its file name.
        p.kitlet("classform.k32", p.shared, "copy.k32");
        fs::create_directories(p.dir + "/piece");
        const std::string piece = make_piece((c.beside ? p.bin : p.dir + "/piece") + "/intro.qpp");
        RunResult r = p.run(piece, "wait 200\nkey Enter\nwait 200\nkey Enter\nwait 200\nquit\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(messages(r, 23), 1u) << r.err;
        // The piece's folder gets a pass of its own only when it is not the player's folder, so
        // this count shows that the two cases really took different ways to the same single
        // report.
        EXPECT_EQ(count(trace_lines(r.err, "plugins"), "piece folder registered"), c.beside ? 0u : 1u) << r.err;
    }
}

// The runs build on each other: each starts from the cache the one before it left. The first fills
// it, the second must load nothing, the next two follow a change of one file's time, and the last
// follows a deletion. Changing the order changes what each run should load.
TEST_F(KitletEndToEnd, TheCacheKeepsUnchangedKitletsUnloadedAndForgetsChangedAndDeletedOnes) {
    Player p("e2e-kitlet-cache");
    p.kitlet("classform.k32", p.bin + "/KITLETS");
    p.kitlet("wipe.k32", p.bin + "/KITLETS");
    const std::string piece = make_piece(p.dir + "/intro.qpp");
    // Reads the log of the latest run, so it has to be called before the next one. The size check
    // comes first because size() - 5 would wrap around on a shorter line. The result is sorted, as
    // the order of loading is not what is tested here.
    auto loads = [&] {
        std::vector<std::string> out;
        for (const std::string& l : p.log())
            if (l.size() > 5 && l.compare(l.size() - 5, 5, " load") == 0) out.push_back(l);
        std::sort(out.begin(), out.end());
        return out;
    };
    RunResult first = p.run(piece, "wait 100\nquit\n");
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(loads(), (std::vector<std::string>{"classform load", "wipe load"})) << first.err;
    ASSERT_TRUE(fs::exists(p.cache()));
    const std::string written = read_file(p.cache());
    EXPECT_EQ(written.compare(0, 16, "PlxCacheWin32_32"), 0);

    RunResult second = p.run(piece, "wait 100\nquit\n");
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_TRUE(loads().empty()) << second.err;
    // Besides loading nothing, a run without changes leaves the cache the same byte for byte.
    EXPECT_EQ(read_file(p.cache()), written);

    // Newer or older: the Kitlet is read from its DLL again.
    for (int by : {10, -1000}) {
        // The shifts add up: the first pass sets the file 10 seconds later, the second 1000
        // seconds back from there, 990 before the original. So each pass differs from the time the
        // previous run saw, and only classform may be loaded, as wipe is untouched.
        set_time(p.bin + "/KITLETS/classform.k32", std::chrono::seconds(by));
        RunResult changed = p.run(piece, "wait 100\nquit\n");
        EXPECT_EQ(changed.exit_code, 0) << changed.err;
        EXPECT_EQ(loads(), std::vector<std::string>{"classform load"}) << by << "\n" << changed.err;
    }

    fs::remove(p.bin + "/KITLETS/wipe.k32");
    RunResult deleted = p.run(piece, "wait 100\nquit\n");
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    const std::string after = read_file(p.cache());
    EXPECT_EQ(after.find("wipe.k32"), std::string::npos);
    // Finding classform.k32 also proves that file names can be found in the cache as plain text;
    // without that, the missing wipe.k32 above would show nothing.
    EXPECT_NE(after.find("classform.k32"), std::string::npos);
}

// sibling.k32 needs libkitsib.so, which is copied into the same folder and nowhere else. The
// screenshot is taken before Enter, while the dialog is still open.
TEST_F(KitletEndToEnd, AKitletFindsTheLibraryBesideItAndShowsItsDialog) {
    Player p("e2e-kitlet-dialog");
    p.kitlet("sibling.k32", p.bin + "/KITLETS");
    p.kitlet("libkitsib.so", p.bin + "/KITLETS");
    p.kitlet("dialog.k32", p.bin + "/KITLETS");
    const std::string piece = make_piece(p.dir + "/intro.qpp");
    const std::string shot = p.dir + "/dialog.png";
    RunResult r = p.run(piece, "wait 300\nscreenshot " + shot + "\nkey Enter\nwait 200\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> log = p.log();
    EXPECT_EQ(count(log, "sibling start 42"), 1u) << r.err;
    EXPECT_EQ(count(log, "dialog dialog 1"), 1u) << r.err;
    Image image;
    ASSERT_TRUE(read_png(shot, &image));
    // The dialog (160 x 60 dialog units) shows its face in the system's button colour.
    int face = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) face += image.at(x, y) == 0xC0C0C0u;
    // The count runs over the whole screenshot, so the limit is a lower bound, as much as an area
    // of 200 x 100 pixels, and not the dialog's exact size.
    EXPECT_GT(face, 20000);
}

namespace {

// A key, then a red cover over the whole stage through a transition Kitlet by name.
std::string covered_by(const std::string& name, const std::string& title = "Cover") {
    // Gives two icons joined by a comma, to be set into a list of children. Transition 255
    // together with the text under tag 64 selects the Kitlet by name, and the duration is one
    // second. The title keeps several covers in one piece apart.
    return R"({"type": "wait", "title": "Hold", "selectors": [{"selector": "0x02000640", "value": 1}]},
        {"type": "display", "title": ")" + title + R"(", "options": {"transition": 255, "transition_duration": 1},
         "group": [{"tag": 64, "text": ")" + name + R"("}],
         "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [0, 0, 640, 480]}]}})";
}

// The icons follow the Stage display after a comma, so they must not be empty or begin with one.
// The Stage rectangle fills the whole 640 x 480 stage, which lets stage_of find the corner by
// colour.
std::string wipe_piece(const std::string& icons) {
    return R"({"root": {"type": "map", "selectors": [{"selector": "0x020004F0", "value": 3}], "children": [
        {"type": "display", "title": "Stage", "graphics": {"elements": [
            {"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}}, )" + icons + "]}}";
}

// A screenshot with the place of the stage's top left corner in it. x and y stay -1 when no stage
// was found, so tests check x before calling at(), which takes stage coordinates.
struct KitletStage {
    Image image;
    int x = -1, y = -1;
    uint32_t at(int sx, int sy) const { return image.at(x + sx, y + sy); }
};

// Scans row by row; the first pixel in either colour is the corner, because the stage is filled
// with these two colours even in the middle of a wipe. The break leaves only the inner loop, and
// the test of s.x ends the outer one.
KitletStage stage_of(const std::string& path) {
    KitletStage s;
    EXPECT_TRUE(read_png(path, &s.image)) << path;
    for (int y = 0; y < s.image.height && s.x < 0; ++y)
        for (int x = 0; x < s.image.width; ++x)
            if (s.image.at(x, y) == kStage || s.image.at(x, y) == kCover) {
                s.x = x;
                s.y = y;
                break;
            }
    return s;
}

} // namespace

TEST_F(KitletEndToEnd, ADiagonalWipeRevealsTheDisplayFromTheTopLeftCorner) {
    Player p("e2e-kitlet-wipe");
    p.kitlet("wipe.k32", p.bin + "/KITLETS");
    const std::string piece = make_piece(p.dir + "/intro.qpp", wipe_piece(covered_by("DiagonalWipe")));
    std::string script = "wait 300\nkey Space\n";
    // The first four pictures are 250 ms apart and the last comes 300 ms after the fourth, so they
    // fall at about 0, 250, 500, 750 and 1050 ms of a wipe lasting 1000.
    for (int i = 0; i < 4; ++i) script += "screenshot " + p.dir + "/shot" + std::to_string(i) + ".png\n" + (i < 3 ? "wait 250\n" : "");
    script += "wait 300\nscreenshot " + p.dir + "/shot4.png\nquit\n";
    RunResult r = p.run(piece, script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count(trace_lines(r.err, "plugins"), "transition DiagonalWipe runs"), 1u) << r.err;
    // At a fraction f of the second, (x, y) is covered when x / 640 + y / 480 <= 2 f.
    struct Point {
        int x, y;
        double sum;
    };
    // The sums are x / 640 + y / 480 rounded: (200, 100) gives 0.3125 + 0.2083, about 0.52.
    const Point points[] = {{20, 20, 0.07}, {200, 100, 0.52}, {300, 250, 0.99}, {500, 300, 1.41}, {620, 460, 1.93}};
    const double at[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (int i = 0; i < 5; ++i) {
        KitletStage s = stage_of(p.dir + "/shot" + std::to_string(i) + ".png");
        ASSERT_GE(s.x, 0) << i;
        for (const Point& pt : points) {
            const double reach = 2 * at[i];
            // Points within 0.15 of the edge are left out, which allows a picture to be about 75
            // ms early or late. In shot 1 the reach is 0.5: the point at 0.07 must be covered,
            // 0.52 is skipped and the other three must still show the stage. In shot 4 the reach
            // is 2, so 1.93 is skipped as well.
            if (pt.sum < reach - 0.15 || pt.sum > reach + 0.15) {
                EXPECT_EQ(s.at(pt.x, pt.y), pt.sum < reach ? kCover : kStage) << "shot " << i << " at " << pt.x << "," << pt.y;
            }
        }
    }
}

// One byte changed in the name of a key of the cache file (ClassID becomes ClassIE): the
// whole cache is refused, the wipe is registered afresh and runs, and the cache written
// then is the good one again, which the next run trusts.
TEST_F(KitletEndToEnd, ACacheFileWithOneChangedByteIsRebuiltAndItsTransitionStillRuns) {
    Player p("e2e-kitlet-damaged-cache");
    p.kitlet("wipe.k32", p.bin + "/KITLETS");
    const std::string piece = make_piece(p.dir + "/intro.qpp", wipe_piece(covered_by("DiagonalWipe")));
    const std::string script = "wait 300\nkey Space\nwait 1300\nquit\n";
    // `read` is the result the trace must give for reading the cache; null leaves that check out,
    // for the run that has no cache yet. The script's wait of 1300 ms lets the one-second wipe
    // finish before the player quits.
    auto runs_with_cache = [&](const char* what, const char* read) {
        RunResult r = p.run(piece, script);
        EXPECT_EQ(r.exit_code, 0) << what << "\n" << r.err;
        const auto plugins = trace_lines(r.err, "plugins");
        EXPECT_EQ(count(plugins, "transition DiagonalWipe runs"), 1u) << what << "\n" << r.err;
        if (read) {
            EXPECT_EQ(count(plugins, std::string("cache read (") + read + ")"), 1u) << what << "\n" << r.err;
        }
    };
    runs_with_cache("first run, without a cache", nullptr);
    const std::string good = read_file(p.cache());
    const size_t key = good.find("ClassID");
    ASSERT_NE(key, std::string::npos);
    std::string damaged = good;
    // Index 6 is the D at the end of "ClassID". The length of the file stays the same, so only the
    // content can give the damage away.
    damaged[key + 6] = 'E';
    write_file(p.cache(), damaged);
    runs_with_cache("after the damage", "80040053");
    EXPECT_EQ(read_file(p.cache()), good);
    runs_with_cache("with the cache rebuilt", "0");
}

TEST_F(KitletEndToEnd, EscapeCutsTheWipeShortAndAnUnknownKitletIsReportedOnce) {
    Player p("e2e-kitlet-escape");
    p.kitlet("wipe.k32", p.bin + "/KITLETS");
    const std::string piece = make_piece(
        p.dir + "/intro.qpp", wipe_piece(covered_by("DiagonalWipe") + ", " + covered_by("NoSuchWipe", "Second") + ", " +
                                         covered_by("NoSuchWipe", "Third")));
    // Escape comes about 100 ms into the wipe and the picture 100 ms later. An uncut wipe would
    // then have reached a sum of only 0.4, so the centre, at 1.0, and the far corner would not be
    // covered yet. Enter closes the report for the second cover; no Enter follows for the third,
    // which must appear without a report.
    const std::string script = "wait 300\nkey Space\nwait 100\nkey Esc\nwait 100\nscreenshot " + p.dir +
                               "/cut.png\nkey Space\nwait 300\nkey Enter\nwait 200\nscreenshot " + p.dir +
                               "/plain.png\nkey Space\nwait 300\nscreenshot " + p.dir + "/again.png\nquit\n";
    RunResult r = p.run(piece, script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* shot : {"/cut.png", "/plain.png", "/again.png"}) {
        KitletStage s = stage_of(p.dir + shot);
        ASSERT_GE(s.x, 0) << shot;
        for (auto [x, y] : {std::pair{5, 5}, {320, 240}, {635, 475}}) EXPECT_EQ(s.at(x, y), kCover) << shot << " " << x;
    }
    // Two icons name the missing Kitlet, but it is reported once for the whole run.
    EXPECT_EQ(messages(r, 24), 1u) << r.err;
}

// A second piece whose return transition is a Kitlet: the first piece comes back through
// the diagonal wipe (its top left first), and a Kitlet that is not there is reported once
// by the name the piece shows for it, the first piece coming back at once.
TEST_F(KitletEndToEnd, TheReturnToTheCallerRunsTheKitletTheSecondPieceNames) {
    const struct {
        const char* kitlet;
        bool wipes;
    } cases[] = {{"DiagonalWipe", true}, {"NoSuchWipe", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kitlet);
        Player p("e2e-kitlet-return");
        p.kitlet("wipe.k32", p.bin + "/KITLETS");
        const char* stage = R"("selectors": [{"selector": "0x020004F0", "value": 3}, {"selector": "0x02000308", "value": 1}])";
        // The raw string needs the delimiter J because the calc text holds a parenthesis followed
        // by a quote, which would end a plain one. The jump names the second piece without folder
        // or ending; both pieces lie in the same folder.
        make_piece(p.dir + "/intro.qpp", std::string(R"({"root": {"type": "map", )") + stage + R"J(, "children": [
            {"type": "display", "title": "Stage", "graphics": {"elements": [{"pen": false}, {"fill_color": "#405060"}, {"rect": [0, 0, 640, 480]}]}},
            {"type": "calc", "title": "Go", "calc": "JumpFileReturn(\"second\")"},
            {"type": "wait", "title": "Hold", "options": {"key": true}}]}})J");
        // Tag 64 holds the name the Kitlet is looked up by and tag 63 the name shown to the user,
        // so the two can be told apart in the report.
        make_piece(p.dir + "/second.qpp", std::string(R"({"root": {"type": "map", "options": {"return_transition": 255,
            "return_transition_duration": 1}, "group": [{"tag": 64, "text": ")") + c.kitlet + R"("}, {"tag": 63, "text": "The shown name"}], )" +
                                             stage + R"J(, "children": [
            {"type": "display", "title": "Cover", "graphics": {"elements": [{"pen": false}, {"fill_color": "#C00000"}, {"rect": [0, 0, 640, 480]}]}},
            {"type": "wait", "title": "Look", "options": {"key": true}},
            {"type": "calc", "title": "Back", "calc": "Quit(0)"}]}})J");
        // The missing Kitlet's message waits for Enter; then the first piece is back at once.
        const std::string script = std::string("wait 300\nkey Space\nwait 250\n") + (c.wipes ? "" : "key Enter\nwait 100\n") +
                                   "screenshot " + p.dir + "/quarter.png\nwait 1000\nscreenshot " + p.dir + "/end.png\nquit\n";
        // Space ends the second piece's wait, and Quit(0) then starts the return. The colours swap
        // roles here: the cover is the old picture and the stage colour is what the wipe reveals.
        RunResult r = p.run(p.dir + "/intro.qpp", script);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(count(trace_lines(r.err, "plugins"), "transition DiagonalWipe runs"), c.wipes ? 1u : 0u) << r.err;
        EXPECT_EQ(messages(r, 24), c.wipes ? 0u : 1u) << r.err;
        if (!c.wipes) {
            EXPECT_NE(r.err.find("The shown name"), std::string::npos) << r.err;
        }
        // The corner is taken from the final picture and used for both, as the window stays in
        // place. About a quarter of the way the reach is 0.5, so (20, 20), at 0.07, is already
        // back while (620, 460), at 1.93, still shows the cover.
        KitletStage quarter = stage_of(p.dir + "/quarter.png"), end = stage_of(p.dir + "/end.png");
        ASSERT_GE(end.x, 0);
        EXPECT_EQ(quarter.image.at(end.x + 20, end.y + 20), kStage);
        EXPECT_EQ(quarter.image.at(end.x + 620, end.y + 460), c.wipes ? kCover : kStage);
        EXPECT_EQ(end.at(620, 460), kStage);
    }
}

// Ten copies of the wipe Kitlet cut short in the shared folder: the player starts and
// skips every cut copy without loading it. With the whole one in the player's folder the
// piece runs its wipe from it; without, the wipe's Kitlet is unknown (message 24) and the
// cover is shown plainly. Either way the piece goes on to its end.
TEST_F(KitletEndToEnd, KitletsCutShortAreSkippedAndThePieceGoesOn) {
    for (const bool whole_one : {true, false}) {
        SCOPED_TRACE(whole_one ? "with the whole Kitlet" : "with only the cut ones");
        Player p("e2e-kitlet-cut");
        if (whole_one) p.kitlet("wipe.k32", p.bin + "/KITLETS");
        const std::string whole = read_file(std::string(QUILLORA_KITLET_DIR) + "/wipe.k32");
        const std::vector<size_t> cuts = library_cuts(whole.size());
        // The loops below name the files cut0 to cut9 from this list, so the check also makes sure
        // that an empty list cannot let the test pass without any cut copy.
        ASSERT_EQ(cuts.size(), 10u);
        for (size_t i = 0; i < cuts.size(); ++i)
            write_file(p.shared + "/cut" + std::to_string(i) + ".k32", whole.substr(0, cuts[i]));
        const std::string piece = make_piece(p.dir + "/intro.qpp", wipe_piece(covered_by("DiagonalWipe")));
        RunResult r = p.run(piece, "wait 300\nkey Space\nwait 2000\nkey Enter\nwait 300\nscreenshot " + p.dir +
                                       "/covered.png\nquit\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::vector<std::string> plugins = trace_lines(r.err, "plugins");
        for (size_t i = 0; i < cuts.size(); ++i) {
            // The trace names files by their path on drive C:, which QUILLORA_DRIVE_C maps to the
            // test's folder, so this is p.shared as the player sees it.
            const std::string cut = "C:\\Program Files\\Common Files\\Zenthwick\\Kitlets\\cut" + std::to_string(i) + ".k32";
            EXPECT_GE(count(plugins, "cannot load " + cut), 1u) << cut << "\n" << r.err;
            // "cannot load ..." ends in the same words as "load ...", so this check depends on
            // count() not matching in the middle of a line.
            EXPECT_EQ(count(plugins, "load " + cut), 0u) << cut;
        }
        EXPECT_EQ(count(plugins, "transition DiagonalWipe runs"), whole_one ? 1u : 0u) << r.err;
        // The cut copies come from the same Kitlet as the whole one, yet they must not be reported
        // as its duplicates.
        EXPECT_EQ(messages(r, 23), 0u) << r.err;
        EXPECT_EQ(messages(r, 24), whole_one ? 0u : 1u) << r.err;
        KitletStage s = stage_of(p.dir + "/covered.png");
        ASSERT_GE(s.x, 0);
        // The centre is covered in both cases, by the wipe or plainly, so the trace counts above
        // are what tells the two apart.
        EXPECT_EQ(s.at(320, 240), kCover);
        EXPECT_EQ(count(trace_lines(r.err, "shell"), "shutdown done"), 1u) << r.err;
    }
}
