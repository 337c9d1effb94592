/*
 * Sets up a live window, host and response modules around the kernel, so that tests can play a
 * user. Input goes straight to the click and key dispatchers, and the kernel is run after each
 * one, so a test sees the state after the reaction. Time passes only through the manual clock,
 * which tick moves while running the due tasks.
 */
#include "interaction_fixture.h"

#include "base/task.h"
#include "engine/exclick.h"
#include "engine/exdisp.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/extask.h"
#include "platform/backend/backend.h"
#include "present/btn.h"
#include "present/dob.h"
#include "present/scr.h"

namespace engine_test {

namespace {
// The host takes a plain function for its window, which cannot reach the fixture object, so the
// handle is kept here as well.
win::HWND shown_window = nullptr;
win::HWND the_window() { return shown_window; }
ExHost host_with_window;
} // namespace

std::string piece_with(const std::string& icons) {
    return R"({"variables": [{"name": "x", "value": 0}, {"name": "y", "value": 0}, {"name": "z", "value": 0},
               {"name": "n", "value": 0}],
               "root": {"type": "map", "children": [)" +
           icons + "]}}";
}

void InteractionTest::SetUp() {
    ExecTest::SetUp();
    window = win::CreateWindowExA(0, "STATIC", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    shown_window = window;
    scr_attach_window(window);
    // Starts from the host in place, so only the window function differs. The copy outlives the
    // test because ex_set_host gets its address.
    host_with_window = ex_host();
    host_with_window.presentation_window = the_window;
    ex_set_host(&host_with_window);
    win::backend::advance_manual_clock(1000);
    ASSERT_EQ(btn_init(), 1);
    EXPECT_TRUE(exobj_init());
    EXPECT_TRUE(exdisp_init());
    for (int module : {4, 5, 18}) {
        ModuleMessage m{};
        m.message = EX_MSG_PROGRAM_START;
        ex_send_module(module, &m);
    }
}

void InteractionTest::TearDown() {
    exclick_reset();
    ex_stop_modules();
    dml_free(dob_presentation_list());
    scr_refresh();
    scr_detach_window();
    win::DestroyWindow(window);
    shown_window = nullptr;
    ExecTest::TearDown();
    btn_term();
}

void InteractionTest::start(const std::string& json) {
    open(json);
    // The piece opened before it became the running piece: its standard buttons are
    // defined now.
    btn_define_standard_set(1, 1);
    run();
}

void InteractionTest::click(int x, int y, bool double_click) {
    exclick_button_down(x, y, double_click ? 1 : 0);
    exclick_button_up(x, y);
    run();
}

int InteractionTest::key(KeyCode code) {
    const int taken = exkey_dispatch(code, 0);
    run();
    return taken;
}

// Time moves in whole steps of 10, so 25 becomes 30.
void InteractionTest::tick(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        win::backend::advance_manual_clock(10);
        task_run_due(EXTASK_EVENT_MASK);
        run();
    }
}

bool InteractionTest::waiting_at(const std::string& title) {
    return exk_state()->state == EXK_WAIT && exk_state()->current == static_cast<int32_t>(by_title(title));
}

} // namespace engine_test
