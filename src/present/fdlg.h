// The file dialogs: every place that asks the user for a file fills a request and runs
// the system's open dialog with the player's child template, a title and a filter from
// the string table, a folder remembered per kind of file, and a hook that centres the
// dialog and completes file names. A chosen name must fit its volume.
#pragma once

#include "base/aprintf.h"
#include "base/fsp.h"
#include "platform/win.h"

#include <cstdint>

// Titles: string FDLG_TITLE_BASE + n.
constexpr int FDLG_TITLE_BASE = 1264;
enum : int {
    FDLG_TITLE_SELECT = 1,       // "Select a file:"
    FDLG_TITLE_WHERE_IS = 2,     // "Where is %s?"
    FDLG_TITLE_WHERE_EXE = 3,    // "Where is the EXE for %s?"
    FDLG_TITLE_WHERE_MOVIE = 4,  // "Where is movie %ls?"
    FDLG_TITLE_LIBRARY = 5,      // "Find Library"
    FDLG_TITLE_WHERE_IS_DLL = 25,
};
// Filters: string FDLG_FILTER_BASE + n.
constexpr int FDLG_FILTER_BASE = 6764;
enum : int {
    FDLG_FILTER_PIECES = 1,
    FDLG_FILTER_PROGRAMS = 2,
    FDLG_FILTER_RUNNABLE = 3,
    FDLG_FILTER_LIBRARIES = 4,
    FDLG_FILTER_AVAILABLE = 5,   // "All available|", the start of a filter made by the caller
    FDLG_FILTER_ALL = 6,
    FDLG_FILTER_DLLS = 22,
};
// Remembered folders: section string 6796 ("Directory"), key string 6796 + n.
constexpr int FDLG_DIRECTORY_SECTION = 6796;
enum : int { FDLG_KEY_COURSES = 1, FDLG_KEY_PACKAGES = 2, FDLG_KEY_LIBRARIES = 3, FDLG_KEY_MOVIES = 4, FDLG_KEY_DLLS = 10 };
// The template of the library question; its text 200 names the library.
constexpr int FDLG_TEMPLATE_LIBRARY = 1001;
constexpr int FDLG_LIBRARY_TEXT = 200;
// Messages: the system's dialog failed (its extended error); a name that does not fit.
constexpr int FDLG_MSG_FAILED = 91;
constexpr int FDLG_MSG_BAD_NAME = 239;
constexpr int FDLG_BAD_NAME_STRING = 7088;

struct FdlgRequest {
    int template_id = 0;               // 0 means 1000; on the new shell t + 1000 is the child template
    int title_index = 0;               // n: string 1264 + n; 0: the title format
    const char* title_format = nullptr;
    int filter_index = 0;              // n: string 6764 + n; 0: the filter text
    const char* filter_text = nullptr;
    const char* initial_name = nullptr;
    win::DLGPROC hook = nullptr;       // takes the place of fdlg_default_dialog_proc
    int folder_key = 0;                // n: remembered under key 6796 + n; 0: none
    Fsp result = nullptr;              // out: the file chosen (the caller frees it)
};

constexpr int FDLG_OPEN = 0;
constexpr int FDLG_SAVE = 1;

// Runs the dialog (mode FDLG_OPEN or FDLG_SAVE), the title formatted with the arguments
// into at most 63 characters. 1 with request->result set when a file was chosen; 0 when
// cancelled or failed (the failure was shown).
int fdlg_run_v(int mode, FdlgRequest* request, const AprintfArg* args, int count);
template <class... A> int fdlg_run(FdlgRequest* request, const A&... args) {
    const AprintfArg list[] = {AprintfArg(args)..., AprintfArg(0)};
    return fdlg_run_v(FDLG_OPEN, request, list, static_cast<int>(sizeof...(A)));
}

// The remembered folder of a key ("" when none); writing an empty text writes nothing.
int fdlg_read_directory(int key, char* out, int size);
void fdlg_write_directory(int key, const char* folder);
// The request of the dialog being run; null when none runs.
FdlgRequest* fdlg_current_request();
// The hook the system dialog is given: it registers the dialog as window kind 228, turns
// the system's notices into the commands the default procedure expects, and passes every
// message to the request's hook or to the default procedure.
win::UINT_PTR fdlg_hook_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
// Centres the dialog; a change of type makes the type's extension the default one (a type
// whose extension is a wildcard leaves it); OK is left to the system dialog, which gives a
// name without extension the default one.
win::INT_PTR fdlg_default_dialog_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
// The default extension of filter n (from 0) of a filter block (descriptions and
// patterns each ending in a zero): after the first "." of its patterns, up to 3
// characters and not past a ";"; none when it begins with "*" or "?".
void fdlg_filter_extension(char* out4, const char* filter, int n);
// Appends "." and the current default extension to a name whose last component has
// none (name holds at least 261 characters); true when it did.
bool fdlg_add_extension(char* name);
