// The Open and Save As dialogs: names typed and chosen, folders, types, default
// extensions, the checks before a choice, hooks and their notices, and the errors.
#include "platform/kernel/drives.h"
#include "platform/screen.h"
#include "platform/user/wm.h"
#include "platform/win.h"
#include "support/test_support.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace win;
using user_test::press;

namespace {

// The keystrokes, clicks and checks of the running test, stored by run() and called once from
// on_dialog_shown. The dialog call blocks its caller until the dialog closes, so the answer has to
// come from a timer inside the dialog's own message loop.
std::function<void(HWND)> answer_dialog;

// Timer callback for a timer with no window, so the id passed in is the one to kill.
void on_dialog_shown(HWND, UINT, UINT_PTR id, DWORD) {
    // A timer repeats until it is killed. Stopping it before the answer runs keeps a second tick
    // from starting the same answer again while that answer pumps messages.
    KillTimer(nullptr, id);
    answer_dialog(GetActiveWindow());
}

// Types through the keyboard where the character has a key, with Shift when needed, and hands over
// the bare character otherwise.
void type_text(const std::string& text) {
    for (char c : text) {
        int vk;
        bool shift;
        // The cast keeps characters above 0x7F from turning into negative codes where char is
        // signed.
        if (input::key_for_char(static_cast<unsigned char>(c), &vk, &shift)) press(vk, shift);
        else input::character(static_cast<unsigned char>(c));
    }
}

// What a hook saw.
struct FileDlgSeen {
    // Codes of the WM_NOTIFY messages in order of arrival, so a test can compare the whole
    // sequence.
    std::vector<UINT> notices;
    // The lParam of WM_INITDIALOG, which has to be the caller's own structure and not a copy.
    OPENFILENAMEA* init_param = nullptr;
    std::string folder_at_init;
    int refuse_ok = 0;  // FILEOK notices still to refuse
};
FileDlgSeen filedlg_seen;

// Explorer-style hook: it runs for a child window of the dialog, so questions to the dialog itself
// go to GetParent(child). It records what arrives in filedlg_seen, which SetUp clears.
UINT_PTR hook(HWND child, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) filedlg_seen.init_param = reinterpret_cast<OPENFILENAMEA*>(lParam);
    if (message != WM_NOTIFY) return 0;
    const OFNOTIFYA* n = reinterpret_cast<const OFNOTIFYA*>(lParam);
    filedlg_seen.notices.push_back(n->hdr.code);
    if (n->hdr.code == CDN_INITDONE) {
        char folder[MAX_PATH];
        // Asked during CDN_INITDONE, which shows that the starting folder is already known when
        // that notice is sent.
        SendMessageA(GetParent(child), CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder));
        filedlg_seen.folder_at_init = folder;
    }
    if (n->hdr.code == CDN_FILEOK && filedlg_seen.refuse_ok > 0) {
        --filedlg_seen.refuse_ok;
        // A dialog procedure's return value only says that the message was handled; the answer
        // itself travels in DWL_MSGRESULT. Both must be nonzero to keep the dialog open after
        // CDN_FILEOK.
        SetWindowLongA(child, DWL_MSGRESULT, 1);
        return 1;
    }
    return 0;
}

class FileDialogTest : public ::testing::Test {
  protected:
    // Builds a complete valid request over a small folder tree. FaultyRequestsAnswerTheirErrors
    // also calls this directly before each case, so it must restore everything a case may have
    // spoiled.
    void SetUp() override {
        wm::reset_all();
        queue::reset();
        input::reset();
        root = test_support::temp_dir("filedlg");
        // Makes the temporary folder drive D:, so tests can expect fixed paths such as D:\pieces.
        // The variable has to be set before drives_reset().
        setenv("QUILLORA_DRIVE_D", root.c_str(), 1);
        drives_reset();
        ASSERT_TRUE(make_posix_dirs(root + "/pieces/more"));
        test_support::write_file(root + "/pieces/Tour.qpp", "x");
        test_support::write_file(root + "/pieces/notes.txt", "x");
        test_support::write_file(root + "/pieces/more/second.qpp", "x");
        // A successful choice moves the current folder, so each test starts again from the root of
        // the drive.
        ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
        filedlg_seen = FileDlgSeen{};
        // The buffer is input as well as output: text left in it would be taken as the name to
        // start with.
        std::memset(file, 0, sizeof file);
        ofn = OPENFILENAMEA{};
        ofn.lStructSize = sizeof ofn;
        // Pairs of label and pattern, ended by an empty string: the last written \0 and the
        // literal's own terminator together form that end. Types are counted from 1, so *.qpp is 1
        // and *.txt is 2.
        ofn.lpstrFilter = "Packaged files\0*.qpp\0Text\0*.txt\0All files\0*.*\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER;
        ofn.lpstrDefExt = "qpp";
    }
    void TearDown() override {
        unsetenv("QUILLORA_DRIVE_D");
        drives_reset();
    }
    // Shows the dialog and returns its answer once it is closed. The timer must be started before
    // the blocking call; its first tick comes through the dialog's message loop and runs the given
    // function. That function has to close the dialog in the end, or the call does not return.
    BOOL run(std::function<void(HWND)> how, bool save = false) {
        answer_dialog = std::move(how);
        SetTimer(nullptr, 0, 50, on_dialog_shown);
        return save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    }
    // Reads the rows of a list box in display order. It has to be called while the dialog is open,
    // since the controls go away with it.
    static std::vector<std::string> list(HWND dialog, int id) {
        std::vector<std::string> out;
        HWND box = GetDlgItem(dialog, id);
        LRESULT n = SendMessageA(box, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[MAX_PATH];
            SendMessageA(box, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }
    std::string root;
    char file[MAX_PATH + 1];
    OPENFILENAMEA ofn;
};

// The typed "tour" has neither the extension nor the capital of the file on disk; the answer has
// both, so the default extension is added and the name is given as the folder spells it.
TEST_F(FileDialogTest, ATypedNameIsChosenAsAFullPathAndTheCurrentFolderMoves) {
    ofn.lpstrInitialDir = "D:\\pieces";
    std::vector<std::string> folders, files;
    std::string caption;
    BOOL ok = run([&](HWND dialog) {
        ASSERT_NE(dialog, nullptr);
        char text[64];
        GetWindowTextA(dialog, text, sizeof text);
        caption = text;
        // Both lists are read before Enter closes the dialog. notes.txt is missing from the files
        // because the first type shows only *.qpp.
        folders = list(dialog, FDLG_FOLDERS_LIST);
        files = list(dialog, FDLG_FILES_LIST);
        type_text("tour");
        press(VK_RETURN);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(caption, "Open");
    EXPECT_EQ(folders, (std::vector<std::string>{"..", "more"}));
    EXPECT_EQ(files, (std::vector<std::string>{"Tour.qpp"}));
    EXPECT_STREQ(file, "D:\\pieces\\Tour.qpp");
    // "D:\pieces\" is 3 + 6 + 1 = 10 characters, so the name starts at 10. "Tour." takes 5 more,
    // which puts the first letter after the dot at 15.
    EXPECT_EQ(ofn.nFileOffset, 10);
    EXPECT_EQ(ofn.nFileExtension, 15);
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_STREQ(current, "D:\\pieces");
}

// With no initial folder given, the dialog starts in the current one. Nothing is erased between
// the entries of a case, so entering a folder must leave the name field ready for the next text.
// The last case also picks notes.txt while the *.qpp type is selected: the type limits the list,
// not what may be typed.
TEST_F(FileDialogTest, FoldersAreEnteredByNameAndAPathIsTypedWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> typed;  // each followed by Enter
        const char* chosen;
    };
    const Case cases[] = {
        {"folder then name", {"pieces", "more", "second"}, "D:\\pieces\\more\\second.qpp"},
        {"a whole path", {"D:\\pieces\\more\\second.qpp"}, "D:\\pieces\\more\\second.qpp"},
        {"up again", {"pieces\\more", "..", "notes.txt"}, "D:\\pieces\\notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has moved the current folder to that of its file, for example
        // D:\pieces\more, and left its answer in the buffer. Without these two resets the relative
        // names would start from there.
        ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
        std::memset(file, 0, sizeof file);
        ASSERT_TRUE(run([&](HWND) {
            for (const std::string& t : c.typed) {
                type_text(t);
                press(VK_RETURN);
            }
        }));
        EXPECT_STREQ(file, c.chosen);
    }
}

TEST_F(FileDialogTest, AMissingFileIsRefusedWithAMessageAndTheDialogStays) {
    ofn.lpstrInitialDir = "D:\\pieces";
    BOOL ok = run([&](HWND) {
        type_text("absent");
        press(VK_RETURN);  // the message box
        press(VK_RETURN);  // answers it
        // The refused name stays in the field, so its six letters are erased before the next name
        // is typed.
        for (int i = 0; i < 6; ++i) press(VK_BACK);
        type_text("Tour");
        press(VK_RETURN);
    });
    ASSERT_TRUE(ok);
    EXPECT_STREQ(file, "D:\\pieces\\Tour.qpp");
    EXPECT_GE(system::beep_count(), 1u);
}

TEST_F(FileDialogTest, CancelAnswersFalseWithoutAnError) {
    // A name to start with, which cancelling must leave as it was. No such file exists, and
    // cancelling does not check for it.
    std::strcpy(file, "start.qpp");
    // A positive value is a key to press; the negative one stands for a click on the Cancel
    // button.
    for (int vk : {VK_ESCAPE, -IDCANCEL}) {
        BOOL ok = run([&](HWND dialog) {
            if (vk > 0) return press(vk);
            RECT r;
            GetWindowRect(GetDlgItem(dialog, IDCANCEL), &r);
            user_test::click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        });
        EXPECT_FALSE(ok);
        // FALSE alone does not tell a cancelled dialog from a failed one; the zero error code
        // does.
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        EXPECT_STREQ(file, "start.qpp");
    }
}

TEST_F(FileDialogTest, TheChosenTypeListsItsFilesAndIsAnswered) {
    ofn.lpstrInitialDir = "D:\\pieces";
    ofn.Flags |= OFN_ENABLEHOOK;
    ofn.lpfnHook = hook;
    std::vector<std::string> files;
    ASSERT_TRUE(run([&](HWND dialog) {
        // Moves the type from the first entry to the second with one arrow key. The pump lets the
        // dialog handle the key and refill the list before it is read.
        SetFocus(GetDlgItem(dialog, FDLG_TYPES_COMBO));
        press(VK_DOWN);
        user_test::pump();
        files = list(dialog, FDLG_FILES_LIST);
        SetFocus(GetDlgItem(dialog, FDLG_NAME_EDIT));
        type_text("notes.txt");
        press(VK_RETURN);
    }));
    EXPECT_EQ(files, (std::vector<std::string>{"notes.txt"}));
    // The chosen type is written back to the caller's structure, counted from 1.
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    EXPECT_STREQ(file, "D:\\pieces\\notes.txt");
    EXPECT_NE(std::find(filedlg_seen.notices.begin(), filedlg_seen.notices.end(), CDN_TYPECHANGE), filedlg_seen.notices.end());
}

TEST_F(FileDialogTest, TheHookIsToldAndCanRefuseTheChoice) {
    ofn.lpstrInitialDir = "D:\\pieces";
    ofn.Flags |= OFN_ENABLEHOOK;
    ofn.lpfnHook = hook;
    // The first CDN_FILEOK is refused and the count drops to 0, so the second goes through.
    filedlg_seen.refuse_ok = 1;
    ASSERT_TRUE(run([&](HWND) {
        type_text("more");
        press(VK_RETURN);
        type_text("second");
        press(VK_RETURN);  // refused by the hook
        // After the refusal the name is still in the field, so Enter alone offers the same file
        // again.
        press(VK_RETURN);
    }));
    EXPECT_STREQ(file, "D:\\pieces\\more\\second.qpp");
    EXPECT_EQ(filedlg_seen.init_param, &ofn);
    EXPECT_EQ(filedlg_seen.folder_at_init, "D:\\pieces");
    // Entering "more" asks for no CDN_FILEOK, since a folder is not a choice. Opening the dialog
    // and entering that folder give one folder change between them, and the two last notices are
    // the refused and the accepted attempt.
    const std::vector<UINT> expected{CDN_INITDONE, CDN_FOLDERCHANGE, CDN_FILEOK, CDN_FILEOK};
    EXPECT_EQ(filedlg_seen.notices, expected);
}

// The dialog only names a file and writes nothing, so notes.txt is there to be asked about in both
// rounds.
TEST_F(FileDialogTest, SaveAsksBeforeReplacingAnExistingFile) {
    ofn.lpstrInitialDir = "D:\\pieces";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_EXPLORER;
    for (bool replace : {true, false}) {
        BOOL ok = run(
            [&](HWND) {
                type_text("notes.txt");
                press(VK_RETURN);
                // Yes is the default, so Enter alone replaces. Choosing No returns to the dialog,
                // which is why Escape is then needed to end it with FALSE.
                if (!replace) press(VK_RIGHT);  // from Yes to No
                press(VK_RETURN);
                if (!replace) press(VK_ESCAPE);
            },
            true);
        EXPECT_EQ(ok, replace ? TRUE : FALSE);
    }
}

TEST_F(FileDialogTest, FaultyRequestsAnswerTheirErrors) {
    struct Case {
        const char* name;
        std::function<void(OPENFILENAMEA*)> spoil;
        DWORD error;
    };
    // "no hook" sets the flag and leaves lpfnHook null. "classic hook" assigns Flags rather than
    // adding to it, which drops OFN_EXPLORER. "unterminated name" allows 3 characters of "abcdef",
    // so there is no terminator within nMaxFile.
    const Case cases[] = {
        {"size", [](OPENFILENAMEA* o) { o->lStructSize = 76; }, CDERR_STRUCTSIZE},
        {"no buffer", [](OPENFILENAMEA* o) { o->lpstrFile = nullptr; }, CDERR_INITIALIZATION},
        {"no hook", [](OPENFILENAMEA* o) { o->Flags |= OFN_ENABLEHOOK; }, CDERR_NOHOOK},
        {"classic hook", [](OPENFILENAMEA* o) { o->Flags = OFN_ENABLEHOOK; o->lpfnHook = hook; }, CDERR_DIALOGFAILURE},
        {"no template", [](OPENFILENAMEA* o) { o->Flags |= OFN_ENABLETEMPLATE; o->lpTemplateName = MAKEINTRESOURCEA(4321); },
         CDERR_FINDRESFAILURE},
        {"bad name", [](OPENFILENAMEA* o) { std::strcpy(o->lpstrFile, "a|b"); }, FNERR_INVALIDFILENAME},
        {"unterminated name", [](OPENFILENAMEA* o) { std::strcpy(o->lpstrFile, "abcdef"); o->nMaxFile = 3; },
         FNERR_INVALIDFILENAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the damage of the previous case, so each request has just one fault.
        SetUp();
        c.spoil(&ofn);
        // Called without run(): these requests must fail before a dialog appears, so no answer is
        // prepared.
        EXPECT_FALSE(GetOpenFileNameA(&ofn));
        EXPECT_EQ(CommDlgExtendedError(), c.error);
    }
}

TEST_F(FileDialogTest, ANameLongerThanTheBufferIsAnsweredWithTheSizeItNeeds) {
    ofn.lpstrInitialDir = "D:\\pieces";
    // Only the stated size shrinks; the array behind it stays large.
    ofn.nMaxFile = 8;
    EXPECT_FALSE(run([](HWND) {
        type_text("Tour");
        press(VK_RETURN);
    }));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // "D:\pieces\Tour.qpp" has 18 characters and needs 19 bytes with its terminator. The size
    // comes back as a 16-bit little-endian number in the first two bytes of the buffer, in place
    // of a name.
    EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(file)), 19);
}


// Under the types of programs, the programs of this platform (files without extension
// that may be run) are listed beside the Windows names, and a name typed without
// extension is taken as it stands when it names a file; only a name that names nothing
// gets the default extension.
TEST_F(FileDialogTest, ProgramTypesListProgramsWithoutExtensionAndATypedNameIsTakenAsItStands) {
    ASSERT_TRUE(make_posix_dirs(root + "/programs/tools"));
    for (const char* name : {"rec", "notes", "setup.exe", "data.txt"})
        test_support::write_file(root + "/programs/" + name, "x");
    // notes is left out, so it has no extension and no right to run. data.txt may run but has an
    // extension that the type does not name. Neither may be listed, while rec is listed for its
    // right to run and setup.exe for its pattern.
    for (const char* name : {"rec", "setup.exe", "data.txt"})
        std::filesystem::permissions(root + "/programs/" + name, std::filesystem::perms::owner_all);
    ofn.lpstrFilter = "All available\0*.exe;*.pif;*.com;*.bat\0All files\0*.*\0";
    ofn.lpstrDefExt = "exe";
    ofn.lpstrInitialDir = "D:\\programs";
    // rec and notes exist as typed and get no extension, even though notes is not listed. No file
    // is called setup, so ".exe" is added and setup.exe is found.
    const struct {
        const char* typed;
        const char* chosen;
    } cases[] = {{"rec", "D:\\programs\\rec"}, {"setup", "D:\\programs\\setup.exe"}, {"notes", "D:\\programs\\notes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<std::string> files;
        std::memset(file, 0, sizeof file);
        ASSERT_TRUE(run([&](HWND dialog) {
            files = list(dialog, FDLG_FILES_LIST);
            type_text(c.typed);
            press(VK_RETURN);
        }));
        EXPECT_EQ(files, (std::vector<std::string>{"rec", "setup.exe"}));
        EXPECT_STREQ(file, c.chosen);
    }
}

} // namespace
