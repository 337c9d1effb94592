// Quitting through the deferred action, and the run-time problem messages.
#include "engine_fixture.h"

#include "base/app.h"

using namespace engine_test;

namespace {

// A quit is tested in two steps: the request only leaves a callback and its argument with the fake
// kernel, and running that callback posts WM_CLOSE to the main window. The fixture supplies a
// window for this and registers it with the application for the length of one test. The last test
// checks the message boxes for icon and display errors, which are limited per run and can lead to
// the same quit request.
class Quit : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        main = make_window("QuitTestMain", plain_proc);
        ASSERT_NE(main, nullptr);
        app_set_main_window(main);
    }
    void TearDown() override {
        app_set_main_window(nullptr);
        EngineTest::TearDown();
    }
    // Messages are removed while searching, so a close is found once and the next call needs a
    // newly posted one.
    bool close_posted() {
        win::MSG m;
        while (win::PeekMessageA(&m, main, 0, 0, win::PM_REMOVE))
            if (m.message == win::WM_CLOSE) return true;
        return false;
    }
    // Runs the deferred action as the kernel would at its next step.
    void run_deferred() {
        ASSERT_NE(kernel.posted, nullptr);
        // The slot is emptied before the call, so the callback can post a further action without
        // it being wiped out afterwards.
        auto callback = kernel.posted;
        kernel.posted = nullptr;
        callback(kernel.posted_argument);
    }
    win::HWND main = nullptr;
};

} // namespace

TEST_F(Quit, AQuitRunsFromTheDeferredActionAndClosesTheMainWindow) {
    for (int type : {EX_QUIT, EX_QUIT_RESUME, EX_QUIT_RESTART_SYSTEM, EX_QUIT_SHUT_DOWN_SYSTEM}) {
        SCOPED_TRACE(type);
        ASSERT_NE(ex_request_quit(type, 0), 0);
        EXPECT_FALSE(close_posted()) << "nothing happens inside the request";
        run_deferred();
        // Restarting or shutting down the machine is not supported: the player quits.
        EXPECT_TRUE(close_posted());
    }
}

TEST_F(Quit, AQuitRequestWhileAnotherDeferredActionWaitsIsRefused) {
    ASSERT_NE(ex_request_quit(EX_QUIT, 0), 0);
    // The refused request must not replace the waiting one, which still runs and closes the window
    // below.
    EXPECT_EQ(ex_request_quit(EX_QUIT, 1), 0);
    run_deferred();
    EXPECT_TRUE(close_posted());
}

TEST_F(Quit, QuitWithRestartBeginsTheRunAgainFirst) {
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    ASSERT_NE(ex_request_quit(EX_QUIT, 1), 0);
    // The restart wish travels in bit 0x10 of the argument, because the callback gets nothing else
    // from the request.
    EXPECT_EQ(kernel.posted_argument & 0x10, 0x10);
    run_deferred();
    EXPECT_TRUE(close_posted());
    EXPECT_TRUE(ex_run_active());
}

TEST_F(Quit, ProblemMessagesShowTheirTextsOnceAndQuitRequestsAQuit) {
    ASSERT_EQ(ex_begin_modules(nullptr), 0);
    struct Case {
        int code;
        const char* because;
    };
    const Case cases[] = {
        {8, "because memory is full.  If"},
        {4, "because memory is full.  If"},
        {15, "because an error occurred when reading the icon (probably bad data).  If"},
        {99, "because an unknown error occurred.  If"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        boxes.clear();
        // An icon error is shown once a run, so every case needs a run of its own.
        ex_stop_modules();
        ASSERT_EQ(ex_begin_modules(nullptr), 0);
        answer_boxes();
        EXPECT_EQ(ex_show_icon_error(7, c.code), 2);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Unable to display \"Icon 7\" " + std::string(c.because)), std::string::npos)
            << boxes[0];
        // The message adds its own full stop, so the reason texts must not bring a second one.
        EXPECT_EQ(boxes[0].find(".."), std::string::npos) << "one full stop: " << boxes[0];
        EXPECT_EQ(ex_show_icon_error(8, c.code), 0) << "one icon error a run";
    }
    // The display error is a system problem: one a run, and Quit asks to quit.
    boxes.clear();
    // The answer 1 picks Quit, which is why a deferred action is expected further down.
    box_answer = 1;
    answer_boxes();
    ex_show_display_error(9);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Unable to display \"Icon 9\" because memory is full or too many objects on screen."),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(kernel.posted, nullptr) << "Quit requests a quit";
    EXPECT_EQ(ex_show_error(55, "again"), 0);
    EXPECT_EQ(ex_show_icon_error(7, 8), 0) << "no icon errors after a system problem";
}
