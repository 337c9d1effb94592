/*
 * Gives the engine driver a host whose answers come from the global `kernel`, and a timer that
 * answers message boxes in place of a user. SetUp clears the window state, starts the dialog
 * classes, record manager and task list, and only then installs the fake host. It also puts
 * `kernel`, `boxes` and `box_answer` back to their defaults, so a test makes its own settings
 * after it.
 */
#include "engine_fixture.h"

#include "platform/backend/backend.h"
#include "present/dlg.h"

namespace engine_test {

FakeKernel kernel;
std::vector<std::string> boxes;
int box_answer = 2;

namespace {

// Answers 0 while it uses up work and 1 once none is left: with work at 2, three calls answer 0, 0
// and 1, and steps ends at 3.
int fake_step() {
    ++kernel.steps;
    if (kernel.work > 0) {
        --kernel.work;
        return 0;
    }
    return 1;
}
int fake_has_work() { return kernel.work > 0 ? 1 : 0; }
// Holds one callback at a time and refuses a second with 0. Nothing here runs it: a test calls
// kernel.posted itself and clears it to make room.
int fake_post(void (*callback)(int32_t), int32_t argument) {
    if (kernel.posted) return 0;
    kernel.posted = callback;
    kernel.posted_argument = argument;
    return 1;
}
int fake_allows_resume() { return kernel.allows_resume; }
int fake_piece_slot() { return kernel.piece_slot; }
win::HWND fake_window() { return kernel.window; }
int none() { return 0; }
void nothing() {}
void fake_title(int32_t icon, char* buffer, int size) { std::snprintf(buffer, static_cast<size_t>(size), "Icon %d", icon); }
int fake_type(int32_t) { return 1; }

void on_box(win::HWND, win::UINT, win::UINT_PTR id, win::DWORD) {
    // A Windows timer repeats until it is killed, so this keeps one arming to one answer.
    win::KillTimer(nullptr, id);
    win::HWND box = win::GetActiveWindow();
    char text[400] = "";
    // The message dialog's text, or the message box's.
    if (!win::GetDlgItemTextA(box, 100, text, sizeof text)) win::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    boxes.push_back(text);
    const int first[] = {1, win::IDYES, win::IDOK};
    const int second[] = {2, win::IDNO};
    // The first listed button that the box has is pressed: a Yes/No box has no button 1, so it
    // gets IDYES. The press is posted, not sent, so this procedure returns before the box handles
    // it.
    if (box_answer == 1) {
        for (int b : first)
            if (win::GetDlgItem(box, b)) {
                win::PostMessageA(box, win::WM_COMMAND, static_cast<win::WPARAM>(b), 0);
                break;
            }
    } else {
        for (int b : second)
            if (win::GetDlgItem(box, b)) {
                win::PostMessageA(box, win::WM_COMMAND, static_cast<win::WPARAM>(b), 0);
                return;
            }
        // A box with only an OK button has no second choice, and is closed with OK so that the
        // test does not hang.
        win::PostMessageA(box, win::WM_COMMAND, win::IDOK, 0);
    }
}

} // namespace

// The entries go by position, so they must keep the order of ExHost's members. One field,
// allows_resume, answers for two of them.
const ExHost fake_host = {
    fake_step, fake_has_work, fake_post, fake_allows_resume, fake_allows_resume, fake_piece_slot, fake_window,
    none,      none,          nothing,   nothing,            nothing,            nothing,         none,
    nothing,   fake_title,    fake_type,
};

// Call this before the code that shows the box, since that call does not return until the box is
// answered. Each further box needs another call.
void answer_boxes() { win::SetTimer(nullptr, 0, 20, on_box); }

void EngineTest::SetUp() {
    DriveTest::SetUp();
    win::wm::reset_all();
    win::queue::reset();
    ASSERT_EQ(dlg_register_classes(), 1);
    ASSERT_EQ(rm_init(), 1);
    rm_set_budget(64 << 20);
    ASSERT_EQ(task_init(), 1);
    kernel = FakeKernel{};
    boxes.clear();
    box_answer = 2;
    ex_set_host(&fake_host);
    ex_reset_idle_memory();
    std::filesystem::create_directories(root + "/records");
}

// The modules and the user records close while the fake host is still installed, and the record
// manager closes its files before the specs are freed.
void EngineTest::TearDown() {
    ex_stop_modules();
    exrec_close();
    ex_set_host(nullptr);
    ex_set_module_table(nullptr);
    rm_close_all();
    task_shutdown();
    for (Fsp s : specs) fsp_free(s);
    specs.clear();
    win::queue::reset();
    win::wm::reset_all();
    DriveTest::TearDown();
}

win::LRESULT plain_proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    return win::DefWindowProcA(hwnd, message, wParam, lParam);
}

win::HWND EngineTest::make_window(const char* class_name, win::WNDPROC proc) {
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = class_name;
    // Registering a class name that is already taken fails, so a second window in the same test
    // needs another name.
    if (!win::RegisterClassA(&wc)) return nullptr;
    return win::CreateWindowExA(0, class_name, "", win::WS_CAPTION, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
}

// Takes forward slashes below the root of drive C: "records/a" becomes C:\records\a. The fixture
// keeps the spec and frees it, so a test must not.
Fsp EngineTest::spec(const std::string& relative) {
    std::string p = "C:\\" + relative;
    for (char& c : p)
        if (c == '/') c = '\\';
    Fsp s = nullptr;
    EXPECT_EQ(fsp_new_from_path(p.c_str(), &s), 0);
    specs.push_back(s);
    return s;
}

} // namespace engine_test
