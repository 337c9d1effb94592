// The time-limit clock: the inactivity time-out on the manual clock with the kernel of a
// builder-made piece, its saved block, TimeOutLimit, and the countdown face.
#include "kernel_fixture.h"

#include "base/bytes.h"
#include "base/task.h"
#include "engine/exclock.h"
#include "engine/exdec.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "expr/sv.h"
#include "platform/backend/backend.h"
#include "platform/screen.h"
#include "present/scr.h"
#include "shell/shell.h"

#include <algorithm>
#include <vector>

using namespace engine_test;

namespace {

// Tests two users of the clock module: the inactivity time-out, which leaves for an icon when no
// input comes, and the countdown clocks that belong to icons. Time passes only when the manual
// clock is advanced, after which the due tasks are run; what happened is read from trace lines,
// the kernel's state or the pixels on the screen. The window and the host stand at file scope,
// since the host reaches the window through a plain function and is itself handed over by address.
win::HWND clock_window = nullptr;
win::HWND the_clock_window() { return clock_window; }
ExHost clock_host;

const char* two_calcs = R"({"root": {"type": "map", "children": [
    {"type": "calc", "title": "A"}, {"type": "calc", "title": "T"}]}})";

class Clock : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        clock_window = make_window("ClockTestWindow", plain_proc);
        ASSERT_NE(clock_window, nullptr);
        // Copies the host that the kernel fixture set up and replaces only its presentation
        // window, so the other entries go on working as before.
        clock_host = ex_host();
        clock_host.presentation_window = the_clock_window;
        ex_set_host(&clock_host);
        win::backend::advance_manual_clock(1000);
        program_start();
    }
    // The clock module's program start: its object class and its system variables.
    static void program_start() {
        ModuleMessage m{};
        m.message = EX_MSG_PROGRAM_START;
        ex_send_module(18, &m);
    }
    void TearDown() override {
        // The time-out belongs to the clock module and not to the fixture, so it is stopped here
        // before the kernel goes; otherwise it could run on into the next test.
        exclock_stop_timeout();
        KernelTest::TearDown();
        clock_window = nullptr;
    }
    // Advances in steps of 10 ms and runs the due tasks after each, so a task runs at most 10 ms
    // late. A length that is no multiple of 10 is rounded up: 15 gives two steps, 20 ms.
    void tick(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            win::backend::advance_manual_clock(10);
            task_run_due(EXTASK_EVENT_MASK);
        }
    }
    // Counts the lines that begin with the given text; a match further along a line does not
    // count.
    size_t count_lines(const std::vector<std::string>& lines, const std::string& start) {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }
    // The text after the number also closes it: "jump to 1 flags 3" cannot match a jump to icon
    // 12, as the bare "jump to 1" would.
    std::string jump_line(NodeId icon) { return "jump to " + std::to_string(nd_number_of(icon)) + " flags 3"; }
};

TEST_F(Clock, TheTimeOutJumpsOnceAfterItsLimitWithoutInput) {
    open(two_calcs);
    const NodeId t = by_title("T");
    exclock_set_timeout_seconds(2.0);
    // The time-out needs both a limit and an icon, and may get them in either order; here the
    // limit comes first and nothing runs until the icon is set.
    EXPECT_FALSE(exclock_timeout_running()) << "no icon yet";
    exclock_set_timeout_icon(t);
    EXPECT_TRUE(exclock_timeout_armed());
    EXPECT_TRUE(exclock_timeout_running());
    start_trace();
    // The jump is expected between 1930 and 1960 ms, a little before the full 2000 ms, so the two
    // ticks close in on it from both sides.
    tick(1930);
    EXPECT_EQ(count_lines(take_trace(), "jump to"), 0u);
    start_trace();
    tick(30);
    const std::vector<std::string> lines = take_trace();
    EXPECT_EQ(count_lines(lines, jump_line(t)), 1u);
    EXPECT_FALSE(exclock_timeout_running());
    EXPECT_EQ(exclock_timeout_limit(), 0.0) << "the time-out fires once per setting";
    start_trace();
    // Starting again has no effect, because firing has set the limit back to 0; a new limit is
    // needed for another time-out.
    exclock_start_timeout();
    tick(5000);
    EXPECT_EQ(count_lines(take_trace(), "jump to"), 0u);
}

TEST_F(Clock, AReturningIconIsCalledInsteadOfJumpedTo) {
    open(two_calcs);
    const NodeId t = by_title("T");
    // The icon's branching decides how it is reached: with the return branching the trace shows a
    // call that names where it came from, and no jump.
    exdata_set_branching(t, EXDATA_BRANCH_RETURN);
    exclock_set_timeout_icon(t);
    exclock_set_timeout_seconds(0.5);
    start_trace();
    tick(500);
    const std::vector<std::string> lines = take_trace();
    EXPECT_EQ(count_lines(lines, "call " + std::to_string(nd_number_of(t)) + " from"), 1u);
    EXPECT_EQ(count_lines(lines, "jump to"), 0u);
}

TEST_F(Clock, InputRestartsTheTimeOut) {
    open(two_calcs);
    const NodeId t = by_title("T");
    exclock_set_timeout_icon(t);
    exclock_set_timeout_seconds(1.0);
    start_trace();
    tick(800);
    win::MSG key{};
    key.hwnd = clock_window;
    key.message = win::WM_KEYUP;
    key.wParam = 'A';
    // The key goes through the shell's dispatch, the way real input arrives, and not straight to
    // the clock. Without a restart the second 800 ms would pass the limit of 1000 ms; with it the
    // count reaches 1000 only during the last 300.
    shell_dispatch_message(&key);
    EXPECT_TRUE(exclock_timeout_running());
    tick(800);
    EXPECT_EQ(count_lines(take_trace(), "jump to"), 0u) << "the key counted as activity";
    start_trace();
    tick(300);
    EXPECT_EQ(count_lines(take_trace(), jump_line(t)), 1u);
}

TEST_F(Clock, SettingTheLimitToZeroStopsTheTimeOutAndANewIconOnlyReplacesTheOld) {
    open(two_calcs);
    const NodeId a = by_title("A"), t = by_title("T");
    exclock_set_timeout_icon(a);
    exclock_set_timeout_seconds(1.0);
    tick(500);
    // The new icon takes over 500 ms of a 1000 ms count, so the next 500 ms must bring the jump,
    // and to T instead of A.
    exclock_set_timeout_icon(t);
    EXPECT_TRUE(exclock_timeout_running()) << "replacing the icon keeps the running time";
    start_trace();
    tick(500);
    EXPECT_EQ(count_lines(take_trace(), jump_line(t)), 1u);
    // Both settings are made again because the jump above has used up the limit.
    exclock_set_timeout_icon(t);
    exclock_set_timeout_seconds(1.0);
    EXPECT_TRUE(exclock_timeout_running());
    exclock_set_timeout_seconds(0);
    EXPECT_FALSE(exclock_timeout_running());
    // The pair 1, 1 names the time-out's task; the task of a countdown clock carries its icon's id
    // and 0 instead.
    EXPECT_EQ(extask_exists(EXTASK_CLOCK, 1, 1), 0);
    start_trace();
    tick(3000);
    EXPECT_EQ(count_lines(take_trace(), "jump to"), 0u);
}

TEST_F(Clock, APausedRunDoesNotArmTheTimeOut) {
    open(two_calcs);
    // Running is switched off before the icon and the limit are set, so both settings arrive
    // during the pause and must not start a count.
    ex_set_running(0);
    exclock_set_timeout_icon(by_title("T"));
    exclock_set_timeout_seconds(1.0);
    EXPECT_FALSE(exclock_timeout_armed());
    EXPECT_FALSE(exclock_timeout_running());
}

TEST_F(Clock, TheSavedBlockCarriesTheTimeOutAndARestoreCountsAfresh) {
    open(two_calcs);
    const NodeId t = by_title("T");
    exclock_set_timeout_icon(t);
    exclock_set_timeout_seconds(1.0);
    uint8_t block[EXCLOCK_BLOCK_SIZE];
    ModuleMessage m{};
    m.message = EX_MSG_SAVE;
    m.block = block;
    m.block_size = EXCLOCK_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(18, &m), 0);
    EXPECT_EQ(get_le32(block), t);
    // The block holds the limit in whole milliseconds, so 1.0 second is saved as 1000.
    EXPECT_EQ(get_le32(block + 4), 1000u);
    EXPECT_EQ(get_le32(block + 8), 1u);
    EXPECT_EQ(get_le32(block + 12), 1u);
    m.message = EX_MSG_RESTORE;
    // The block reaches at least to byte 16, as the word at offset 12 shows, so a size of 12 must
    // be refused before the proper restore.
    m.block_size = 12;
    EXPECT_EQ(ex_send_module(18, &m), EX_ERR_MISMATCH);
    m.block_size = EXCLOCK_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(18, &m), 0);
    // The task comes back through module 3, due at once; its first run only starts the count.
    extask_cancel(EXTASK_CLOCK, 1, 1);
    extask_schedule(EXTASK_CLOCK, 1, 1, 1000);
    start_trace();
    tick(10);
    EXPECT_EQ(count_lines(take_trace(), "jump to"), 0u);
    start_trace();
    tick(1000);
    EXPECT_EQ(count_lines(take_trace(), jump_line(t)), 1u);
}

TEST_F(Clock, TimeOutLimitReadsAndSetsSeconds) {
    open(two_calcs);
    Value v;
    ev_make_real_value(2.5, &v);
    sv_set_value(0, 8329, 0, &v);
    EXPECT_DOUBLE_EQ(exclock_timeout_limit(), 2.5);
    Value out;
    sv_get_value(0, 8329, 0, &out);
    EXPECT_DOUBLE_EQ(out.u.real, 2.5);
    ev_make_real_value(-4, &v);
    sv_set_value(0, 8329, 0, &v);
    // A negative limit is stored as 0, which means no time-out.
    EXPECT_EQ(exclock_timeout_limit(), 0.0);
    ev_make_real_value(1e12, &v);
    sv_set_value(0, 8329, 0, &v);
    // The limit is kept as a signed 32-bit number of milliseconds, so a huge value stops at
    // 2147483647 ms, read back as 2147483.647 seconds.
    EXPECT_DOUBLE_EQ(exclock_timeout_limit(), 2147483.647);
}

TEST_F(Clock, TheTimeLimitVariablesAreBuiltByTheClocksProgramStart) {
    const SvProcs none[] = {{SV_TIME_REMAINING, nullptr, nullptr}, {SV_TIME_OUT_LIMIT, nullptr, nullptr}};
    // Registers both variables without procedures, which undoes what the fixture's program start
    // did. The limit itself is set through the module's own function and survives, so the second
    // program start makes 2.5 readable again.
    sv_register_procs(none, 2);
    exclock_set_timeout_seconds(2.5);
    Value out;
    sv_get_value(0, SV_TIME_OUT_LIMIT, 0, &out);
    EXPECT_EQ(out.u.real, 0.0) << "without the clock the variable is not built";
    EXPECT_FALSE(sv_is_built(SV_TIME_REMAINING));
    program_start();
    EXPECT_TRUE(sv_is_built(SV_TIME_REMAINING));
    sv_get_value(0, SV_TIME_OUT_LIMIT, 0, &out);
    EXPECT_DOUBLE_EQ(out.u.real, 2.5);
}

TEST(ClockInterval, ALimitGivesItsTaskPeriod) {
    struct Case {
        // The interval is the limit divided by 128 without the remainder, kept within 1 and 10000.
        // So 256 gives 2 and 12800 gives 100; 100 gives 0 and is raised to 1; 1280128 gives 10001
        // and is cut to 10000.
        int32_t limit, interval;
    } cases[] = {{256, 2}, {2000000, 10000}, {1280127, 10000}, {1280128, 10000}, {100, 1}, {0, 1}, {12800, 100}};
    for (const Case& c : cases) EXPECT_EQ(exclock_interval(c.limit), c.interval) << c.limit;
}

TEST(ClockFace, TheSectorRunsCounterClockwiseFromTwelve) {
    const win::POINT c{50, 50};
    struct Case {
        Fixed f;
        // With radius 11 around (50, 50) and y growing downwards, a quarter ends at 9 o'clock and
        // a half at 6 o'clock. The full turn ends slightly right of 12 o'clock, so its end does
        // not fall on the starting point.
        win::POINT end;
    } cases[] = {{0, {50, 39}}, {FIX_ONE / 4, {39, 49}}, {FIX_ONE / 2, {49, 61}}, {FIX_ONE, {52, 39}}};
    for (const Case& k : cases) {
        const win::POINT e = exclock_sector_end(c, 11, k.f);
        EXPECT_NEAR(e.x, k.end.x, 1) << k.f;
        EXPECT_NEAR(e.y, k.end.y, 1) << k.f;
    }
    EXPECT_EQ(exclock_sector_end(c, 11, 0).x, 50);
    EXPECT_EQ(exclock_sector_end(c, 11, 0).y, 39);
}

// Members are initialised in the order of their declaration, and the old object needs both the
// context and the bitmap, so the order of these three must stay.
struct Canvas {
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HBITMAP bitmap = win::CreateBitmap(40, 40, 1, 32, nullptr);
    win::HGDIOBJ old = win::SelectObject(dc, bitmap);
    Canvas() { win::PatBlt(dc, 0, 0, 40, 40, win::WHITENESS); }
    ~Canvas() {
        // The old bitmap goes back first, because a bitmap must not be deleted while it is
        // selected into a context.
        win::SelectObject(dc, old);
        win::DeleteObject(bitmap);
        win::DeleteDC(dc);
    }
    bool white(int x, int y) const { return (win::GetPixel(dc, x, y) & 0xFFFFFF) == 0xFFFFFF; }
};

TEST(ClockFace, ElapsedTimeTurnsTheDialWhiteAndAnExpiredClockShowsItsHand) {
    // The probes lie 5 or 6 pixels from the centre on both axes, so each falls well inside one
    // quarter and not on a line between two.
    const win::RECT bounds{3, 3, 37, 37};  // centre (20, 20)
    {
        Canvas k;
        exclock_draw_face(k.dc, &bounds, 0);
        EXPECT_FALSE(k.white(20, 20));
        EXPECT_FALSE(k.white(15, 14));
        EXPECT_TRUE(k.white(1, 1)) << "outside the dial";
    }
    {
        Canvas k;
        exclock_draw_face(k.dc, &bounds, FIX_ONE / 4);
        EXPECT_TRUE(k.white(15, 14)) << "the quarter from 12 to 9 o'clock has passed";
        EXPECT_FALSE(k.white(25, 14));
        EXPECT_FALSE(k.white(15, 26));
        EXPECT_FALSE(k.white(20, 34)) << "the dial's rim beyond the face";
    }
    {
        Canvas k;
        // One unit past the full turn is already an expired clock: the whole face has turned white
        // and only the hand stays dark, so the pixel at (20, 14) is dark and the one 2 pixels to
        // its right is white.
        exclock_draw_face(k.dc, &bounds, FIX_ONE + 1);
        EXPECT_TRUE(k.white(25, 14));
        EXPECT_TRUE(k.white(15, 26));
        EXPECT_FALSE(k.white(20, 14)) << "the hand from the centre to 12 o'clock";
        EXPECT_TRUE(k.white(22, 14));
    }
}

} // namespace

namespace {

// A Decision whose path waits for a key, a Wait that waits for a key (with a clock
// position), and an Interaction with one child.
const char* clocked = R"({"root": {"type": "map", "children": [
    {"type": "decision", "title": "D", "children": [{"type": "wait", "title": "P", "variable": "40"}]},
    {"type": "wait", "title": "W", "variable": "40", "group": [{"tag": 7, "u16": [100, 80]}]},
    {"type": "interaction", "title": "I", "children": [{"type": "calc", "title": "R"}]}]}})";

// Adds icons that can own countdown clocks. Most tests here start a clock by hand and put the
// kernel into its waiting state themselves, so they depend on no icon's own settings.
class ClockObjects : public Clock {
  protected:
    void SetUp() override {
        Clock::SetUp();
        begin(clocked);
    }
    // Opens the piece with engine objects and the clock class in place.
    void begin(const char* json) {
        open(json);
        EXPECT_TRUE(exobj_init());
        // Runs the program start a second time, after exobj_init, so that the clock's class is
        // registered with the objects just set up.
        program_start();
    }
    void TearDown() override {
        // Frees the presentation list, where a test may have left a clock, before the kernel and
        // the piece are taken down.
        dml_free(dob_presentation_list());
        Clock::TearDown();
    }
    // Steps the kernel until it waits.
    void run_until_waiting() {
        // The bound of 200 steps turns a piece that never waits into a failed check instead of an
        // endless loop. If the kernel waits already, no step is made.
        for (int i = 0; i < 200 && exk_state()->state != EXK_WAIT; ++i) exk_step();
        ASSERT_EQ(exk_state()->state, EXK_WAIT);
    }
};

// A shown clock of W (its square (83, 63)-(117, 97)) in a presentation window at the
// screen's corner.
class ShownClock : public ClockObjects {
  protected:
    void SetUp() override {
        ClockObjects::SetUp();
        // The window lies at the screen's corner and has no frame, so its coordinates equal those
        // of the screen and the square can be used for both.
        window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                      nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        win::UpdateWindow(window);
        scr_attach_window(window);
        const win::RECT whole{0, 0, 300, 200};
        scr_invalidate_rect(&whole, 2);
        // Paints the whole window now, so that the pixels a test takes as background are final
        // before the clock is drawn.
        scr_refresh();
    }
    void TearDown() override {
        // The screen module lets go of the window before it is destroyed.
        scr_detach_window();
        win::DestroyWindow(window);
        ClockObjects::TearDown();
    }
    // The colours of the square's pixels on the screen.
    std::vector<win::COLORREF> shown() const {
        std::vector<win::COLORREF> out;
        for (int y = square.top; y < square.bottom; ++y)
            for (int x = square.left; x < square.right; ++x) out.push_back(win::screen_pixel(x, y));
        return out;
    }
    // The square as the face at the fraction draws it over the background.
    std::vector<win::COLORREF> face(const std::vector<win::COLORREF>& background, Fixed fraction) const {
        const int w = square.right - square.left, h = square.bottom - square.top;
        win::HDC dc = win::CreateCompatibleDC(nullptr);
        win::HBITMAP bitmap = win::CreateBitmap(w, h, 1, 32, nullptr);
        win::HGDIOBJ old = win::SelectObject(dc, bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) win::SetPixel(dc, x, y, background[static_cast<size_t>(y * w + x)]);
        // Shifts the origin so that the square's corner (83, 63) falls on the bitmap's (0, 0); the
        // face can then be drawn with its real bounds. The origin is set back before the pixels
        // are read from (0, 0).
        win::SetWindowOrgEx(dc, square.left, square.top, nullptr);
        exclock_draw_face(dc, &square, fraction);
        win::SetWindowOrgEx(dc, 0, 0, nullptr);
        std::vector<win::COLORREF> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(win::GetPixel(dc, x, y) & 0xFFFFFF);
        win::SelectObject(dc, old);
        win::DeleteObject(bitmap);
        win::DeleteDC(dc);
        return out;
    }
    win::HWND window = nullptr;
    // Reaches 17 pixels to each side of (100, 80), the position that W's group gives.
    const win::RECT square{83, 63, 117, 97};
};

// The countdown's task draws only the clock's own square, and only when the face it shows
// changes: it sleeps through the runs that would draw the same pixels again, and still
// shows every face no later than its next run would have, and ends the wait on time.
TEST_F(ShownClock, TheCountdownDrawsOnlyItsSquareAndOnlyWhenItsFaceChanges) {
    const NodeId w = by_title("W");
    exk_set_current(w);
    exk_set_state(EXK_WAIT);
    constexpr int32_t limit = 12800;  // the task's interval is 100 ms: a run every 50 ms
    const int32_t period = task_period(exclock_interval(limit));
    ASSERT_EQ(period, 50);
    // Taken before the clock starts, since afterwards the square already shows a face.
    const std::vector<win::COLORREF> background = shown();
    ASSERT_EQ(exclock_start_clock(w, limit, 1, 0), 1);
    // Discards what starting the clock has drawn, so the loop sees only the drawing of the task's
    // runs.
    win::screen_take_touched();
    int drawn = 0, woken = 0, checked = 0;
    uint32_t due = 0;
    ASSERT_TRUE(task_next_due(EXTASK_EVENT_MASK, &due));
    // Stops 100 ms before the limit, so the clock still runs at every check; the tick of 200 ms
    // after the loop then carries it past the end.
    for (int32_t t = 10; t <= limit - 100; t += 10) {
        tick(10);
        uint32_t next = 0;
        ASSERT_TRUE(task_next_due(EXTASK_EVENT_MASK, &next)) << t;
        // A changed due time means that the task has run and set itself a new one, so this counts
        // the runs without looking inside the task.
        woken += next != due;
        due = next;
        const std::vector<win::RECT> touched = win::screen_take_touched();
        drawn += !touched.empty();
        for (const win::RECT& r : touched)
            EXPECT_TRUE(r.left >= square.left && r.top >= square.top && r.right <= square.right && r.bottom <= square.bottom)
                << t << ": " << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
        if (t % 50 != 0) continue;
        // The face shown is one of the last run's time (a period and a tick) until now.
        const int32_t elapsed = limit - exclock_time_remaining(w);
        const std::vector<win::COLORREF> on_screen = shown();
        bool recent = false;
        // Tries every elapsed time from now back to 60 ms ago, one period of 50 and one tick of
        // 10, and accepts the picture if the face of one of them matches. Near the start the time
        // is held at 0.
        for (int32_t back = 0; back <= period + 10 && !recent; ++back)
            recent = on_screen == face(background, fix_div(std::max(0, elapsed - back), limit));
        EXPECT_TRUE(recent) << "at " << t << " ms";
        ++checked;
    }
    EXPECT_GT(checked, 200);
    // The limit holds 256 periods of 50 ms; both drawings and runs must stay below a third of
    // that, 85.
    const int runs = limit / period;
    EXPECT_GT(drawn, 10) << "the face turns";
    EXPECT_LT(drawn, runs / 3) << "a face that looks the same is not drawn again";
    EXPECT_LT(woken, runs / 3) << "the task sleeps through runs that would draw the same face";
    EXPECT_EQ(exk_state()->state, EXK_WAIT);
    tick(200);
    EXPECT_NE(exk_state()->state, EXK_WAIT) << "the wait ends when the clock runs out";
}

// Each face change is shown by the run of the countdown's task that falls due first once
// the face has changed: not a run later, and no run wakes to find the face as it was. The
// runs the task sleeps through are counted from the due time the task list gives the run
// after them; here every run comes exactly when it is due.
TEST_F(ShownClock, EachFaceChangeIsShownByTheFirstRunDueAfterIt) {
    const NodeId w = by_title("W");
    exk_set_current(w);
    exk_set_state(EXK_WAIT);
    constexpr int32_t limit = 12800;
    const int32_t period = task_period(exclock_interval(limit));
    const std::vector<win::COLORREF> background = shown();
    ASSERT_EQ(exclock_start_clock(w, limit, 1, 0), 1);
    std::vector<win::COLORREF> before = background;
    uint32_t due = 0;
    ASSERT_TRUE(task_next_due(EXTASK_EVENT_MASK, &due));
    int runs = 0;
    for (int32_t t = 1; t <= limit - 200; ++t) {
        // Steps of 1 ms make each run come exactly at its due time, so the elapsed time read after
        // it is the run's own.
        win::backend::advance_manual_clock(1);
        task_run_due(EXTASK_EVENT_MASK);
        uint32_t next = 0;
        ASSERT_TRUE(task_next_due(EXTASK_EVENT_MASK, &next)) << t;
        if (next == due) continue;
        due = next;
        const int32_t elapsed = limit - exclock_time_remaining(w);
        const std::vector<win::COLORREF> now = shown();
        EXPECT_TRUE(now == face(background, fix_div(elapsed, limit))) << "the face of the run's own time, at " << elapsed;
        EXPECT_TRUE(now != before) << "a run that leaves the face as it was is slept through, at " << elapsed;
        // The first run is left out because the picture before it is the bare background or the
        // starting face, not one shown by an earlier run of this loop.
        if (runs > 0) {
            // If the face 50 ms earlier still equals the previous picture, no earlier run could
            // have shown the change, so the task has not slept too long.
            EXPECT_TRUE(face(background, fix_div(elapsed - period, limit)) == before)
                << "the run due a period earlier would have shown the change already, at " << elapsed;
        }
        before = now;
        ++runs;
    }
    EXPECT_GT(runs, 10) << "the face turns";
    EXPECT_LT(runs, limit / period / 3) << "the task sleeps through the runs that show the same face";
}

TEST_F(ClockObjects, AClockIsAKindFiveObjectWhoseTaskPeriodFollowsItsLimit) {
    const NodeId w = by_title("W");
    ASSERT_EQ(exclock_start_clock(w, 2560, 1, 0), 1);
    EXPECT_EQ(exobj_exists(w, EXCLOCK_KIND), 1);
    // A second start reports success as well, yet the clock that exists stays the only one.
    EXPECT_EQ(exclock_start_clock(w, 9000, 1, 0), 1) << "an icon keeps its one clock";
    EXPECT_EQ(extask_exists(EXTASK_CLOCK, static_cast<int32_t>(w), 0), 1);
    win::RECT r{};
    ASSERT_EQ(exobj_get_rect(w, EXCLOCK_KIND, &r), 1);
    EXPECT_EQ(r.left, 83);
    EXPECT_EQ(r.top, 63);
    EXPECT_EQ(r.right, 117);
    EXPECT_EQ(r.bottom, 97);
    NodeId hit = 0;
    int16_t kind = -1;
    // The point is 8 pixels off on each axis, about 11.3 from the centre (100, 80), and hits; the
    // one below is 9 off on each, about 12.7, and misses, though both lie inside the square.
    EXPECT_EQ(exobj_hit_test({108, 88}, 0, 0, &hit, &kind), 1) << "within 12 pixels of the centre";
    EXPECT_EQ(hit, w);
    EXPECT_EQ(exobj_hit_test({109, 89}, 0, 0, &hit, &kind), 0);
    exobj_erase(w, EXCLOCK_KIND);
    EXPECT_EQ(extask_exists(EXTASK_CLOCK, static_cast<int32_t>(w), 0), 0) << "erasing cancels the task";
}

TEST_F(ClockObjects, AWaitEndsWhenItsClockRunsOutOnTheVirtualClock) {
    const NodeId w = by_title("W");
    exk_set_current(w);
    exk_set_state(EXK_WAIT);
    ASSERT_EQ(exclock_start_clock(w, 1000, 0, 0), 1);
    tick(950);
    EXPECT_EQ(exk_state()->state, EXK_WAIT);
    EXPECT_GT(exclock_time_remaining(w), 0);
    tick(60);
    EXPECT_NE(exk_state()->state, EXK_WAIT) << "the Wait was told its time ran out";
    EXPECT_EQ(exobj_exists(w, EXCLOCK_KIND), 0) << "the Wait erased its clock";
    // An icon whose clock is gone has 0 left, the same answer as for one that has run out.
    EXPECT_EQ(exclock_time_remaining(w), 0);
}

TEST_F(ClockObjects, ADecisionTakesItsTimeOutWhenItsClockRunsOut) {
    run_until_waiting();
    const NodeId d = by_title("D");
    ASSERT_EQ(exk_state()->current, static_cast<int32_t>(by_title("P")));
    // The clock belongs to the Decision while its child P is the current icon, so running out must
    // take the run out of the path and back to D.
    ASSERT_EQ(exclock_start_clock(d, 500, 0, 0), 1);
    start_trace();
    tick(520);
    EXPECT_EQ(count_lines(take_trace(), "jump to " + std::to_string(nd_number_of(d))), 1u);
    EXPECT_TRUE(exbr_get_flag(d, EXBR_TIME_EXPIRED));
    // The Decision finishes without another path.
    run(200);
    EXPECT_EQ(exdec_expired_marker(), 0u);
    EXPECT_NE(exk_state()->current, static_cast<int32_t>(by_title("P")));
}

TEST_F(ClockObjects, ASuspendedClockStandsAndTimeRemainingTakesTheSmallestOfTheChildren) {
    const NodeId i = by_title("I"), r = by_title("R"), w = by_title("W");
    ASSERT_EQ(exclock_start_clock(i, 5000, 0, 0), 1);
    ASSERT_EQ(exclock_start_clock(r, 2000, 0, 1), 1);
    tick(500);
    EXPECT_NEAR(exclock_time_remaining(i), 1500, 20);
    Value out;
    sv_get_value(i, SV_TIME_REMAINING, i, &out);
    EXPECT_NEAR(out.u.real, 1.5, 0.02) << "TimeRemaining in seconds";
    ASSERT_EQ(exclock_start_clock(w, 1000, 0, 0), 1);
    exk_set_current(w);
    exk_set_state(EXK_WAIT);
    exclock_suspend(w);
    // R's 2000 ms run out during this tick, yet the wait at W must hold. I's 5000 ms are not
    // reached before the test ends, so only W's own clock can end the wait after the resume.
    tick(3000);
    EXPECT_EQ(exk_state()->state, EXK_WAIT) << "the time stands while suspended";
    EXPECT_NEAR(exclock_time_remaining(w), 1000, 20);
    exclock_resume(w);
    tick(1010);
    EXPECT_NE(exk_state()->state, EXK_WAIT);
}

TEST_F(ClockObjects, PausedChildClocksNeverFireAndARestartRunsTheLimitAgain) {
    const NodeId i = by_title("I"), r = by_title("R");
    ASSERT_EQ(exclock_start_clock(r, 300, 0, 0), 1);
    exclock_pause_children(i);
    // The check for the task comes after a tick, which gives the paused clock's task time to run
    // and end. The remaining time stays at the full 300 ms.
    tick(50);
    EXPECT_EQ(extask_exists(EXTASK_CLOCK, static_cast<int32_t>(r), 0), 0) << "a paused clock ends its task";
    EXPECT_EQ(exclock_time_remaining(i), 300);
    exclock_restart_clock(r, 800, 1);
    EXPECT_EQ(extask_exists(EXTASK_CLOCK, static_cast<int32_t>(r), 0), 1);
    // After 400 ms of the new 800 the clock has 400 left; on its old limit of 300 it would already
    // have run out.
    tick(400);
    EXPECT_NEAR(exclock_time_remaining(i), 400, 20);
}

} // namespace

namespace {

// Settings in seconds: a Wait of 1.5 s, and a Decision whose path waits for a key with a
// time limit of 0.8 s, then one with a limit of 0 (no limit).
const char* timed = R"({"root": {"type": "map", "children": [
    {"type": "wait", "title": "W", "options": {"time": 1.5}},
    {"type": "decision", "title": "D", "options": {"time_limit": 0.8},
     "children": [{"type": "wait", "title": "P", "options": {"key": true}}]},
    {"type": "decision", "title": "Z", "options": {"time_limit": 0},
     "children": [{"type": "wait", "title": "Q", "options": {"key": true}}]}]}})";

class TimedIcons : public ClockObjects {
  protected:
    void SetUp() override {
        // Calls the set-up of Clock and not of ClockObjects, which would open the other piece
        // first; begin then opens this one with the objects and the clock class.
        Clock::SetUp();
        begin(timed);
    }
    NodeId current() { return static_cast<NodeId>(exk_state()->current); }
};

TEST_F(TimedIcons, AWaitWithATimeAndADecisionWithALimitEndOnTheVirtualClock) {
    run_until_waiting();
    ASSERT_EQ(current(), by_title("W"));
    EXPECT_EQ(exobj_exists(by_title("W"), EXCLOCK_KIND), 1);
    // Here the icons start their clocks themselves from their settings. 1400 ms is short of the
    // Wait's 1500, and even further kernel steps must not end it; the next 150 ms pass the limit.
    tick(1400);
    run(50);
    EXPECT_EQ(current(), by_title("W"));
    tick(150);
    run_until_waiting();
    ASSERT_EQ(current(), by_title("P")) << "the Wait ended; the Decision's path waits";
    // Passes the Decision's limit of 800 ms while P still waits for a key, so only the time limit
    // can have ended the path.
    tick(850);
    run_until_waiting();
    EXPECT_TRUE(exbr_get_flag(by_title("D"), EXBR_TIME_EXPIRED));
    ASSERT_EQ(current(), by_title("Q")) << "the Decision finished without another path";
    EXPECT_EQ(exobj_exists(by_title("Z"), EXCLOCK_KIND), 0) << "a limit of 0 starts no clock";
}

} // namespace
