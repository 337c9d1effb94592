// The file dialogs of the player: default extensions of filters, the remembered folders,
// and runs of the dialog answered by keys.
#include "base/fs_fixture.h"
#include "base/ini.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "present/dlg.h"
#include "present/fdlg.h"
#include "present/msg.h"
#include "present/wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace win;

namespace {

// The literal holds pairs of name and patterns, and n counts pairs from 0. Pair 0 gives "exe", the
// first of its three patterns. The empty answers come from wildcards in the extension (2 and 3), a
// pattern without a dot (4), a number past the last pair (5) and a negative one.
TEST(FdlgExtension, IsTheFirstPatternsExtensionUnlessItIsAWildcard) {
    const char filter[] = "All available\0*.exe;*.pif;*.com\0Movies\0*.qt;*.mov\0All files\0*.*\0Odd\0a?.?x\0None\0noext\0";
    struct Case {
        int n;
        const char* expected;
    } cases[] = {{0, "exe"}, {1, "qt"}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {-1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // Filled beforehand, so an empty answer must have been written and not merely left. Four
        // bytes hold three characters and the terminator.
        char out[4] = "zzz";
        fdlg_filter_extension(out, filter, c.n);
        EXPECT_STREQ(out, c.expected);
    }
}

class FdlgTest : public DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        wm::reset_all();
        // Before the guard timer is set below, since a reset of the queue drops waiting timers
        // too.
        queue::reset();
        input::reset();
        ASSERT_EQ(ini_open(), 1);
        ASSERT_EQ(dlg_register_classes(), 1);
        ASSERT_EQ(wnd_init(), 1);
        // The dialogs see this folder as C:\pieces, so intro.qpp is a file they can find.
        std::filesystem::create_directories(root + "/pieces");
        test_support::write_file(root + "/pieces/intro.qpp", "x");
        // A dialog still up after a minute of the test's clock waits for keys that will
        // never come: the test fails, and the quit message ends the dialog's loop.
        ASSERT_NE(SetTimer(nullptr, 0, 60000,
                           [](HWND, UINT, UINT_PTR id, DWORD) {
                               // A timer repeats until it is killed. Without a window the system
                               // picks its id, so the callback's own parameter is the one to kill.
                               KillTimer(nullptr, id);
                               ADD_FAILURE() << "the dialog was still up after a minute";
                               PostQuitMessage(0);
                           }),
                  0u);
    }
    void TearDown() override {
        wnd_term();
        // The guard, a step's timer still waiting and a quit message go with the test.
        queue::reset();
        DriveTest::TearDown();
    }
    // Runs the request with keys given once the dialog is up.
    int run(FdlgRequest* request, std::function<void(HWND)> keys, const char* argument = "") {
        // Kept in a static member because a timer callback is a plain function pointer and its
        // lambda can capture nothing.
        answer = std::move(keys);
        // Set before the dialog starts, because fdlg_run returns only when the dialog is over. The
        // dialog's own message loop fires the timer.
        SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            // The active window is whatever came up last: the dialog itself, or a message box if
            // the dialog could not be made.
            answer(GetActiveWindow());
        });
        return fdlg_run(request, argument);
    }
    static void press(int vk) {
        input::key(vk, true);
        input::key(vk, false);
    }
    // Takes the keys given so far before the focus moves.
    static void pump() {
        MSG m;
        // Returns as soon as the queue is empty instead of waiting for more.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    static void type(const std::string& text) {
        // The cast keeps a character above 127 from becoming a negative code.
        for (char c : text) input::character(static_cast<unsigned char>(c));
    }
    // Each step runs once the next window is up (a dialog, then a message over it ...).
    static void start_steps() {
        // Each firing takes one step from the front of answer_steps and sets the timer for the
        // next, so the steps run 50 ms or more apart, in order.
        SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
            KillTimer(nullptr, id);
            // An empty list ends the chain, as no new timer is set.
            if (answer_steps.empty()) return;
            // Copied out, since the erase below destroys the element.
            std::function<void(HWND)> step = answer_steps.front();
            answer_steps.erase(answer_steps.begin());
            // The next timer is set before the step runs, so it is already waiting if the step
            // lets messages through.
            start_steps();
            step(GetActiveWindow());
        });
    }
    static std::function<void(HWND)> answer;
    static std::vector<std::function<void(HWND)>> answer_steps;
};
std::function<void(HWND)> FdlgTest::answer;
std::vector<std::function<void(HWND)>> FdlgTest::answer_steps;

// Folders are read back through the dialog's functions and also straight from the ini file, which
// pins the section and key names as well as the round trip.
TEST_F(FdlgTest, RemembersFoldersUnderTheDirectorySection) {
    fdlg_write_directory(FDLG_KEY_MOVIES, "C:\\movies");
    fdlg_write_directory(FDLG_KEY_LIBRARIES, "");
    fdlg_write_directory(9, "C:\\other");
    char out[64];
    fdlg_read_directory(FDLG_KEY_MOVIES, out, sizeof out);
    EXPECT_STREQ(out, "C:\\movies");
    fdlg_read_directory(FDLG_KEY_LIBRARIES, out, sizeof out);
    EXPECT_STREQ(out, "");
    char raw[64];
    ini_read_string(raw, sizeof raw, "Directory", "Movies", "");
    EXPECT_STREQ(raw, "C:\\movies");
    // A key without a string is the empty key name.
    ini_read_string(raw, sizeof raw, "Directory", "", "");
    EXPECT_STREQ(raw, "C:\\other");
}

TEST_F(FdlgTest, AChoiceIsAnsweredAsASpecAndItsFolderRemembered) {
    // Only the bare name "intro" is typed below, so the folder in the result has to come from this
    // remembered one.
    fdlg_write_directory(FDLG_KEY_PACKAGES, "C:\\pieces");
    FdlgRequest request;
    request.title_index = FDLG_TITLE_WHERE_IS;
    request.filter_index = FDLG_FILTER_PIECES;
    request.folder_key = FDLG_KEY_PACKAGES;
    std::string title;
    int kind = 0;
    ASSERT_EQ(run(
                  &request,
                  [&](HWND dialog) {
                      char text[64];
                      GetWindowTextA(dialog, text, sizeof text);
                      title = text;
                      kind = wnd_get_kind(dialog);
                      // The request is current only while its dialog is up; after the run the same
                      // call gives null.
                      EXPECT_EQ(fdlg_current_request(), &request);
                      // The dot in the folder "x.y" does not count as an extension, so the first
                      // name gains ".qpp". The second has its own and stays as it is.
                      char bare[261] = "C:\\x.y\\name", named[261] = "name.txt";
                      EXPECT_TRUE(fdlg_add_extension(bare));
                      EXPECT_STREQ(bare, "C:\\x.y\\name.qpp");
                      EXPECT_FALSE(fdlg_add_extension(named));
                      type("intro");
                      press(VK_RETURN);
                  },
                  "intro.QPP"),
              1);
    EXPECT_EQ(title, "Where is intro.QPP?");
    EXPECT_EQ(kind, 228);
    EXPECT_EQ(fdlg_current_request(), nullptr);
    char path[MAX_PATH];
    ASSERT_EQ(fsp_get_full_path(request.result, path, sizeof path), 0);
    EXPECT_STREQ(path, "C:\\pieces\\intro.qpp");
    // The caller owns the spec in the result and frees it.
    fsp_free(request.result);
    char folder[MAX_PATH];
    fdlg_read_directory(FDLG_KEY_PACKAGES, folder, sizeof folder);
    EXPECT_STREQ(folder, "C:\\pieces");
}

TEST_F(FdlgTest, TheSecondTypeChosenLeavesOrMakesTheDefaultExtension) {
    struct Case {
        const char* name;
        int filter_index;
        const char* filter_text;
    } cases[] = {
        // "All files" keeps the extension of the pieces.
        {"all files keeps qpp", FDLG_FILTER_PIECES, nullptr},
        // "All files" first gives none; the second type gives "qpp".
        {"pieces after all files", 0, "All files|*.*|Packaged files|*.qpp|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FdlgRequest request;
        request.filter_index = c.filter_index;
        request.filter_text = c.filter_text;
        ASSERT_EQ(run(&request,
                      [](HWND dialog) {
                          // Down in the list of types moves from the first type to the second.
                          SetFocus(GetDlgItem(dialog, FDLG_TYPES_COMBO));
                          press(VK_DOWN);
                          // Keys go to the window that has the focus when they are handled.
                          // Without this the Down key would reach the name field.
                          pump();
                          SetFocus(GetDlgItem(dialog, FDLG_NAME_EDIT));
                          // Typed without an extension, so the ".qpp" in the result can only be
                          // the default one.
                          type("C:\\pieces\\intro");
                          press(VK_RETURN);
                      }),
                  1);
        char path[MAX_PATH];
        fsp_get_full_path(request.result, path, sizeof path);
        EXPECT_STREQ(path, "C:\\pieces\\intro.qpp");
        fsp_free(request.result);
    }
}

TEST_F(FdlgTest, ASystemDialogThatFailsIsReportedWithItsError) {
    // There is no child template 1005: the system dialog cannot be made.
    FdlgRequest request;
    request.template_id = 5;
    request.filter_index = FDLG_FILTER_PIECES;
    std::string told;
    // No dialog comes up here, so the keys answer the message box that reports the error.
    EXPECT_EQ(run(&request,
                  [&](HWND box) {
                      char text[MSG_TEXT_SIZE] = "";
                      GetDlgItemTextA(box, MSG_TEXT_ID, text, sizeof text);
                      told = text;
                      press(VK_RETURN);
                  }),
              0);
    // 6 is CDERR_FINDRESFAILURE, the common dialogs' code for a resource that was not found.
    EXPECT_EQ(told, "Couldn't get file name.  CommDlgExtendedError() = 6.");
    EXPECT_EQ(request.result, nullptr);
}

TEST_F(FdlgTest, ANameLongerThanTheVolumeTakesIsRefusedAndAskedAgain) {
    FdlgRequest request;
    request.filter_index = FDLG_FILTER_ALL;
    std::vector<std::string> seen;
    // Three windows follow one another: the dialog, the message refusing the name, and the dialog
    // again.
    answer_steps = {
        [](HWND) {
            // 3 + 256 makes 259 characters, which with the terminator just fill MAX_PATH (260).
            // The path as a whole fits, and only the name is over the usual limit of 255.
            type("C:\\" + std::string(256, 'a'));
            press(VK_RETURN);
        },
        [&](HWND box) {
            char text[MSG_TEXT_SIZE] = "";
            GetDlgItemTextA(box, MSG_TEXT_ID, text, sizeof text);
            seen.push_back(text);
            press(VK_RETURN);
        },
        [](HWND) {
            type("C:\\short.txt");
            press(VK_RETURN);
        },
    };
    // The count passed below is 0, so this element is not an argument; C++ has no arrays of no
    // elements.
    const AprintfArg none[] = {AprintfArg(0)};
    // Must come before the run, which does not return until the last step has closed the dialog.
    start_steps();
    ASSERT_EQ(fdlg_run_v(FDLG_SAVE, &request, none, 0), 1);
    ASSERT_EQ(seen.size(), 1u);
    // rfind from position 0 can match only at the start, so this tests the beginning of the
    // message.
    EXPECT_EQ(seen[0].rfind("The filename format is incorrect", 0), 0u) << seen[0];
    char path[MAX_PATH];
    fsp_get_full_path(request.result, path, sizeof path);
    EXPECT_STREQ(path, "C:\\short.txt");
    fsp_free(request.result);
}

TEST_F(FdlgTest, CancelAnswersZeroWithoutAResult) {
    FdlgRequest cancelled;
    cancelled.filter_index = FDLG_FILTER_PIECES;
    // Escape closes the dialog with 0, and the result stays null, so there is nothing to free.
    EXPECT_EQ(run(&cancelled, [](HWND) { press(VK_ESCAPE); }), 0);
    EXPECT_EQ(cancelled.result, nullptr);
}

} // namespace
