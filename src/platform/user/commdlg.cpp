// The Open and Save As dialogs: the platform's own dialog over the mapped drives, with
// the caller's child template and hook.
#include "platform/user/commdlg.h"

#include "platform/bytes.h"
#include "platform/kernel/drives.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/module.h"
#include "platform/platform.h"
#include "platform/shell/exec.h"
#include "platform/user/controls.h"
#include "platform/user/template_writer.h"
#include "platform/user/text.h"
#include "platform/user/wm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace win {

namespace {

// Shared by both public calls and by CommDlgExtendedError. run clears it on entry, so an earlier
// failure does not outlive the next call, and sets it again from a failed check or from
// FileDialog::error once the modal dialog has ended.
DWORD last_error = 0;

// The id shared by the label controls, which the code does not look up one by one.
constexpr int kStaticId = 0xFFFF;

// The state of one dialog run. It lives on the stack of run, which stays inside the modal call for
// as long as the window exists, so the window procedures can hold a plain pointer to it. ofn is
// the caller's structure and is written to while the dialog is still open.
struct FileDialog {
    OPENFILENAMEA* ofn = nullptr;
    bool save = false;
    HWND main = nullptr;
    // Null until the child gets WM_INITDIALOG; notify sends nothing before that, or when there is
    // neither template nor hook.
    HWND child = nullptr;
    std::vector<uint8_t> child_template;  // with the child's style
    std::string folder;                   // "X:\" or "X:\DIR\SUB"
    std::string typed_pattern;            // a wildcard typed into the name field
    // In the order of the types combo, which is not sorted, so a combo index is also an index
    // here.
    std::vector<std::pair<std::string, std::string>> types;  // description, patterns
    std::string def_ext;
    bool def_ext_set = false;             // CDM_SETDEFEXT took the place of lpstrDefExt
    // Carried out to last_error by run. It is needed because EndDialog with 0 means a cancel as
    // well as a buffer that was too small.
    DWORD error = 0;
};

// Null until main_proc has stored the pointer at WM_INITDIALOG; messages that come earlier must be
// turned away by the callers.
FileDialog* of(HWND main) { return reinterpret_cast<FileDialog*>(GetWindowLongPtrA(main, DWL_USER)); }

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The whole text of a control: a name typed may be longer than a Windows path.
std::string item_text(HWND dialog, int id) {
    // One more than the reported length, for the terminator. The max keeps a negative answer from
    // becoming a huge size_t.
    std::string text(static_cast<size_t>(std::max(0, GetWindowTextLengthA(GetDlgItem(dialog, id)))) + 1, '\0');
    GetDlgItemTextA(dialog, id, text.data(), static_cast<int>(text.size()));
    // Cuts the string at the first zero, so that the spare terminator and unused bytes do not
    // count as part of the text.
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool is_folder(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
    // first or a missing path would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// "X:\" for a root, else the path without a trailing separator.
std::string folder_form(std::string path) {
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    // "C:" alone would mean the current folder of that drive, not its root, so it becomes "C:\".
    // The loop above stops at three characters for the same reason: "C:\DIR\" loses its separator,
    // "C:\" keeps it.
    if (path.size() == 2 && path[1] == ':') path += '\\';
    return path;
}

// The folder must not be empty, as its last character is read. A root already ends in a separator:
// "C:\" and "A.TXT" give "C:\A.TXT", while "C:\DIR" gives "C:\DIR\A.TXT".
std::string join(const std::string& folder, const std::string& name) {
    return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return path;
    // Keeps the separator in the cut and lets folder_form decide on it: "C:\DIR\A.TXT" gives
    // "C:\DIR", and "C:\A.TXT" gives "C:\". The parent of a root is the root itself.
    return folder_form(path.substr(0, slash + 1));
}

// Walks the zero-separated pairs up to an empty description. "Text\0*.txt\0\0" steps 5 bytes over
// "Text", 6 over "*.txt", then finds the closing zero and stops with one pair. A null filter gives
// no types.
std::vector<std::pair<std::string, std::string>> parse_filter(const char* filter) {
    std::vector<std::pair<std::string, std::string>> types;
    while (filter && *filter) {
        std::string description = filter;
        filter += description.size() + 1;
        std::string patterns = filter;
        filter += patterns.size() + 1;
        types.emplace_back(description, patterns);
        // An empty pattern string means the closing zero has just been stepped over; another turn
        // of the loop would read past the end of the caller's filter.
        if (patterns.empty()) break;
    }
    return types;
}

bool ends_with_exe(const std::string& name) { return name.size() >= 4 && ansi_equal_nocase(name.substr(name.size() - 4), ".exe"); }

// A program of this platform: a file without extension that may be run.
bool is_program(const std::string& path, const std::string& name) {
    // Checked before the path is resolved, so that names with a dot cost no look at the host file.
    if (name.find('.') != std::string::npos) return false;
    ResolvedPath r;
    return resolve_path(path, &r) == 0 && r.exists && is_program_file(r.posix);
}

// Adds the names in the folder that match the pattern, folders or files; with
// programs_only, only the programs of this platform.
void add_matches(std::vector<std::string>* names, const std::string& folder, const std::string& pattern, bool folders,
                 bool programs_only) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(join(folder, pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = data.cFileName;
        bool folder_entry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Keeps the kind asked for and drops the two dot entries; fill_lists adds its own ".."
        // where there is a parent.
        if (folder_entry != folders || name == "." || name == "..") continue;
        if (programs_only && !is_program(join(folder, name), name)) continue;
        // The vector is shared by all patterns of a listing, so a file matched by both "*.txt" and
        // "*.*" is still shown once.
        if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// The names in the folder that match the patterns (separated by ";"), folders or files. A
// pattern of Windows programs, NAME.EXE, also matches the programs of this platform named
// NAME, which the program starts run as NAME.EXE.
std::vector<std::string> listing(const std::string& folder, const std::string& patterns, bool folders) {
    std::vector<std::string> names;
    size_t start = 0;
    // The bound includes patterns.size() so that the last pattern, which has no ";" after it, is
    // handled by the same steps; start then becomes size + 1 and ends the loop. For "*.txt; *.exe"
    // the pieces are "*.txt" and " *.exe", the second losing its leading blank.
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string pattern = patterns.substr(start, end - start);
        start = end + 1;
        while (!pattern.empty() && pattern.front() == ' ') pattern.erase(pattern.begin());
        if (pattern.empty()) continue;
        add_matches(&names, folder, pattern, folders, false);
        // The size test leaves out a bare ".exe", whose stem would be empty. "*.exe" is searched
        // again as "*", and is_program then drops whatever has a dot or is not a program.
        if (!folders && ends_with_exe(pattern) && pattern.size() > 4)
            add_matches(&names, folder, pattern.substr(0, pattern.size() - 4), false, true);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) < 0; });
    return names;
}

// Tells the hook synchronously, so the notice can live on this stack frame; a hook must not keep
// the pointer. The answer matters for CDN_FILEOK, where finish stays open on a non-zero value.
LRESULT notify(FileDialog* d, UINT code) {
    if (!d->child) return 0;
    OFNOTIFYA n{{d->main, 0, code}, d->ofn, nullptr};
    return SendMessageA(d->child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Gives -1 when nothing is selected, as with an empty filter. fill_lists then falls back to "*.*",
// and command stores a filter index of 0.
int selected_type(FileDialog* d) {
    LRESULT sel = SendDlgItemMessageA(d->main, FDLG_TYPES_COMBO, CB_GETCURSEL, 0, 0);
    return sel == CB_ERR ? -1 : static_cast<int>(sel);
}

// Fills a list with names of a folder's entries, each shown by the host's name of the
// entry where that is not the name itself (an alias), and scrolled across as wide as its
// longest shown name, so that names longer than the list can be read to their end.
void fill_list(HWND list, const std::string& folder, const std::vector<std::string>& names) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    int widest = 0;
    HDC dc = GetDC(list);
    // The widths must be measured in the list's own font, or the scroll range would not fit the
    // text drawn. The old font is put back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
    for (const std::string& name : names) {
        const LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        if (at < 0) continue;
        std::string shown = utf8_from_ansi(name);
        ResolvedPath r;
        // ".." stands for the parent, so it keeps its plain name instead of being resolved to the
        // parent's host name.
        if (name != ".." && resolve_path(join(folder, name), &r) == 0 && r.exists) {
            const std::string host = r.posix.substr(r.posix.find_last_of('/') + 1);
            if (host != shown) {
                // Changes only what is shown. The list still answers LB_GETTEXT with the Windows
                // name, which the selection code joins to the folder.
                ctl::listbox_set_host_text(list, static_cast<int>(at), host);
                shown = host;
            }
        }
        SIZE size{};
        GetTextExtentHost(dc, shown, &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // The item's text starts two pixels in, and as much is left after it.
    SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 4), 0);
}

// Rebuilds the drives, the folder text and both lists from d->folder and the selected type.
// Callers set the folder, typed pattern and type selection first, and folder must not be empty
// since its first letter picks the drive.
void fill_lists(FileDialog* d) {
    HWND drives = GetDlgItem(d->main, FDLG_DRIVES_COMBO);
    SendMessageA(drives, CB_RESETCONTENT, 0, 0);
    DWORD bits = GetLogicalDrives();
    // at counts the drives added, not the letters. With bits 12 (C and D) and the folder "D:\", C
    // gets index 0 and D index 1, so current becomes 1.
    int at = 0, current = 0;
    for (int i = 0; i < 26; ++i) {
        if (!(bits & (1u << i))) continue;
        char name[3] = {static_cast<char>('A' + i), ':', 0};
        SendMessageA(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        if (std::toupper(static_cast<unsigned char>(d->folder[0])) == name[0]) current = at;
        ++at;
    }
    SendMessageA(drives, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
    // The folder is shown by its host path, its folders and files by their host names,
    // while the names the lists answer are the Windows names that lead to them.
    SetWindowHostText(GetDlgItem(d->main, FDLG_FOLDER_TEXT), host_path_of(d->folder));

    std::vector<std::string> folder_names;
    // Anything longer than three characters lies below a root and so has a parent. The list is not
    // sorted by the control, so ".." stays on top.
    if (d->folder.size() > 3) folder_names.push_back("..");
    for (const std::string& name : listing(d->folder, "*", true)) folder_names.push_back(name);
    fill_list(GetDlgItem(d->main, FDLG_FOLDERS_LIST), d->folder, folder_names);

    int type = selected_type(d);
    // A typed wildcard goes before the chosen type and stays in force across folder changes until
    // another type is picked.
    std::string patterns = !d->typed_pattern.empty()                               ? d->typed_pattern
                           : type >= 0 && type < static_cast<int>(d->types.size()) ? d->types[type].second
                                                                                   : "*.*";
    fill_list(GetDlgItem(d->main, FDLG_FILES_LIST), d->folder, listing(d->folder, patterns, false));
}

// Puts the folder in the form the rest relies on, then refills the lists before the notice, so a
// hook that asks for CDM_GETFOLDERPATH already gets the new folder.
void change_folder(FileDialog* d, const std::string& folder) {
    d->folder = folder_form(fitting_windows_path(folder));
    fill_lists(d);
    notify(d, CDN_FOLDERCHANGE);
}

void enter_selected_folder(FileDialog* d) {
    HWND folders = GetDlgItem(d->main, FDLG_FOLDERS_LIST);
    LRESULT sel = SendMessageA(folders, LB_GETCURSEL, 0, 0);
    if (sel == LB_ERR) return;
    char name[MAX_PATH + 1];
    SendMessageA(folders, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(name));
    change_folder(d, std::strcmp(name, "..") == 0 ? parent_of(d->folder) : join(d->folder, name));
}

std::string caption_of(FileDialog* d) {
    char caption[128];
    GetWindowTextA(d->main, caption, sizeof caption);
    return caption;
}

// The dialog's own message boxes. Without a display nobody reads them: what they say goes
// to stderr too, as the text of every message box of a headless run does.
int tell(FileDialog* d, const std::string& text, UINT type = MB_OK | MB_ICONEXCLAMATION) {
    if (platform_headless()) std::fprintf(stderr, "quillora-player: %s\n", utf8_from_ansi(text).c_str());
    return MessageBoxA(d->main, text.c_str(), caption_of(d).c_str(), type);
}

// The name field's text made a full path against the current folder; false when it names
// nothing.
bool full_path_of(FileDialog* d, std::string text, std::string* out) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    // Quotes are taken off as a pair only, after the outer blanks. The size test keeps a single
    // quote character from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.empty()) return false;
    std::string joined;
    // Three cases, shown for the folder "D:\SUB": "C:\A.TXT" is kept as it is, "\DIR\A.TXT" takes
    // the drive and becomes "D:\DIR\A.TXT", and "A.TXT" becomes "D:\SUB\A.TXT".
    if (text.size() >= 2 && text[1] == ':') joined = text;
    else if (text[0] == '\\' || text[0] == '/') joined = d->folder.substr(0, 2) + text;
    else joined = join(d->folder, text);
    unsigned error = 0;
    return full_windows_path(joined, out, &error);
}

std::string default_extension(FileDialog* d) {
    // The flag is tested, not the string, so a hook can set an empty extension and thereby switch
    // off the caller's lpstrDefExt.
    if (d->def_ext_set) return d->def_ext;
    return d->ofn->lpstrDefExt ? d->ofn->lpstrDefExt : "";
}

// Turns the name field into a wildcard filter, a change of folder or a final choice, in that
// order. Only the last can end the dialog; the other two and the failed checks, apart from a short
// buffer, return with it still open so the user can go on.
void finish(FileDialog* d) {
    std::string full;
    if (!full_path_of(d, item_text(d->main, FDLG_NAME_EDIT), &full)) {
        // An empty field is ignored without a message; text that cannot be made into a path is
        // reported.
        if (!item_text(d->main, FDLG_NAME_EDIT).empty()) tell(d, "The file name is not valid.");
        return;
    }
    // A name that makes the path too long is said by aliases, as the host path it leads
    // to is said.
    full = fitting_windows_path(full);
    std::string name = full.substr(full.find_last_of('\\') + 1);
    if (has_wildcard(name)) {
        std::string folder = parent_of(full);
        if (is_folder(folder)) d->folder = folder;
        d->typed_pattern = name;
        fill_lists(d);
        return;
    }
    // The name is empty when the path ends in a separator, as for a root. Typing a folder opens
    // it, and the field is cleared so that the next OK does not act on the same text again.
    if (name.empty() || is_folder(full)) {
        SetDlgItemTextA(d->main, FDLG_NAME_EDIT, "");
        change_folder(d, full);
        return;
    }
    // A name without extension is first taken as it stands (a program of this platform
    // has none); only a name that names nothing gets the default extension.
    ResolvedPath resolved;
    std::string ext = default_extension(d);
    // With the extension "txt", NOTE becomes NOTE.txt unless something named NOTE exists already.
    // A name with a dot anywhere is left alone.
    if (name.find('.') == std::string::npos && !ext.empty() && !(resolve_path(full, &resolved) == 0 && resolved.exists))
        full += "." + ext;
    const DWORD flags = d->ofn->Flags;
    const std::string folder = parent_of(full);
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !is_folder(folder)) {
        tell(d, full + "\nPath does not exist.\nCheck the path and try again.");
        return;
    }
    // Done a second time because the extension added above can make a path that fitted too long
    // again.
    full = fitting_windows_path(full);
    const bool exists = resolve_path(full, &resolved) == 0 && resolved.exists;
    if (exists) full = resolved.windows;
    if ((flags & OFN_FILEMUSTEXIST) && !exists) {
        tell(d, full + "\nFile not found.\nCheck the file name and try again.");
        return;
    }
    // Asked after the default extension and the resolved path are in place, so the question names
    // the file that would really be replaced. Any answer but Yes leaves the dialog open.
    if (d->save && (flags & OFN_OVERWRITEPROMPT) && exists &&
        tell(d, full + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;

    OPENFILENAMEA* ofn = d->ofn;
    if (full.size() + 1 > ofn->nMaxFile) {
        // Tells the caller the size needed, terminator included, in the first two bytes of
        // lpstrFile, low byte first. "C:\DIR\A.TXT" has 12 characters, so a buffer of 12 is
        // refused and receives 13. The write needs two bytes of room, hence the test.
        if (ofn->nMaxFile >= 2) put_le16(reinterpret_cast<uint8_t*>(ofn->lpstrFile), static_cast<uint16_t>(full.size() + 1));
        d->error = FNERR_BUFFERTOOSMALL;
        EndDialog(d->main, 0);
        return;
    }
    std::memcpy(ofn->lpstrFile, full.c_str(), full.size() + 1);
    // For "C:\DIR\A.TXT" the last separator is at 6, so the name begins at 7; the dot is at 8 and
    // the extension begins at 9. Without a dot the extension offset is the length, 12 for a path
    // of that size.
    const size_t offset = full.find_last_of('\\') + 1;
    const size_t dot = full.find('.', offset);
    ofn->nFileOffset = static_cast<WORD>(offset);
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? full.size() : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::string title = full.substr(offset);
        // A title too long for its buffer is cut and still terminated, rather than failing the
        // choice; the full path is in lpstrFile anyway.
        title.resize(std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1));
        std::memcpy(ofn->lpstrFileTitle, title.c_str(), title.size() + 1);
    }
    // Sent after the caller's structure is filled, so the hook can judge the result from it. If it
    // refuses, the dialog stays open, the current directory is untouched, and a later OK writes
    // the fields again.
    if (notify(d, CDN_FILEOK)) return;
    if (!(flags & OFN_NOCHANGEDIR)) SetCurrentDirectoryA(folder.c_str());
    EndDialog(d->main, 1);
}

void command(FileDialog* d, int id, int code) {
    switch (id) {
    case IDOK:
        // Enter reaches the default button as IDOK even while the folder list has the focus; there
        // it opens the selected folder instead of accepting the name.
        if (GetFocus() == GetDlgItem(d->main, FDLG_FOLDERS_LIST)) enter_selected_folder(d);
        else finish(d);
        break;
    case IDCANCEL: EndDialog(d->main, 0); break;
    case FDLG_DRIVES_COMBO:
        if (code == CBN_SELCHANGE) {
            std::string drive = item_text(d->main, FDLG_DRIVES_COMBO);
            // The combo's letters are upper case, so the folder's letter is raised before
            // comparing. Picking the drive already shown keeps the current folder rather than
            // jumping to its root.
            if (!drive.empty() && drive[0] != std::toupper(static_cast<unsigned char>(d->folder[0])))
                change_folder(d, drive.substr(0, 2) + "\\");
        }
        break;
    case FDLG_FOLDERS_LIST:
        if (code == LBN_DBLCLK) enter_selected_folder(d);
        break;
    case FDLG_FILES_LIST:
        if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
            HWND files = GetDlgItem(d->main, FDLG_FILES_LIST);
            LRESULT sel = SendMessageA(files, LB_GETCURSEL, 0, 0);
            if (sel == LB_ERR) break;
            char name[MAX_PATH + 1];
            SendMessageA(files, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(name));
            // The field is set before the notice, so a hook asking for CDM_GETSPEC sees the new
            // name, and before finish, which reads its input from that field.
            SetDlgItemTextA(d->main, FDLG_NAME_EDIT, name);
            notify(d, CDN_SELCHANGE);
            if (code == LBN_DBLCLK) finish(d);
        }
        break;
    case FDLG_TYPES_COMBO:
        if (code == CBN_SELCHANGE) {
            // The caller counts types from 1, the combo from 0: the third entry has index 2 and is
            // stored as 3. The typed pattern is cleared next, as it would otherwise hide the new
            // type's patterns.
            d->ofn->nFilterIndex = static_cast<DWORD>(selected_type(d) + 1);
            d->typed_pattern.clear();
            fill_lists(d);
            notify(d, CDN_TYPECHANGE);
        }
        break;
    default: break;
    }
}

// Cuts the text to the buffer, always terminated, but answers the full length needed: five
// characters into a buffer of 4 copy three and a zero, and answer 6. A null buffer or zero size
// just asks for the length.
LRESULT copy_out(const std::string& text, WPARAM size, LPARAM out) {
    char* buffer = reinterpret_cast<char*>(out);
    if (buffer && size > 0) {
        size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return static_cast<LRESULT>(text.size() + 1);
}

LRESULT cdm(FileDialog* d, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case CDM_GETSPEC: return copy_out(item_text(d->main, FDLG_NAME_EDIT), wParam, lParam);
    case CDM_GETFILEPATH: {
        std::string full;
        // With no usable name in the field the current folder is answered instead.
        if (!full_path_of(d, item_text(d->main, FDLG_NAME_EDIT), &full)) full = d->folder;
        return copy_out(full, wParam, lParam);
    }
    case CDM_GETFOLDERPATH: return copy_out(d->folder, wParam, lParam);
    case CDM_SETCONTROLTEXT:
        SetDlgItemTextA(d->main, static_cast<int>(wParam), reinterpret_cast<LPCSTR>(lParam));
        return 0;
    case CDM_HIDECONTROL:
        if (HWND c = GetDlgItem(d->main, static_cast<int>(wParam))) ShowWindow(c, SW_HIDE);
        return 0;
    case CDM_SETDEFEXT:
        // Copied into the string, so the hook's text need not outlive the message. Null counts as
        // an empty extension.
        d->def_ext = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        d->def_ext_set = true;
        return 0;
    default: return -1;
    }
}

// Places the standard controls at the child's control 1119, or below the child, and sizes
// the dialog to hold both.
void lay_out(FileDialog* d) {
    RECT standard{0, 0, 0, 0};
    std::vector<HWND> controls;
    for (HWND c = GetWindow(d->main, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c == d->child) continue;
        controls.push_back(c);
        RECT r;
        GetWindowRect(c, &r);
        POINT p{r.right, r.bottom};
        ScreenToClient(d->main, &p);
        standard.right = std::max(standard.right, p.x);
        standard.bottom = std::max(standard.bottom, p.y);
    }
    RECT child{0, 0, 0, 0};
    if (d->child) GetWindowRect(d->child, &child);
    int child_cx = child.right - child.left, child_cy = child.bottom - child.top;
    // Below the child by default, which is the top left corner when there is no child, as child_cy
    // is then 0.
    POINT at{0, child_cy};
    if (HWND area = d->child ? GetDlgItem(d->child, FDLG_STANDARD_AREA) : nullptr) {
        RECT r;
        GetWindowRect(area, &r);
        // Offsets within the child serve as offsets in the dialog because the child sits at the
        // client origin and has no border. The placeholder is hidden so that it does not show
        // behind the controls.
        at = POINT{r.left - child.left, r.top - child.top};
        ShowWindow(area, SW_HIDE);
    }
    const int margin = 6;
    // Example without a placeholder: a child of 300 by 50 and controls reaching to 400, 240 give
    // at = 0, 50, so cx is max(300, 406) = 406 and cy is max(50, 296) = 296.
    int cx = std::max<int>(child_cx, at.x + standard.right + margin);
    int cy = std::max<int>(child_cy, at.y + standard.bottom + margin);
    for (HWND c : controls) {
        RECT r;
        GetWindowRect(c, &r);
        POINT p{r.left, r.top};
        ScreenToClient(d->main, &p);
        MoveWindow(c, p.x + at.x, p.y + at.y, r.right - r.left, r.bottom - r.top, FALSE);
    }
    // Widened to the whole dialog but put at the bottom of the order, so that it does not cover
    // the standard controls where they lie inside it.
    if (d->child) SetWindowPos(d->child, HWND_BOTTOM, 0, 0, cx, child_cy, SWP_NOACTIVATE);
    RECT in = wm::client_insets(static_cast<DWORD>(GetWindowLongA(d->main, GWL_STYLE)),
                                static_cast<DWORD>(GetWindowLongA(d->main, GWL_EXSTYLE)));
    // cx and cy are client sizes; the frame and caption are added, since SetWindowPos takes the
    // outer size.
    int width = cx + in.left + in.right, height = cy + in.top + in.bottom;
    HWND owner = GetWindow(d->main, GW_OWNER);
    RECT area{0, 0, static_cast<LONG>(GetSystemMetrics(SM_CXSCREEN)), static_cast<LONG>(GetSystemMetrics(SM_CYSCREEN))};
    if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &area);
    // Centred on a visible owner, else on the screen. An owner from 100 to 900 and a width of 406
    // give x = 100 + (800 - 406) / 2 = 297. The max keeps the caption from going off the left or
    // top edge.
    int x = std::max<int>(0, area.left + (area.right - area.left - width) / 2);
    int y = std::max<int>(0, area.top + (area.bottom - area.top - height) / 2);
    SetWindowPos(d->main, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR child_proc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    FileDialog* d = of(GetParent(child));
    if (!d) return FALSE;
    if (message == WM_INITDIALOG) {
        // Set here because the creating call in start has not returned yet, and the hook may
        // already send messages that lead to notify. The layout is done before the hook sees
        // WM_INITDIALOG, so it finds the controls in their final places.
        d->child = child;
        lay_out(d);
    }
    return d->ofn->lpfnHook ? static_cast<INT_PTR>(d->ofn->lpfnHook(child, message, wParam, lParam)) : FALSE;
}

// Runs inside the dialog's WM_INITDIALOG. The order matters: the folder and type selection must be
// set before fill_lists reads them, and the child must exist before CDN_INITDONE can reach the
// hook.
void start(FileDialog* d) {
    OPENFILENAMEA* ofn = d->ofn;
    const std::string initial = ofn->lpstrFile;
    std::string full, name = initial;
    unsigned error = 0;
    // The starting folder is lpstrInitialDir if it exists, else the folder part of the initial
    // name, else the current directory.
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir &&
        full_windows_path(ofn->lpstrInitialDir, &full, &error) && is_folder(full)) {
        d->folder = folder_form(full);
    } else if (initial.find_first_of("\\:/") != std::string::npos && full_windows_path(initial, &full, &error) &&
               is_folder(parent_of(full))) {
        d->folder = parent_of(full);
    } else {
        char current[MAX_PATH + 1];
        GetCurrentDirectoryA(sizeof current, current);
        d->folder = folder_form(current);
    }
    size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    SetDlgItemTextA(d->main, FDLG_NAME_EDIT, name.c_str());

    HWND types = GetDlgItem(d->main, FDLG_TYPES_COMBO);
    for (const auto& t : d->types) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.first.c_str()));
    DWORD index = ofn->nFilterIndex ? ofn->nFilterIndex : 1;
    // An index past the last type falls back to the first, and the index in use is written back to
    // the caller, or 0 when there are no types.
    if (index > d->types.size()) index = 1;
    SendMessageA(types, CB_SETCURSEL, index - 1, 0);
    ofn->nFilterIndex = d->types.empty() ? 0 : index;
    fill_lists(d);
    if (!d->child_template.empty())
        CreateDialogIndirectParamA(ofn->hInstance, d->child_template.data(), static_cast<DWORD>(d->child_template.size()),
                                   d->main, child_proc, reinterpret_cast<LPARAM>(ofn));
    else lay_out(d);
    notify(d, CDN_INITDONE);
    SetFocus(GetDlgItem(d->main, FDLG_NAME_EDIT));
    SendDlgItemMessageA(d->main, FDLG_NAME_EDIT, EM_SETSEL, 0, -1);
}

INT_PTR main_proc(HWND main, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        FileDialog* d = reinterpret_cast<FileDialog*>(lParam);
        // Stored before start runs, because creating the child calls child_proc, which finds its
        // state through this pointer.
        SetWindowLongPtrA(main, DWL_USER, reinterpret_cast<LONG_PTR>(d));
        d->main = main;
        start(d);
        // FALSE tells the dialog manager to leave the focus alone; start has already put it in the
        // name field.
        return FALSE;
    }
    FileDialog* d = of(main);
    if (!d) return FALSE;
    if (message == WM_COMMAND) {
        command(d, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    if (message >= CDM_FIRST && message <= CDM_SETDEFEXT) {
        // A dialog procedure's own return value only says that the message was handled; the answer
        // the sender gets has to go through DWL_MSGRESULT.
        SetWindowLongA(main, DWL_MSGRESULT, static_cast<LONG>(cdm(d, message, wParam, lParam)));
        return TRUE;
    }
    return FALSE;
}

std::vector<uint8_t> main_template(const FileDialog& d) {
    TemplateWriter w;
    w.u32(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    w.u32(0);
    // The number of items; it must match the w.item calls below, so adding or removing a control
    // means changing it too.
    w.u16(13);
    for (int v : {0, 0, 280, 146}) w.u16(static_cast<uint32_t>(v));
    w.str("");
    w.str(d.ofn->lpstrTitle ? d.ofn->lpstrTitle : d.save ? "Save As" : "Open");
    w.u16(0);
    w.str("");
    const DWORD tab = WS_VISIBLE | WS_TABSTOP;
    // Each label stands directly before its control, as the dialog manager moves the focus from a
    // label's mnemonic to the next control that can take it.
    w.item(WS_VISIBLE | SS_LEFT, 6, 8, 40, 8, kStaticId, "STATIC", "Look &in:");
    w.item(tab | CBS_DROPDOWNLIST | WS_VSCROLL, 50, 6, 60, 80, FDLG_DRIVES_COMBO, "COMBOBOX", "");
    // SS_NOPREFIX keeps an "&" in a folder name from being shown as an underlined letter.
    w.item(WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 116, 8, 158, 8, FDLG_FOLDER_TEXT, "STATIC", "");
    w.item(WS_VISIBLE | SS_LEFT, 6, 22, 60, 8, kStaticId, "STATIC", "&Folders:");
    w.item(tab | WS_BORDER | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL, 6, 32, 130, 72, FDLG_FOLDERS_LIST, "LISTBOX", "");
    w.item(WS_VISIBLE | SS_LEFT, 142, 22, 60, 8, kStaticId, "STATIC", "Fi&les:");
    w.item(tab | WS_BORDER | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL, 142, 32, 132, 72, FDLG_FILES_LIST, "LISTBOX", "");
    w.item(WS_VISIBLE | SS_LEFT, 6, 112, 52, 8, kStaticId, "STATIC", "File &name:");
    w.item(tab | WS_BORDER | ES_AUTOHSCROLL, 60, 110, 156, 12, FDLG_NAME_EDIT, "EDIT", "");
    w.item(WS_VISIBLE | SS_LEFT, 6, 128, 52, 8, kStaticId, "STATIC", "Files of &type:");
    w.item(tab | CBS_DROPDOWNLIST | WS_VSCROLL, 60, 126, 156, 80, FDLG_TYPES_COMBO, "COMBOBOX", "");
    w.item(tab | BS_DEFPUSHBUTTON, 222, 109, 52, 14, IDOK, "BUTTON", d.save ? "&Save" : "&Open");
    w.item(tab | BS_PUSHBUTTON, 222, 125, 52, 14, IDCANCEL, "BUTTON", "Cancel");
    return w.bytes;
}

// The caller's template (or an empty one for a hook alone) as a visible child.
bool child_template(FileDialog* d) {
    OPENFILENAMEA* ofn = d->ofn;
    if (ofn->Flags & OFN_ENABLETEMPLATE) {
        if (!ofn->lpTemplateName) {
            d->error = CDERR_NOTEMPLATE;
            return false;
        }
        HRSRC res = FindResourceA(ofn->hInstance, ofn->lpTemplateName, MAKEINTRESOURCEA(RT_DIALOG));
        const uint8_t* bytes = res ? static_cast<const uint8_t*>(LockResource(LoadResource(ofn->hInstance, res))) : nullptr;
        DWORD size = res ? SizeofResource(ofn->hInstance, res) : 0;
        // 18 bytes is the fixed head of a template: two 32-bit values and five 16-bit ones.
        // Anything shorter could not hold the style fields overwritten below.
        if (!bytes || size < 18) {
            d->error = CDERR_FINDRESFAILURE;
            return false;
        }
        // A copy, as the styles are changed and the module's resource must stay as it is.
        d->child_template.assign(bytes, bytes + size);
    } else if (ofn->Flags & OFN_ENABLEHOOK) {
        TemplateWriter w;
        w.u32(0);
        w.u32(0);
        for (int i = 0; i < 5; ++i) w.u16(0);
        w.str("");
        w.str("");
        w.u16(0);
        w.str("");
        d->child_template = w.bytes;
    } else {
        return true;
    }
    // The first four bytes are the style and the next four the extended style. Whatever the
    // template asked for, it becomes a borderless visible child, which lay_out counts on when it
    // compares positions.
    put_le32(d->child_template.data(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    put_le32(d->child_template.data() + 4, 0);
    return true;
}

// The name shown first must end inside its buffer and hold no character names refuse.
bool valid_name(const char* name, DWORD size) {
    const size_t length = strnlen(name, size);
    if (length == size) return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) < 32 || std::strchr("<>\"|", name[i])) return false;
    return true;
}

// Checks the structure before any window is made, then builds both templates and runs the dialog
// modally. The size check comes first, since the other fields can be read only if the structure
// has the expected layout.
BOOL run(OPENFILENAMEA* ofn, bool save) {
    last_error = 0;
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
        last_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        last_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    if ((ofn->Flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE)) && !(ofn->Flags & OFN_EXPLORER)) {
        last_error = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
        last_error = CDERR_NOHOOK;
        return FALSE;
    }
    // Must come before the dialog starts, because start reads lpstrFile as a terminated string.
    if (!valid_name(ofn->lpstrFile, ofn->nMaxFile)) {
        last_error = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    FileDialog d;
    d.ofn = ofn;
    d.save = save;
    d.types = parse_filter(ofn->lpstrFilter);
    if (!child_template(&d)) {
        last_error = d.error;
        return FALSE;
    }
    std::vector<uint8_t> bytes = main_template(d);
    INT_PTR r = DialogBoxIndirectParamA(nullptr, bytes.data(), static_cast<DWORD>(bytes.size()), ofn->hwndOwner,
                                        main_proc, reinterpret_cast<LPARAM>(&d));
    if (r < 0) {
        last_error = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    last_error = d.error;
    // finish ends the dialog with 1 for a choice; a cancel and a short buffer both end with 0 and
    // differ only in the error.
    return r == 1 ? TRUE : FALSE;
}

} // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return run(ofn, false); }

BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return run(ofn, true); }

DWORD CommDlgExtendedError() { return last_error; }

} // namespace win
