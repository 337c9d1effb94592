// The kernel's walk through a run of Calc icons in one call, held against the step
// machine taking one state a step (exk_step, or the walk with the services' steps_on
// answering 0): the same trace, variables, run flags, icon log, trigger calls and end
// state, whatever the calculations do; and under the idle runner, the same steps between
// its tasks and messages.
#include "base/trace.h"
#include "engine/exdata.h"
#include "engine/exsysfn.h"
#include "engine/extrig.h"
#include "exec_fixture.h"
#include "expr/ev_value.h"
#include "expr/varstore.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace engine_test;

namespace {

constexpr int16_t WATCH_SLOT = 1100;

// What a trigger's call saw: the watching icon, the value and where the kernel stood.
std::vector<std::string> trigger_calls;

void record_trigger(NodeId icon, int16_t, Value* value) {
    Value copy;
    ev_copy_value(&copy, value);
    ev_convert_value(&copy, VT_INTEGER);
    const KernelState* ks = exk_state();
    char title[32];
    nd_title(icon, title, sizeof title);
    trigger_calls.push_back(std::string(title) + "=" + std::to_string(copy.u.integer) + " at " +
                            std::to_string(nd_number_of(static_cast<NodeId>(ks->current))) + "/" +
                            std::to_string(ks->state));
    trace(TraceChannel::kernel, "trigger %s", trigger_calls.back().c_str());
}

// All that a run leaves behind.
struct RunRecord {
    Lines trace;
    std::vector<std::string> triggers;
    std::vector<int32_t> variables;
    std::vector<uint8_t> run_flags;
    std::vector<NodeId> log;
    int32_t current, state, type;
    NodeId sv_icon;
    bool operator==(const RunRecord&) const = default;
};

void PrintTo(const RunRecord& r, std::ostream* os) {
    for (const std::string& line : r.trace) *os << "\n  " << line;
    for (const std::string& call : r.triggers) *os << "\n  trigger " << call;
    *os << "\n  at " << r.current << " state " << r.state;
}

class CalcRun : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        // The program's start: the engine's system functions (Quit and EraseIcon among
        // them, GoTo apart) and the modules' own, by which the variable store reports its
        // changes to the triggers.
        ex_init_program();
        exsysfn_register();
        trigger_calls.clear();
        extrig_set_handler(EXTRIG_MOTION, record_trigger);
    }
    void TearDown() override {
        exvar_set_change_hook(nullptr);
        extrig_set_handler(EXTRIG_MOTION, nullptr);
        ExecTest::TearDown();
    }
    // Opens the piece and arms the triggers of its icons W (on x), E (on the completion of
    // the icon "Done"), L (on the icon log) and N (on the notice of the icon "B1").
    void open_watched(const std::string& json) {
        open(json);
        for (const char* watcher : {"W", "E", "L", "N"})
            ASSERT_EQ(extrig_add(EXTRIG_MOTION, by_title(watcher), WATCH_SLOT, 0), 1) << watcher;
    }
    RunRecord record(const Lines& trace) {
        RunRecord r{trace, trigger_calls, {}, exdata_block(), {}, 0, 0, 0, exk_sv_icon()};
        for (const char* name : {"x", "y", "z", "n"}) r.variables.push_back(calc_value(name));
        for (int i = 0; i <= 100; ++i) r.log.push_back(exk_get_logged_icon(i));
        const KernelState* ks = exk_state();
        r.current = ks->current;
        r.state = ks->state;
        r.type = ks->type;
        return r;
    }
    // Runs the piece to its end (or until it waits), with or without the walk through runs
    // of Calc icons, with or without the kernel trace.
    RunRecord run_piece(const std::string& json, bool runs, bool traced) {
        open_watched(json);
        trigger_calls.clear();
        if (traced) start_trace();
        run(10000, runs ? exk_walk : exk_step);
        const Lines trace = traced ? take_trace() : Lines{};
        RunRecord r = record(trace);
        exk_set_services(nullptr);
        close();
        return r;
    }
};

std::string calc(const std::string& title, const std::string& text, const std::string& extra = "") {
    return R"({"type": "calc", "title": ")" + title + R"(", "calc": ")" + text + "\"" + extra + "}";
}

// A piece of Calc icons among other icons and compounds, with a Calc "W" whose trigger
// reads x, a Calc "E" whose trigger waits for the icon "Done" to be completed, a Calc "L"
// whose trigger reads the icon log and a Calc "N" whose trigger asks to be told of the
// icon "B1" (which so gets its notice); the middle of the run does what the case asks.
std::string piece(const std::string& middle) {
    return R"json({"variables": [{"name": "x"}, {"name": "y"}, {"name": "z"}, {"name": "n"}],
      "root": {"type": "map", "children": [
        {"type": "calc", "title": "W", "expressions": {"1100": "x * 10"}},
        {"type": "calc", "title": "E", "expressions": {"1100": {"expression": "ExecutingIconID", "depends": [[2, 90]]}}},
        {"type": "calc", "title": "L", "expressions": {"1100": {"expression": "IconLogID(1)", "depends": [[17, 0]]}}},
        {"type": "calc", "title": "N", "expressions": {"1100": {"expression": "ExecutingIconID", "depends": [[16, 91]]}}},
        )json" + calc("Log", "IconLog := 100") + "," + calc("A1", "x := x + 1") + "," + calc("A2", "n := n + 1") + "," +
           R"({"type": "calc", "title": "Blank"},)" +
           display("Shown", "here") + "," + calc("B1", "y := y + 2", R"(, "number": 91)") + "," + middle + "," +
           calc("Done", "z := z + 1", R"(, "number": 90)") + "," + calc("C1", "n := n * 3") + R"(,
        {"type": "map", "title": "Inner", "children": [)" + calc("I1", "x := x + 5") + "," + calc("I2", "n := n + 7") +
           R"(]},
        {"type": "decision", "title": "D", "children": [)" + calc("P1", "y := y + 11") + R"(]},
        {"type": "map", "title": "Empty", "children": []},
        )" + calc("Target", "z := z + 100") + "," + calc("Last", "x := x + 1000") + "]}}";
}

TEST_F(CalcRun, EveryKindOfCalculationLeavesWhatTheStepMachineLeaves) {
    struct Case {
        const char* what;
        std::string middle;
    } cases[] = {
        {"plain calculations", calc("M1", "x := x + 3") + "," + calc("M2", "y := y + 4")},
        {"a jump", calc("M1", "x := x + 3") + "," + calc("Go", R"(GoTo(IconID@\"Target\"))") + "," +
                       calc("Skipped", "n := 999")},
        {"a quit", calc("M1", "x := x + 3") + "," + calc("Q", "Quit(0)") + "," + calc("M2", "y := y + 4")},
        {"an erase", calc("Er", R"(EraseIcon(IconID@\"Shown\"))") + "," + calc("M2", "y := y + 4")},
        {"a watched variable changed twice", calc("M1", "x := x + 3") + "," + calc("M2", "x := x + 4")},
        {"the icon log turned off", calc("Off", "IconLog := 0") + "," + calc("M2", "y := y + 4")},
        {"a calculation that errs",
         R"({"type": "calc", "title": "Bad", "word_flags": 1, "group": [{"tag": 1001, "hex": "FF FF 00 01"}]},)" +
             calc("M2", "y := y + 4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool traced : {true, false}) {
            SCOPED_TRACE(traced ? "traced" : "not traced");
            const RunRecord machine = run_piece(piece(c.middle), false, traced);
            const RunRecord walked = run_piece(piece(c.middle), true, traced);
            EXPECT_FALSE(machine.triggers.empty());
            // B1 (number 91), entered in every case, is told of at its entry and again when
            // the climb leaves it for its sibling.
            const std::string at_entry = "N=" + std::to_string(nd_id(1, 91)) + " at 91/" + std::to_string(EXK_ENTER);
            EXPECT_EQ(std::count(machine.triggers.begin(), machine.triggers.end(), at_entry), 1);
            EXPECT_EQ(std::count_if(machine.triggers.begin(), machine.triggers.end(),
                                    [](const std::string& call) { return call.starts_with("N="); }),
                      2);
            if (traced) {
                EXPECT_GT(machine.trace.size(), 20u);
            }
            EXPECT_EQ(walked, machine);
        }
    }
}

TEST_F(CalcRun, ARunOfCalcIconsIsWalkedInOneStepUpToTheFirstIconOfAnotherKind) {
    open(R"({"variables": [{"name": "x"}], "root": {"type": "map", "children": [)" + calc("A", "x := x + 1") + "," +
         calc("B", "x := x + 2") + "," + calc("C", "x := x + 4") + "," + display("Shown", "here") + "," +
         calc("D", "x := x + 8") + "]}}");
    exk_walk();  // enter the root
    EXPECT_EQ(exk_walk(), 0);  // the map enters A, and the walk goes through A, B and C
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Shown")));
    EXPECT_EQ(exk_state()->state, EXK_ENTER);
    EXPECT_EQ(calc_value("x"), 7);
    EXPECT_TRUE(exdata_word(by_title("C")) & EXDATA_COMPLETED);
    // A step takes one state, and so does the walk with steps_on answering 0.
    exk_step();  // enter the display
    exk_step();  // its message 0
    exk_step();  // leave it for D
    ASSERT_EQ(exk_state()->current, static_cast<int32_t>(by_title("D")));
    EXPECT_EQ(exk_step(), 0);
    EXPECT_EQ(exk_state()->state, EXK_ENTERED);
    EXPECT_EQ(calc_value("x"), 15);
    one_state_a_step();
    EXPECT_EQ(exk_walk(), 0);
    EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("D")));
    EXPECT_EQ(exk_state()->state, EXK_LEAVE);
}

// What the services' steps_on does between two steps of a walk besides answering, as the
// player's does (a window's procedure run by a look at the queue may mark an event or
// post an action): the next step's head finds it, with the walk as one step a call.
int between_calls = 0;
void (*between)() = nullptr;
int steps_on_going() {
    ++between_calls;
    between();
    return 1;
}
int steps_on_stopping() {
    ++between_calls;
    between();
    return 0;
}
// E's trigger waits for the completion of "Done" (number 90): marked, it is evaluated at
// the next trigger pass, and its call says where the kernel stood.
void mark_done_completed() { extrig_mark(2, nd_id(1, 90)); }
void note_action(int32_t) {
    const KernelState* ks = exk_state();
    trigger_calls.push_back("action at " + std::to_string(nd_number_of(static_cast<NodeId>(ks->current))) + "/" +
                            std::to_string(ks->state));
}
void post_now_and_then() {
    if (between_calls % 5 == 0) exk_post_callback(note_action, 0);
}

TEST_F(CalcRun, WhatHappensBetweenTwoStepsIsFoundByTheNextStepAsWithoutTheWalk) {
    struct Case {
        const char* what;
        void (*between)();
    } cases[] = {{"a trigger marked", mark_done_completed}, {"an action posted", post_now_and_then}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        between = c.between;
        RunRecord records[2];
        int calls[2] = {};
        for (bool walks : {false, true}) {
            open_watched(piece(calc("M1", "x := x + 3") + "," + calc("M2", "y := y + 4")));
            ExkServices services = exk_services();
            services.steps_on = walks ? steps_on_going : steps_on_stopping;
            exk_set_services(&services);
            trigger_calls.clear();
            between_calls = 0;
            start_trace();
            run(10000, exk_walk);
            records[walks ? 1 : 0] = record(take_trace());
            calls[walks ? 1 : 0] = between_calls;
            exk_set_services(nullptr);
            close();
        }
        EXPECT_GT(calls[0], 20);
        EXPECT_EQ(calls[1], calls[0]);
        EXPECT_GT(records[0].triggers.size(), 4u);
        EXPECT_EQ(records[1], records[0]);
    }
}

// Where a test installs a table of services, the walk and the calculations call them
// through it, where the program's own are called by name: a copy of the program's table
// whose trigger pass, signal_event and steps_on count their calls leaves what the
// program's own table leaves.
int passes_asked = 0, signals_asked = 0, steps_on_asked = 0;
void counted_pass() {
    ++passes_asked;
    extrig_process();
}
void counted_signal(int event, NodeId icon) {
    ++signals_asked;
    extrig_signal(event, icon);
}
int counted_steps_on() {
    ++steps_on_asked;
    return ex_kernel_steps_on();
}

TEST_F(CalcRun, AServicesTableATestInstallsIsCalledWhereTheProgramsOwnIsCalledByName) {
    const std::string json = piece(calc("M1", "x := x + 3") + "," + calc("M2", "x := x + 4"));
    const RunRecord own = run_piece(json, true, true);
    open_watched(json);
    ExkServices copy = exk_services();
    copy.process_triggers = counted_pass;
    copy.signal_event = counted_signal;
    copy.steps_on = counted_steps_on;
    exk_set_services(&copy);
    trigger_calls.clear();
    passes_asked = signals_asked = steps_on_asked = 0;
    start_trace();
    run(10000, exk_walk);
    const RunRecord tabled = record(take_trace());
    exk_set_services(nullptr);
    close();
    EXPECT_GT(passes_asked, 10);
    EXPECT_GT(signals_asked, 10);
    EXPECT_GT(steps_on_asked, 10);
    EXPECT_EQ(tabled, own);
}

// The walk keeps the heads of the icons it went to while the node store stands; another
// piece under the same node numbers has its own.
TEST_F(CalcRun, AnotherPieceUnderTheSameNumbersIsWalkedByItsOwnIcons) {
    const std::string calcs_only = R"({"variables": [{"name": "x"}], "root": {"type": "map", "children": [)" +
                                   calc("A", "x := x + 1") + "," + calc("B", "x := x + 2") + "," +
                                   calc("C", "x := x + 4") + "," + calc("D", "x := x + 8") + "]}}";
    const std::string with_display = R"({"variables": [{"name": "x"}], "root": {"type": "map", "children": [)" +
                                     calc("A", "x := x + 1") + "," + display("Shown", "here") + "," +
                                     calc("C", "x := x + 4") + "," + calc("D", "x := x + 8") + "]}}";
    for (int round = 0; round < 2; ++round) {
        open(calcs_only);
        run(10000, exk_walk);
        EXPECT_TRUE(exk_is_ended());
        EXPECT_EQ(calc_value("x"), 15);
        const NodeId b = by_title("B");
        close();
        open(with_display);
        ASSERT_EQ(by_title("Shown"), b);
        exk_walk();  // enter the root
        EXPECT_EQ(exk_walk(), 0);  // the map enters A, and the walk stops at the display
        EXPECT_EQ(exk_state()->current, static_cast<int32_t>(by_title("Shown")));
        EXPECT_EQ(exk_state()->type, ND_DISPLAY);
        EXPECT_EQ(exk_state()->state, EXK_ENTER);
        EXPECT_EQ(calc_value("x"), 1);
        close();
    }
}

// A trigger's call that takes the run flags again from their record (as a restore does),
// in the middle of a Calc icon's calculation or at its completion: the icon's leaving and
// the climb from it work on the block taken, as the step machine does.
uint8_t saved_run_flags[EXDATA_BLOCK_SIZE];
void restore_run_flags(NodeId icon, int16_t property, Value* value) {
    record_trigger(icon, property, value);
    ModuleMessage m{};
    m.message = EX_MSG_RESTORE;
    m.block = saved_run_flags;
    m.block_size = EXDATA_BLOCK_SIZE;
    ASSERT_EQ(ex_send_module(7, &m), 0);
}

TEST_F(CalcRun, RunFlagsTakenAgainByATriggersCallAreTheOnesTheIconIsLeftWith) {
    RunRecord records[2];
    for (bool walks : {false, true}) {
        open(piece(calc("M1", "x := x + 3") + "," + calc("M2", "x := x + 4")));
        // Saved before the triggers are armed: the notice that N's trigger asks for B1 is
        // not in the record, and each call takes B1's notice away again.
        ModuleMessage save{};
        save.message = EX_MSG_SAVE;
        save.block = saved_run_flags;
        save.block_size = EXDATA_BLOCK_SIZE;
        ASSERT_EQ(ex_send_module(7, &save), 0);
        for (const char* watcher : {"W", "E", "L", "N"})
            ASSERT_EQ(extrig_add(EXTRIG_MOTION, by_title(watcher), WATCH_SLOT, 0), 1) << watcher;
        ASSERT_TRUE(exdata_notify(nd_id(1, 91)));
        extrig_set_handler(EXTRIG_MOTION, restore_run_flags);
        trigger_calls.clear();
        start_trace();
        run(10000, walks ? exk_walk : exk_step);
        records[walks ? 1 : 0] = record(take_trace());
        extrig_set_handler(EXTRIG_MOTION, record_trigger);
        close();
    }
    EXPECT_GT(records[0].triggers.size(), 4u);
    EXPECT_EQ(records[1], records[0]);
}

// The idle runner over a real window: a task that runs at every run of the due tasks, and
// a message posted by a trigger's call, fall between the same steps with the walk as
// without it.
std::vector<std::string>* runner_log = nullptr;
win::HWND runner_window = nullptr;
win::HWND runner_presentation() { return runner_window; }

// Due at every run, the task keeps the runner from going idle: it ends with the piece.
int log_task(TaskRecord*) {
    const KernelState* ks = exk_state();
    runner_log->push_back("task at " + std::to_string(nd_number_of(static_cast<NodeId>(ks->current))) + "/" +
                          std::to_string(ks->state));
    return exk_is_ended() ? 1 : 0;
}

void post_on_trigger(NodeId icon, int16_t property, Value* value) {
    record_trigger(icon, property, value);
    win::PostMessageA(runner_window, win::WM_USER + 7, 0, 0);
}

TEST_F(CalcRun, TheIdleRunnerGetsItsTasksAndMessagesBetweenTheSameSteps) {
    runner_window = make_window("CalcRunWindow", plain_proc);
    ASSERT_NE(runner_window, nullptr);
    ExHost with_window = ex_host();
    with_window.presentation_window = runner_presentation;
    // Messages come in both runs; the second adds the task.
    for (bool with_task : {false, true}) {
        SCOPED_TRACE(with_task ? "a task at every run" : "a message posted by a trigger");
        std::vector<std::string> logs[2];
        for (bool runs : {false, true}) {
            std::vector<std::string>& log = logs[runs ? 1 : 0];
            runner_log = &log;
            open_watched(piece(calc("M1", "x := x + 3") + "," + calc("M2", "x := x + 4")));
            ex_set_host(&with_window);
            extrig_set_handler(EXTRIG_MOTION, post_on_trigger);
            if (!runs) one_state_a_step();
            trigger_calls.clear();
            TaskRecord t{};
            const int32_t task = with_task ? task_add_with_id(0, &t, sizeof t, log_task, 0, 0x0004) : 0;
            for (int round = 0; round < 200 && !exk_is_ended(); ++round) {
                ex_run_idle(0x7FFF);
                const KernelState* ks = exk_state();
                log.push_back("runner stopped at " + std::to_string(nd_number_of(static_cast<NodeId>(ks->current))) +
                              "/" + std::to_string(ks->state));
                win::MSG m;
                while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageA(&m);
            }
            EXPECT_TRUE(exk_is_ended());
            for (const std::string& call : trigger_calls) log.push_back("trigger " + call);
            if (task) task_remove(task);
            extrig_set_handler(EXTRIG_MOTION, record_trigger);
            ex_set_host(nullptr);
            exk_set_services(nullptr);
            close();
        }
        EXPECT_GT(logs[0].size(), 5u);
        EXPECT_EQ(logs[1], logs[0]);
    }
    runner_log = nullptr;
}

} // namespace
