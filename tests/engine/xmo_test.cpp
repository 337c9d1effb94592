// External movies through the test movie drivers (tests/fixtures/outside/movie_driver.c),
// whose commands are logged to a file. The drivers are found in the player's folder, so
// every test runs from a folder of its own (driver_folder.h).
#include "driver_folder.h"
#include "exec_fixture.h"

#include "base/bytes.h"
#include "engine/exmov.h"
#include "engine/exobj.h"
#include "engine/exdisp.h"
#include "media/mvo.h"
#include "media/xmo.h"
#include "present/dob.h"
#include "present/scr.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace engine_test;

namespace {

// The Movie icon "Clip" playing the file, with the options given.
std::string external_clip(const std::string& file, const std::string& options = R"("rate": 10, "concurrency": "perpetual")") {
    // Doubles each backslash so that a Windows path survives as a JSON string: the path
    // C:\clip.tma is written as C:\\clip.tma. Only backslashes are escaped, so a file name holding
    // a double quote would break the JSON.
    std::string escaped;
    for (char c : file) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // The options are pasted in as the members of a JSON object, so they need no braces of their
    // own. Options passed by a caller replace the default ones, so the rate and concurrency are
    // then gone unless the caller repeats them.
    return R"({"root": {"type": "map", "children": [{"type": "movie", "title": "Clip", "options": {)" + options +
           R"(}, "external_movie": {"file": ")" + escaped + R"(", "frames": 20, "width": 40, "height": 30}}]}})";
}

// Fixture that compares the commands a test driver logs with the ones expected. Tests steer the
// driver's answers through the QUILLORA_XMO_SCRIPT variable, often changing it while a movie is
// open, and read the log in slices with take_log, so each slice covers just the calls made since
// the one before.
class Xmo : public ExecTest {
  protected:
    void SetUp() override {
        // Without a driver folder nothing is set up, the base fixture included. TearDown makes the
        // same check, so it does not undo what was never done; the two conditions must stay alike.
        if (!driver_folder()) return;
        ExecTest::SetUp();
        log_path = std::string(driver_folder()) + "/commands.log";
        setenv("QUILLORA_XMO_LOG", log_path.c_str(), 1);
        // The environment outlives a test within one process, so a script left by an earlier test
        // has to be cleared here.
        setenv("QUILLORA_XMO_SCRIPT", "", 1);
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        scr_attach_window(window);
        EXPECT_TRUE(exobj_init());
        EXPECT_TRUE(exdisp_init());
        EXPECT_TRUE(exmov_init());
        // Three files have an extension listed by a test driver and one has none. That last file
        // does exist, so a refusal to open it comes from its name and not from a missing file.
        for (const char* file : {"clip.tma", "clip.tmbb", "clip.tmc", "clip"}) test_support::write_file(path(file), "movie");
    }
    void TearDown() override {
        if (!driver_folder()) return;
        // Destroys the objects still in the presentation first, which lets their movies close
        // while the movie code, the screen and the window are still there. A test that stops at a
        // failed ASSERT may leave such objects behind. The list, the movie code, the screen and
        // the window then go in that order, and the base fixture last.
        DisplayMessage block{};
        dob_broadcast(dob_presentation_list(), 0, DOB_MSG_DESTROY, &block);
        dml_free(dob_presentation_list());
        xmo_shutdown();
        scr_refresh();
        scr_detach_window();
        win::DestroyWindow(window);
        ExecTest::TearDown();
    }
    // The commands logged since the last call.
    std::vector<std::string> take_log() {
        // The whole file is read again on each call and the lines already returned are skipped:
        // with 3 seen and 8 in the file, the last 5 come back and seen becomes 8. The min keeps
        // the start within the vector if the file holds fewer lines than were seen.
        std::vector<std::string> lines = split_lines(test_support::read_file(log_path));
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(seen, lines.size())), lines.end());
        seen = lines.size();
        return fresh;
    }
    // A movie object's record of the icon (not in the presentation), opened on the file.
    std::vector<uint8_t> opened(NodeId icon, const char* file, int* answer) {
        // Builds by hand the record that the presentation would otherwise supply: its size in the
        // first two bytes, then handler, bounds and movie kind, all in place before xmo_open_movie
        // gets it. The bounds are 40 by 30 at (10, 20). After a successful opening the caller has
        // to pass the record to release, because the vector's own destruction closes no movie.
        std::vector<uint8_t> record(EXMOV_RECORD_SIZE, 0);
        put_le16(record.data(), static_cast<uint16_t>(record.size()));
        dob_set_handler(record.data(), xmo_handle_message);
        const win::RECT bounds{10, 20, 50, 50};
        dob_set_bounds(record.data(), &bounds);
        MovieFields f;
        f.kind = MVO_EXTERNAL;
        mvo_write(record.data(), f);
        Fsp spec = this->spec(file);
        *answer = xmo_open_movie(icon, record.data(), spec, nullptr, 0);
        return record;
    }
    void release(std::vector<uint8_t>* record) {
        // Calls the handler directly, since the record is in no presentation list and the
        // broadcast in TearDown would not reach it.
        DisplayMessage block{};
        xmo_handle_message(record->data(), DOB_MSG_DESTROY, &block);
    }
    // Opens the piece with the table of movie types built, and what that logged read.
    void open_piece(const std::string& json) {
        // Building the table logs commands too. Dropping them lets the first take_log of a test
        // start with the test's own action.
        open(json);
        xmo_load_drivers();
        take_log();
    }
    std::string log_path;
    // Number of log lines already handed out by take_log; it starts at 0 for each test because the
    // fixture is built anew.
    size_t seen = 0;
    win::HWND window = nullptr;
};

TEST_F(Xmo, TheDriversGiveTheirTypesInOrderAndAnOldDriverNone) {
    FROM_DRIVER_FOLDER("pair.xmo", "single.xmo", "old.xmo");
    // Uses open and not open_piece, so the test itself never calls xmo_load_drivers and the count
    // has to be right without it.
    open(external_clip("C:\\clip.tma"));
    ASSERT_EQ(xmo_type_count(), 3);
    // Rows stand in the expected table order. Type 12 comes before type 11, so the types of a
    // driver are not sorted by id.
    struct Row {
        const char* extension;
        const char* description;
        uint16_t id;
        const char* file;
    } rows[] = {
        {"TMA", "Test movie A", 12, "pair.xmo"},
        {"TMBB", "Test movie B with no end here.", 11, "pair.xmo"},
        {"TMC", "Test movie", 21, "single.xmo"},
    };
    for (int i = 0; i < 3; ++i) {
        const XmoDriverType* t = xmo_type(i);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->extension, rows[i].extension) << i;
        EXPECT_STREQ(t->description, rows[i].description) << i;
        EXPECT_EQ(t->type_id, rows[i].id) << i;
        EXPECT_STREQ(t->file, rows[i].file) << i;
        EXPECT_EQ(t->open_count, 0) << i;
        EXPECT_EQ(t->entry, nullptr) << "a driver is loaded only while a movie of it is open";
    }
    // The index just past the last type must give null.
    EXPECT_EQ(xmo_type(3), nullptr);
    // Label and pattern alternate, each followed by a bar, the last one included. The first pair
    // joins the patterns of the three types with semicolons.
    const std::string filter = "All available|*.TMA;*.TMBB;*.TMC|Test movie A|*.TMA|"
                               "Test movie B with no end here.|*.TMBB|Test movie|*.TMC|";
    // The text needs its length plus one byte for the terminator. One byte less must give an empty
    // string, not a shortened filter, which could end in the middle of a pair.
    struct Size {
        int size;
        std::string filter;
    } sizes[] = {
        {400, filter},
        {static_cast<int>(filter.size()) + 1, filter},
        {static_cast<int>(filter.size()), ""},
        {20, ""},
    };
    for (const Size& s : sizes) {
        // Filled with 'x' so that the terminator has to come from the call, also when the result
        // is empty.
        std::vector<char> out(static_cast<size_t>(s.size), 'x');
        xmo_driver_filter(out.data(), s.size);
        EXPECT_EQ(std::string(out.data()), s.filter) << "size " << s.size;
    }
}

TEST_F(Xmo, WithoutDriversTheFilterIsEmptyAndNoMovieOpens) {
    FROM_DRIVER_FOLDER("old.xmo");
    open(external_clip("C:\\clip.tma"));
    EXPECT_EQ(xmo_type_count(), 0);
    // Starts as "x" to show that the call really writes the empty string.
    char out[100] = "x";
    xmo_driver_filter(out, sizeof out);
    EXPECT_STREQ(out, "");
    int answer = -1;
    // Nothing was opened, so this record is not released.
    std::vector<uint8_t> record = opened(by_title("Clip"), "clip.tma", &answer);
    EXPECT_EQ(answer, XMO_NO_DRIVER);
    EXPECT_EQ(xmo_preload_movie(by_title("Clip")), 0);
}

TEST_F(Xmo, AShownMovieIsOpenedStartedAndStoppedInTheCommandsOrder) {
    FROM_DRIVER_FOLDER("pair.xmo", "single.xmo");
    open_piece(external_clip("C:\\clip.tma"));
    const NodeId icon = by_title("Clip");
    // In the log below, "17 0" and "16 19,1" carry the first and last frame: 20 frames counted
    // from 0 end at 19.
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    // Opened, shown by the new object's first redraw, started, and drawn by the screen update.
    EXPECT_EQ(take_log(), (Lines{"pair load", "pair 4", "pair 10 clip.tma", "pair 7", "pair 11", "pair 13 0",
                                 "pair 22 0,0,40,30,w", "pair 12 1", "pair 11", "pair 22 0,0,40,30,w", "pair 13 0",
                                 "pair 22 0,0,40,30,w",
                                 "pair 15 10", "pair 25 0", "pair 17 0", "pair 16 19,1", "pair 19 0", "pair 23"}));
    EXPECT_EQ(exmov_get_length(icon), 20);
    // The record found is used only until exobj_unlock, which comes before the erase that destroys
    // the object.
    uint8_t* o = exobj_find(icon, EXOBJ_KIND_DISPLAY);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(exobj_class(o), exmov_external_class);
    exobj_unlock();
    // This object is the driver's only user, so erasing it both closes the movie and unloads the
    // driver.
    exobj_erase(icon, EXOBJ_KIND_DISPLAY);
    EXPECT_EQ(take_log(), (Lines{"pair 19 1", "pair 13 0", "pair 22 0,0,0,0,-", "pair 12 0", "pair 5", "pair 6", "pair unload"}));
}

// A new movie's object takes the movie's size when it starts, with the driver's controller
// below the picture when the icon shows it; the placement the driver gets says so.
TEST_F(Xmo, ANewMovieIsSizedWithRoomForTheDriversController) {
    FROM_DRIVER_FOLDER("pair.xmo");
    // The controller takes 16 pixels below the picture: 30 + 16 = 46 and 48 + 16 = 64. It needs
    // the driver's controller=1 as well as the icon's option; in the second row the icon does not
    // ask, so the height stays 30 and command 8 is not sent.
    struct Case {
        const char* script;
        bool controller;
        win::RECT bounds;
        Lines start;
    } cases[] = {
        {"", false, {0, 0, 40, 30}, {"pair 11", "pair 22 0,0,40,30,w", "pair 13 0"}},
        {"controller=1", false, {0, 0, 40, 30}, {"pair 11", "pair 22 0,0,40,30,w", "pair 13 0"}},
        {"controller=1", true, {0, 0, 40, 46}, {"pair 11", "pair 8", "pair 22 0,0,40,46,w", "pair 13 0"}},
        {"width=64,height=48,controller=1", true, {0, 0, 64, 64}, {"pair 11", "pair 8", "pair 22 0,0,64,64,w", "pair 13 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.controller ? " shown" : ""));
        const std::string options = std::string(R"("rate": 10, "concurrency": "perpetual", "controller": )") + (c.controller ? "1" : "0");
        // Written out here because external_clip states frames, width and height. Without them the
        // size can only come from the driver's answers.
        open_piece(R"({"root": {"type": "map", "children": [{"type": "movie", "title": "Clip", "options": {)" + options +
                   R"(}, "external_movie": {"file": "C:\\clip.tma"}}]}})");
        setenv("QUILLORA_XMO_SCRIPT", c.script, 1);
        const NodeId icon = by_title("Clip");
        ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
        const Lines log = take_log();
        // From the second state block (the start) to the sound set before the placement.
        const auto from = std::find(std::find(log.begin(), log.end(), "pair 11") + 1, log.end(), "pair 11");
        ASSERT_NE(from, log.end());
        const auto to = std::find(from, log.end(), "pair 13 0");
        ASSERT_NE(to, log.end());
        EXPECT_EQ(Lines(from, to + 1), c.start);
        uint8_t* o = exobj_find(icon, EXOBJ_KIND_DISPLAY);
        ASSERT_NE(o, nullptr);
        // Copied while the record is held, so the comparisons after exobj_unlock do not touch it.
        const win::RECT bounds = dob_bounds(o);
        exobj_unlock();
        EXPECT_EQ(bounds.left, c.bounds.left);
        EXPECT_EQ(bounds.top, c.bounds.top);
        EXPECT_EQ(bounds.right, c.bounds.right);
        EXPECT_EQ(bounds.bottom, c.bounds.bottom);
        // Erasing the object, emptying the log and closing the piece give the next case a newly
        // loaded driver and a log of its own.
        exobj_erase(icon, EXOBJ_KIND_DISPLAY);
        take_log();
        close();
    }
}

TEST_F(Xmo, RefusedOpeningsCleanUpWhatWasOpened) {
    FROM_DRIVER_FOLDER("pair.xmo");
    // A driver that opens no instance takes no file; one that cannot read the file it is
    // told, or describe it, took the file's kind and could not read it.
    struct Case {
        const char* script;
        Lines log;
        int answer;
    } cases[] = {
        {"fail=4", {"pair load", "pair 4", "pair unload"}, XMO_NO_DRIVER},
        {"fail=10", {"pair load", "pair 4", "pair 10 clip.tma", "pair 5", "pair 6", "pair unload"}, XMO_NOT_READ},
        {"fail=7", {"pair load", "pair 4", "pair 10 clip.tma", "pair 7", "pair 5", "pair 6", "pair unload"}, XMO_NOT_READ},
    };
    // The type table is built once, ahead of the cases. Each case still expects "pair load" first,
    // because the refusal before it must have unloaded the driver.
    open_piece(external_clip("C:\\clip.tma"));
    const NodeId icon = by_title("Clip");
    for (const Case& c : cases) {
        setenv("QUILLORA_XMO_SCRIPT", c.script, 1);
        int answer = -1;
        // A refused record is not released: the closing commands are already in the expected log.
        // With fail=4 there are none, as no instance was opened, while the other two cases send 5
        // and 6 before the unload.
        std::vector<uint8_t> record = opened(icon, "clip.tma", &answer);
        EXPECT_EQ(answer, c.answer) << c.script;
        EXPECT_EQ(take_log(), c.log) << c.script;
        // A count left above 0 or an entry left set would mean that the refused movie still holds
        // the driver.
        EXPECT_EQ(xmo_type(0)->open_count, 0) << c.script;
        EXPECT_EQ(xmo_type(0)->entry, nullptr) << c.script;
    }
}

TEST_F(Xmo, TwoMoviesOfOneTypeShareTheDriverUntilBothClose) {
    FROM_DRIVER_FOLDER("pair.xmo");
    open_piece(external_clip("C:\\clip.tma"));
    const NodeId icon = by_title("Clip");
    int a = 0, b = 0;
    std::vector<uint8_t> first = opened(icon, "clip.tma", &a);
    // The second file has the other extension of the same driver. Open movies are counted by type,
    // 1 and 1, yet the driver file is loaded once for both.
    std::vector<uint8_t> second = opened(icon, "clip.tmbb", &b);
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 1);
    Lines log = take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "pair load"), 1);
    EXPECT_EQ(xmo_type(0)->open_count, 1);
    EXPECT_EQ(xmo_type(1)->open_count, 1);
    release(&first);
    // There is no "pair unload" here although the first type's only movie has closed: the driver
    // stays loaded while a movie of its other type is open.
    EXPECT_EQ(take_log(), (Lines{"pair 19 1", "pair 13 0", "pair 22 0,0,0,0,-", "pair 12 0", "pair 5", "pair 6"}));
    release(&second);
    log = take_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "pair unload");
}

TEST_F(Xmo, APreloadedMovieShownAndErasedStaysOpenUntilUnloaded) {
    FROM_DRIVER_FOLDER("pair.xmo");
    open_piece(external_clip("C:\\clip.tma"));
    const NodeId icon = by_title("Clip");
    ASSERT_EQ(xmo_preload_movie(icon), 1);
    // Preloading stops after the file is given. Command 7 is sent only when the movie is shown,
    // which is why it leads the next log.
    EXPECT_EQ(take_log(), (Lines{"pair load", "pair 4", "pair 10 clip.tma"}));
    EXPECT_EQ(xmo_preload_movie(icon), 1) << "a listed icon";
    EXPECT_EQ(take_log(), Lines{});
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    Lines log = take_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "pair 7") << "the preloaded instance is taken over";
    // Answers 1 but sends nothing, because the shown object still uses the instance. Closing is
    // put off until that object is erased.
    EXPECT_EQ(xmo_unload_movie(static_cast<int32_t>(icon)), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pair 5"), 0);
    EXPECT_EQ(take_log(), Lines{}) << "the object still uses it";
    exobj_erase(icon, EXOBJ_KIND_DISPLAY);
    log = take_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "pair unload") << "unloaded before, it closes with its object";

    // The same steps with the last two swapped: the object goes first and the preload second. The
    // instance closes only when both have let go of it, so here the unload sends the closing
    // commands.
    ASSERT_EQ(xmo_preload_movie(icon), 1);
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    exobj_erase(icon, EXOBJ_KIND_DISPLAY);
    log = take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "pair 5"), 0) << "erased while listed, it stays open";
    EXPECT_EQ(xmo_unload_movie(static_cast<int32_t>(icon)), 1);
    EXPECT_EQ(take_log(), (Lines{"pair 5", "pair 6", "pair unload"}));
}

TEST_F(Xmo, UnloadingAllClosesEveryPreloadedMovie) {
    FROM_DRIVER_FOLDER("pair.xmo", "single.xmo");
    // Two movies belong to one driver and the third to another, which shows that unloading goes
    // across drivers.
    open_piece(R"({"root": {"type": "map", "children": [
        {"type": "movie", "title": "A", "external_movie": {"file": "C:\\clip.tma"}},
        {"type": "movie", "title": "B", "external_movie": {"file": "C:\\clip.tmbb"}},
        {"type": "movie", "title": "C", "external_movie": {"file": "C:\\clip.tmc"}}]}})");
    for (const char* title : {"A", "B", "C"}) ASSERT_EQ(xmo_preload_movie(by_title(title)), 1) << title;
    take_log();
    EXPECT_EQ(xmo_unload_all(), 1);
    const Lines log = take_log();
    // Counts are compared instead of whole logs, so the order in which the movies close is left
    // open.
    EXPECT_EQ(std::count(log.begin(), log.end(), "pair 5"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "single 5"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pair 6"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "single 6"), 1);
    EXPECT_EQ(xmo_unload_all(), 0) << "nothing left";
}

TEST_F(Xmo, AMovieFileWithoutAnExtensionCannotBeOpened) {
    FROM_DRIVER_FOLDER("pair.xmo");
    open_piece(external_clip("C:\\clip"));
    int answer = -1;
    std::vector<uint8_t> record = opened(by_title("Clip"), "clip", &answer);
    EXPECT_EQ(answer, XMO_NO_DRIVER);
    // The empty log shows that the refusal comes before any driver is loaded.
    EXPECT_EQ(take_log(), Lines{});
    EXPECT_EQ(xmo_preload_movie(by_title("Clip")), 0);
}

// Step messages while the driver says the movie has stopped, or plays on.
TEST_F(Xmo, SteppingHoldsLoopsAndEnds) {
    FROM_DRIVER_FOLDER("pair.xmo");
    open_piece(external_clip("C:\\clip.tma"));
    const NodeId icon = by_title("Clip");
    // A stopped movie that is not held has its loop count raised and then compared with the limit.
    // With limit 3, 1 becomes 2 and frames 3 to 9 are played again; with limit 2, 1 becomes 2 and
    // the movie is done. Limit 0 means no end, and the count stays 0. A held movie goes the other
    // way, from 2 to 1, and answers 0. A done movie stops and answers 1 even while the driver
    // still plays.
    struct Case {
        const char* name;
        const char* script;
        int32_t held, done;
        int16_t limit, loops;
        uint8_t flags;
        int32_t answer;
        Lines log;
        int16_t loops_after;
        int32_t done_after;
    } cases[] = {
        {"held", "stopped=1", 1, 0, 0, 0, 0, 0, {"pair 20", "pair 19 1", "pair 14"}, 0, 0},
        {"held, counted", "stopped=1", 1, 0, 3, 2, 0, 0, {"pair 20", "pair 19 1", "pair 14"}, 1, 0},
        {"done while playing", "", 0, 1, 0, 0, 0, 1, {"pair 20", "pair 19 1", "pair 14"}, 0, 1},
        {"loop limit reached", "stopped=1", 0, 0, 2, 2, 0, 1, {"pair 20", "pair 14"}, 3, 1},
        {"another pass", "stopped=1", 0, 0, 3, 1, 0, 0, {"pair 20", "pair 17 3", "pair 16 9,1"}, 2, 0},
        {"the last pass", "stopped=1", 0, 0, 2, 1, 0, 1, {"pair 20", "pair 14"}, 2, 1},
        {"endless", "stopped=1", 0, 0, 0, 0, 0, 0, {"pair 20", "pair 17 3", "pair 16 9,1"}, 0, 0},
        {"at the file's own rate", "stopped=1", 0, 0, 3, 1, MVO_HOLD, 0, {"pair 20", "pair 17 3", "pair 16 9,1"}, 2, 0},
        {"playing", "", 0, 0, 0, 0, 0, 0, {"pair 20"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the script of the case before, so that each movie is opened with the driver's
        // default answers.
        setenv("QUILLORA_XMO_SCRIPT", "", 1);
        int answer = 0;
        std::vector<uint8_t> record = opened(icon, "clip.tma", &answer);
        ASSERT_EQ(answer, 1);
        MovieFields f;
        // Reads the fields, changes some and writes them back, which keeps what the opening
        // stored. The case's flags are added to those already set for the same reason.
        mvo_read(record.data(), &f);
        // A range inside the movie's 20 frames, unlike the full 0 to 19, so the log proves that a
        // new pass takes its ends from the record.
        f.first = 3;
        f.last = 9;
        f.current = 5;
        f.held = c.held;
        f.done = c.done;
        f.loop_limit = c.limit;
        f.loops_done = c.loops;
        f.flags = static_cast<uint8_t>(f.flags | c.flags);
        mvo_write(record.data(), f);
        take_log();
        setenv("QUILLORA_XMO_SCRIPT", c.script, 1);
        DisplayMessage block{};
        EXPECT_EQ(xmo_handle_message(record.data(), DOB_MSG_STEP, &block), c.answer);
        EXPECT_EQ(take_log(), c.log);
        mvo_read(record.data(), &f);
        EXPECT_EQ(f.loops_done, c.loops_after);
        EXPECT_EQ(f.done, c.done_after);
        release(&record);
        take_log();
    }
}

TEST_F(Xmo, MouseAndKeysReachTheDriverOnlyWhenItWantsThem) {
    FROM_DRIVER_FOLDER("pair.xmo");
    // The point (15, 25) lies inside the record's bounds and is logged unchanged, not as (5, 5)
    // from their corner. Hover is what the hit test leaves in object_id: the driver's answer 4, -2
    // when the icon and the driver both have the option set, or -1 when the driver does not want
    // the mouse.
    struct Case {
        const char* script;
        bool option;
        Lines log;
        int32_t hover;
    } cases[] = {
        {"", false, {}, -1},
        {"mouse=1,answer=4", false, {"pair 27 15,25", "pair 33 15,25", "pair 36 15,25"}, 4},
        {"mouse=1,answer=4,option=1", true, {"pair 27 15,25", "pair 33 15,25", "pair 36 15,25"}, -2},
        {"keys=1", false, {"pair 37 65", "pair 40 65"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The option belongs to the icon, so each case opens a piece of its own and closes it at
        // the end.
        open_piece(external_clip("C:\\clip.tma", c.option ? R"("driver_option": 1)" : R"("driver_option": 0)"));
        setenv("QUILLORA_XMO_SCRIPT", c.script, 1);
        int answer = 0;
        std::vector<uint8_t> record = opened(by_title("Clip"), "clip.tma", &answer);
        ASSERT_EQ(answer, 1);
        take_log();
        DisplayMessage block{};
        block.point = {15, 25};
        block.key = 65;
        xmo_handle_message(record.data(), DOB_MSG_MOUSE_DOWN, &block);
        // The same message with code 2 reaches the driver as command 33 instead of 27. The code is
        // set back to 0 before the hit test.
        block.code = 2;
        xmo_handle_message(record.data(), DOB_MSG_MOUSE_DOWN, &block);
        block.code = 0;
        // Cleared first, so that the value checked afterwards was put there by the handler.
        block.object_id = 0;
        const int32_t over = xmo_handle_message(record.data(), DOB_MSG_INTERACTION_HIT, &block);
        EXPECT_EQ(block.object_id, c.hover);
        EXPECT_EQ(over, c.hover != 0 ? 1 : 0);
        xmo_handle_message(record.data(), DOB_MSG_KEY_DOWN, &block);
        xmo_handle_message(record.data(), DOB_MSG_CHAR, &block);
        EXPECT_EQ(take_log(), c.log);
        release(&record);
        take_log();
        close();
    }
}

TEST_F(Xmo, TheDriversAnswersAreBounded) {
    FROM_DRIVER_FOLDER("pair.xmo");
    open_piece(external_clip("C:\\clip.tma"));
    // Frame counts of 0 and -3 become 1, a negative height becomes 0, and the width is cut to the
    // screen's. The cut has to come before the value is narrowed: 100000 does not fit 16 bits and
    // would wrap to -31072.
    struct Case {
        const char* script;
        int32_t frames;
        int16_t width, height;
    } cases[] = {
        {"frames=0,width=100000,height=-5", 1, static_cast<int16_t>(win::GetSystemMetrics(win::SM_CXSCREEN)), 0},
        {"frames=-3,width=64,height=48", 1, 64, 48},
        {"frames=7", 7, 40, 30},
    };
    for (const Case& c : cases) {
        setenv("QUILLORA_XMO_SCRIPT", c.script, 1);
        int answer = 0;
        std::vector<uint8_t> record = opened(by_title("Clip"), "clip.tma", &answer);
        ASSERT_EQ(answer, 1) << c.script;
        int16_t width = 0, height = 0;
        int32_t frames = 0;
        xmo_movie_size(record.data(), &width, &height, &frames);
        EXPECT_EQ(frames, c.frames) << c.script;
        EXPECT_EQ(width, c.width) << c.script;
        EXPECT_EQ(height, c.height) << c.script;
        MovieFields f;
        mvo_read(record.data(), &f);
        // The last frame counts from 0, so the smallest allowed length, 1, gives 0 and a length of
        // 7 gives 6.
        EXPECT_EQ(f.last_frame, c.frames - 1) << c.script;
        release(&record);
    }
}

TEST_F(Xmo, GetMovieInstanceAsksThePreloadedMovieFirst) {
    FROM_DRIVER_FOLDER("pair.xmo");
    open_piece(external_clip("C:\\clip.tma"));
    const NodeId icon = by_title("Clip");
    EXPECT_EQ(xmo_get_movie_instance(icon), 0) << "nothing open";
    setenv("QUILLORA_XMO_SCRIPT", "value=77", 1);
    ASSERT_EQ(xmo_preload_movie(icon), 1);
    ASSERT_EQ(exmov_show_movie(icon), EXMOV_STARTED);
    take_log();
    // The preloaded movie and the shown one are the same instance here, so a single command 26
    // must be enough.
    EXPECT_EQ(xmo_get_movie_instance(icon), 77);
    EXPECT_EQ(take_log(), Lines{"pair 26"}) << "asked once, of the preloaded movie";
    // Answers 0 while the object uses the movie, but the preload is given up all the same: the
    // erase that follows unloads the driver, which it would not do for an icon still listed.
    EXPECT_EQ(xmo_unload_movie(-1), 0) << "its object uses it";
    exobj_erase(icon, EXOBJ_KIND_DISPLAY);
    const Lines log = take_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "pair unload");
}

} // namespace
