// A fresh drive C, record manager and task list for the engine driver, a fake host (a
// kernel that counts its steps, a presentation window), and message boxes that are
// answered as soon as they show.
#pragma once

#include "base/fs.h"
#include "base/fs_fixture.h"
#include "engine/ex.h"
#include "engine/exrec.h"
#include "platform/user/wm.h"
#include "base/task.h"
#include "store/fg.h"
#include "store/rm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine_test {

// What the fake host answers, and what it saw.
struct FakeKernel {
    int steps = 0;
    int work = 0;  // steps that still have work
    int allows_resume = 1;
    int piece_slot = 0;
    win::HWND window = nullptr;
    void (*posted)(int32_t) = nullptr;
    int32_t posted_argument = 0;
};
extern FakeKernel kernel;
extern const ExHost fake_host;

// The texts of the message boxes shown, and the button that answers the next ones
// (1 the first, 2 the second).
extern std::vector<std::string> boxes;
extern int box_answer;
// Arms a thread timer that answers the next message box.
void answer_boxes();

class EngineTest : public DriveTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A spec of a file of drive C (freed with the fixture) and its POSIX path.
    Fsp spec(const std::string& relative);
    std::string path(const std::string& relative) const { return root + "/" + relative; }
    // A window of a class of its own (registered here) with the procedure given.
    win::HWND make_window(const char* class_name, win::WNDPROC proc);
    std::vector<Fsp> specs;
};

// A window procedure that leaves every message to the default one.
win::LRESULT plain_proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

// The size of item `tag` of record 1 of the open user records file.
inline uint32_t item_size(uint16_t tag) { return fg_get_size(rm_id(EXREC_SLOT, 1), tag); }

} // namespace engine_test
