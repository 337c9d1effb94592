// Dialogs from templates: tab order, the default and cancel buttons, check boxes, radio
// buttons, edit fields with selection and the clipboard, and the value of EndDialog.
#include "platform/screen.h"
#include "platform/user/input.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace win;
using user_test::click_at;
using user_test::press;
using user_test::pump;
using user_test::Template;

namespace {

// The dialog text in the resource compiler test repeats these ids as plain numbers, so a change
// here has to be made there as well.
enum { kName = 100, kCheck = 101, kRadioA = 102, kRadioB = 103, kGroup = 104, kLabel = 105, kNotes = 106, kList = 107 };

// The order of the controls is the tab order, and WS_GROUP marks where a group begins. The
// resource compiler test compares these bytes with its own text form, so both must change
// together.
Template sample_dialog() {
    Template t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 200, 120, "Sample");
    t.control("STATIC", kLabel, "&Name:", SS_LEFT, 7, 9, 30, 8);
    t.control("EDIT", kName, "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 40, 7, 100, 12);
    t.control("BUTTON", kCheck, "&Loop the piece", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 25, 100, 10);
    t.control("BUTTON", kGroup, "Size", BS_GROUPBOX, 7, 40, 130, 36);
    // The radio group runs from here up to kNotes, the next control with WS_GROUP. Just this
    // button has WS_TABSTOP, so Tab enters the group once and the arrows move within it.
    t.control("BUTTON", kRadioA, "&Small", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 14, 52, 50, 10);
    t.control("BUTTON", kRadioB, "&Large", BS_AUTORADIOBUTTON, 14, 62, 50, 10);
    t.control("EDIT", kNotes, "", WS_TABSTOP | WS_BORDER | ES_MULTILINE | WS_GROUP, 7, 80, 130, 30);
    // LBS_SORT fixes the row order whatever the order of adding, and without LBS_NOTIFY the dialog
    // would get no LBN_SELCHANGE.
    t.control("LISTBOX", kList, "", WS_TABSTOP | WS_BORDER | WS_GROUP | LBS_NOTIFY | LBS_SORT, 143, 45, 50, 40);
    t.control("BUTTON", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 143, 7, 50, 14);
    t.control("BUTTON", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 143, 24, 50, 14);
    return t;
}

// What a test does once the dialog is up. The lambdas may capture the test's locals by reference,
// because run() doesn't return before the dialog has ended.
std::function<void(HWND)> script;
std::vector<std::string> dialog_seen;  // what the dialog procedure observed

// The dialog procedure for all these tests. It fills the dialog, starts script from a timer, logs
// what it sees in dialog_seen and packs the button states into the result.
INT_PTR sample_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dlg, kRadioA, BST_CHECKED);
        for (const char* fruit : {"Cherry", "Apple", "Banana", "Damson"})
            SendDlgItemMessageA(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(fruit));
        // The modal call doesn't return until the end, so the test's code has to run from inside.
        // The timer fires once the dialog's message loop is running.
        SetTimer(dlg, 1, 30, nullptr);
        return TRUE;
    case WM_TIMER:
        // Timers repeat, so this one is stopped before script runs; a later tick would start the
        // script again.
        KillTimer(dlg, 1);
        script(dlg);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            char name[64];
            GetDlgItemTextA(dlg, kName, name, sizeof name);
            dialog_seen.push_back(name);
            dialog_seen.push_back("list " + std::to_string(SendDlgItemMessageA(dlg, kList, LB_GETCURSEL, 0, 0)));
            // The states are packed into digits: 1000 marks OK, the tens tell whether the check
            // box is set and the ones whether kRadioB is. So 1010 is the check box alone and 1011
            // both.
            EndDialog(dlg, 1000 + IsDlgButtonChecked(dlg, kCheck) * 10 + IsDlgButtonChecked(dlg, kRadioB));
        } else if (LOWORD(wParam) == kList && HIWORD(wParam) == LBN_SELCHANGE) {
            dialog_seen.push_back("changed " + std::to_string(SendDlgItemMessageA(dlg, kList, LB_GETCURSEL, 0, 0)));
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
        }
        return TRUE;
    default: return FALSE;
    }
}

// Turns each character into a key press, with Shift where the character needs it, so the text
// takes the same path as typing. It returns void because ASSERT_TRUE needs that.
void type(const char* s) {
    for (; *s; ++s) {
        int vk;
        bool shift;
        ASSERT_TRUE(input::key_for_char(static_cast<unsigned char>(*s), &vk, &shift));
        press(vk, shift);
    }
}

// Clicks the middle of a control, or dx pixels from its left edge. With 0 meaning the middle, the
// edge itself can't be asked for.
void click(HWND control, int dx = 0) {
    RECT r;
    GetWindowRect(control, &r);
    click_at(dx ? r.left + dx : (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Runs the steps one after the other, each after the input before it was handled.
void steps(HWND dlg, std::vector<std::function<void(HWND)>> list) {
    // These are static because Local::tick is a plain function that can't capture anything, and
    // because they must outlive the call to steps. Hence one sequence at a time: a new call
    // replaces the old list.
    static std::vector<std::function<void(HWND)>> pending;
    static size_t next;
    pending = std::move(list);
    next = 0;
    struct Local {
        static void tick(HWND hwnd, UINT, UINT_PTR id, DWORD) {
            // The timer stops on the tick after the last step, unless that step has already ended
            // the dialog.
            if (next >= pending.size()) {
                KillTimer(hwnd, id);
                return;
            }
            // next has moved on before the step runs, so a tick that arrives while the step pumps
            // messages takes the next step and doesn't repeat this one.
            pending[next++](hwnd);
        }
    };
    // Id 2 keeps this timer apart from the one in sample_proc. As it has a callback, its ticks go
    // there and not to the dialog procedure as WM_TIMER.
    SetTimer(dlg, 2, 20, Local::tick);
}

class DialogTest : public ::testing::Test {
  protected:
    // Clears windows, queue and keys, and the log too, as some tests compare it whole.
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        dialog_seen.clear();
    }
    // Blocks until EndDialog and returns its value, or -1 if the dialog could not be made.
    INT_PTR run() {
        Template t = sample_dialog();
        return DialogBoxIndirectParamA(nullptr, t.bytes.data(), static_cast<DWORD>(t.bytes.size()), nullptr,
                                       sample_proc, 0);
    }
};

TEST_F(DialogTest, TabVisitsTabStopsInOrderAndEnterPressesTheDefault) {
    std::vector<int> order;
    script = [&](HWND dlg) {
        std::vector<std::function<void(HWND)>> list;
        // Six times Tab, twice Shift+Tab, noting where the focus is before each.
        for (int i = 0; i < 8; ++i)
            list.push_back([&order, i](HWND) {
                // The focus is noted before the key is pressed, since the press takes effect after
                // this step. The result of the last Shift+Tab is therefore noted in the extra step
                // below.
                order.push_back(GetDlgCtrlID(GetFocus()));
                press(VK_TAB, i >= 6);
            });
        list.push_back([&order](HWND d) {
            order.push_back(GetDlgCtrlID(GetFocus()));
            // Enter in a single-line field presses the default button.
            SetFocus(GetDlgItem(d, kName));
            press(VK_RETURN);
        });
        // The list is moved because pending has to own the steps: this lambda returns long before
        // they have run.
        steps(dlg, std::move(list));
    };
    EXPECT_EQ(run(), 1000);
    // Six Tabs lead from kName to IDCANCEL, skipping the label, the group box and kRadioB. The two
    // presses with Shift then go back over IDOK to kList.
    std::vector<int> expected{kName, kCheck, kRadioA, kNotes, kList, IDOK, IDCANCEL, IDOK, kList};
    EXPECT_EQ(order, expected);
}

TEST_F(DialogTest, EscCancelsAndTheCloseBoxToo) {
    script = [](HWND) { press(VK_ESCAPE); };
    EXPECT_EQ(run(), IDCANCEL);
    // WM_CLOSE has no case in sample_proc; the default handling turns it into an IDCANCEL command,
    // which then ends the dialog.
    script = [](HWND dlg) { PostMessageA(dlg, WM_CLOSE, 0, 0); };
    EXPECT_EQ(run(), IDCANCEL);
}

TEST_F(DialogTest, ClicksAndKeysSetCheckBoxesAndRadioButtons) {
    script = [&](HWND dlg) {
        steps(dlg, {
                       [](HWND d) { click(GetDlgItem(d, kCheck), 6); },
                       [](HWND d) {
                           // Each step checks what the step before it pressed. A check in the same
                           // step would still see the old state, as the input is waiting in the
                           // queue.
                           EXPECT_EQ(IsDlgButtonChecked(d, kCheck), BST_CHECKED);
                           SetFocus(GetDlgItem(d, kRadioA));
                           press(VK_DOWN);  // arrows move within the group and choose
                       },
                       [](HWND d) {
                           EXPECT_EQ(IsDlgButtonChecked(d, kRadioA), BST_UNCHECKED);
                           EXPECT_EQ(IsDlgButtonChecked(d, kRadioB), BST_CHECKED);
                           EXPECT_EQ(GetFocus(), GetDlgItem(d, kRadioB));
                           // Space acts on the focused kRadioB, which is already chosen, so the
                           // final value must still be 1011.
                           press(VK_SPACE);  // space on the check box's neighbour: no change to it
                       },
                       [](HWND d) { click(GetDlgItem(d, IDOK)); },
                   });
    };
    EXPECT_EQ(run(), 1011);
}

TEST_F(DialogTest, EditFieldTypesSelectsCopiesAndPastes) {
    std::string shot = test_support::temp_dir("dialog") + "/sample.png";
    script = [&](HWND dlg) {
        steps(dlg, {
                       [](HWND) { type("Harbour View"); },
                       [](HWND) {
                           // Select "View" with Shift+Left, copy it, go to the start, paste.
                           for (int i = 0; i < 4; ++i) press(VK_LEFT, true);
                       },
                       [](HWND d) {
                           // "Harbour " is 8 characters long, so the selection of "View" runs from
                           // 8 to the end at 12.
                           DWORD a = 0, b = 0;
                           SendDlgItemMessageA(d, kName, EM_GETSEL, reinterpret_cast<WPARAM>(&a),
                                               reinterpret_cast<LPARAM>(&b));
                           EXPECT_EQ(a, 8u);
                           EXPECT_EQ(b, 12u);
                           press('C', false, true);
                           // Home drops the selection and goes to the start, so the paste inserts
                           // instead of replacing. "View", then " - ", then the old text give
                           // "View - Harbour View".
                           press(VK_HOME);
                           press('V', false, true);
                           type(" - ");
                       },
                       [](HWND d) {
                           click(GetDlgItem(d, kCheck), 6);
                           // Typed straight after the click: the keys follow the focus that it moved.
                           click(GetDlgItem(d, kNotes));
                           type("first");
                       },
                       [&](HWND) {
                           // The picture has to be taken before Enter, which ends the dialog.
                           screen_write_png(shot);
                           // A multi-line field without ES_WANTRETURN leaves Enter to the dialog.
                           press(VK_RETURN);
                       },
                   });
    };
    EXPECT_EQ(run(), 1010);
    ASSERT_EQ(dialog_seen.size(), 2u);
    EXPECT_EQ(dialog_seen[0], "View - Harbour View");
    // -1 is LB_ERR: no list item was chosen in this test.
    EXPECT_EQ(dialog_seen[1], "list -1");
    test_support::Image img;
    ASSERT_TRUE(test_support::read_png(shot, &img));
}

TEST_F(DialogTest, ListItemsAreChosenByMouseAndKeys) {
    script = [&](HWND dlg) {
        steps(dlg, {
                       [](HWND d) {
                           // The third row (sorted: Apple, Banana, Cherry, Damson).
                           HWND list = GetDlgItem(d, kList);
                           RECT r;
                           GetWindowRect(list, &r);
                           int h = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
                           // One pixel of border, two rows and half a row lead to the middle of
                           // the third row, index 2.
                           click_at(r.left + 10, r.top + 1 + 2 * h + h / 2);
                       },
                       [](HWND d) {
                           EXPECT_EQ(GetFocus(), GetDlgItem(d, kList));
                           press(VK_UP);
                       },
                       [](HWND) { type("d"); },
                       [](HWND) { press(VK_HOME); },
                       [](HWND) { press(VK_RETURN); },
                   });
    };
    EXPECT_EQ(run(), 1000);
    // The click chooses 2, Up goes to 1, "d" jumps to Damson at 3 and Home goes to 0. Enter then
    // presses OK, which logs the empty name field and the list's selection.
    std::vector<std::string> expected{"changed 2", "changed 1", "changed 3", "changed 0", "", "list 0"};
    EXPECT_EQ(dialog_seen, expected);
}

// The bytes of the first resource in the table that the resource compiler wrote.
std::vector<uint8_t> first_resource(const std::string& generated) {
    std::vector<uint8_t> out;
    size_t a = generated.find("data_0[] = {");
    if (a == std::string::npos) return out;
    size_t b = generated.find("};", a);
    // The marker is 12 characters long, so this takes just the text between the braces.
    std::string list = generated.substr(a + 12, b - a - 12);
    for (size_t i = 0; i < list.size();) {
        if (!std::isdigit(static_cast<unsigned char>(list[i]))) {
            ++i;
            continue;
        }
        size_t used = 0;
        // Reads a decimal number, and used tells how many digits to skip. Everything that isn't a
        // digit counts as a separator.
        out.push_back(static_cast<uint8_t>(std::stoi(list.substr(i), &used)));
        i += used;
    }
    if (!out.empty()) out.pop_back();  // the table's closing zero
    return out;
}

TEST_F(DialogTest, TheResourceCompilerWritesTemplatesFromTheReadableForm) {
    std::string dir = test_support::temp_dir("rescomp");
    test_support::write_file(dir + "/dialog.txt",
                             "dialog SAMPLE   # the sample of these tests\n"
                             "  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER\n"
                             "  rect 0 0 200 120\n"
                             "  caption \"Sample\"\n"
                             "  font 8 \"MS Sans Serif\"\n"
                             "  control STATIC 105 \"&Name:\" 7 9 30 8 SS_LEFT\n"
                             "  control EDIT 100 \"\" 40 7 100 12 WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL\n"
                             "  control BUTTON 101 \"&Loop the piece\" 7 25 100 10 BS_AUTOCHECKBOX | WS_TABSTOP\n"
                             "  control BUTTON 104 \"Size\" 7 40 130 36 BS_GROUPBOX\n"
                             "  control BUTTON 102 \"&Small\" 14 52 50 10 BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP\n"
                             "  control BUTTON 103 \"&Large\" 14 62 50 10 BS_AUTORADIOBUTTON\n"
                             "  control EDIT 106 \"\" 7 80 130 30 WS_TABSTOP | WS_BORDER | ES_MULTILINE | WS_GROUP\n"
                             "  control LISTBOX 107 \"\" 143 45 50 40 WS_TABSTOP | WS_BORDER | WS_GROUP | LBS_NOTIFY | LBS_SORT\n"
                             "  control BUTTON IDOK \"OK\" 143 7 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP\n"
                             "  control BUTTON IDCANCEL \"Cancel\" 143 24 50 14 BS_PUSHBUTTON | WS_TABSTOP\n"
                             "end\n");
    test_support::RunResult r = test_support::run_program(
        {std::string(QUILLORA_BINARY_DIR) + "/quillora-rescomp", dir + "/out.cpp", dir + "/dialog.txt"}, {});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string generated = test_support::read_file(dir + "/out.cpp");
    EXPECT_NE(generated.find("{5, nullptr, -1, \"SAMPLE\""), std::string::npos);
    // Equal byte for byte: styles, padding and the order of the controls must all agree with the
    // template built in code.
    EXPECT_EQ(first_resource(generated), sample_dialog().bytes);

    // A misspelt style is refused with the line it is on.
    test_support::write_file(dir + "/bad.txt", "dialog BAD\n  style WS_POPUPP\nend\n");
    r = test_support::run_program(
        {std::string(QUILLORA_BINARY_DIR) + "/quillora-rescomp", dir + "/bad.cpp", dir + "/bad.txt"}, {});
    EXPECT_NE(r.exit_code, 0);
    // The wrong style stands on the second line of the text, and the message must name that line.
    EXPECT_NE(r.err.find("bad.txt:2"), std::string::npos) << r.err;
}

TEST_F(DialogTest, DamagedTemplatesAreRefused) {
    Template t = sample_dialog();
    // The cuts run from nothing at all to one byte short of the whole, so even a last control that
    // is almost complete must be refused.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{20}, t.bytes.size() / 2, t.bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, t.bytes.data(), static_cast<DWORD>(cut), nullptr, sample_proc, 0),
                  -1);
        EXPECT_EQ(CreateDialogIndirectParamA(nullptr, t.bytes.data(), static_cast<DWORD>(cut), nullptr, sample_proc, 0),
                  nullptr);
    }
    // A name that isn't among the resources gives the same -1 as a damaged template.
    EXPECT_EQ(DialogBoxParamA(nullptr, "NO SUCH DIALOG", nullptr, sample_proc, 0), -1);
}

} // namespace
